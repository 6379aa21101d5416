/*
 * Checks what the picture area lays over the video: the fetch overlay with its countdown, the tap
 * hint, the layout toggle, the note caption and the error text. Tests of the whole area load a
 * session into a controller built on fakes, then move time, answer requests or report positions by
 * hand and read the widgets' state. The countdown, caption switches and caption poses are also
 * tested alone, without a controller. Caption switches run in real time, so those tests wait for
 * them to end.
 */
#include "../player_fakes.h"
#include "core/db/rows.h"
#include "features/player/view/overlays.h"
#include "features/player/view/picture_area.h"
#include "test_clips.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(QList<qint64>)

// The picture area over a real controller, the fake engine and hand-driven time.
struct HintRig
{
    // Declared before the area, so it is built first and destroyed last; the area is constructed
    // from its controller and timers.
    PlayerFixture f;
    std::unique_ptr<PictureArea> area;

    // Loads video 1 either as a site video or as a local clip, which decides whether a tap hint
    // may show.
    explicit HintRig(bool site = false)
    {
        if (site) {
            f.addYoutube(1, QStringLiteral("abc"));
        } else {
            f.addLocal(1, TestClips::videoWithAudio());
        }
        // The video is added before make(), and the controller is used only after it.
        f.make();
        area = std::make_unique<PictureArea>(*f.controller, f.timers, QUrl(QStringLiteral("http://127.0.0.1:9")), nullptr);
        area->resize(800, 600);
        area->show();
        f.controller->loadSession(std::nullopt, 1);
        // Posted work runs only when told to, so it is flushed here and tests start from a settled
        // area.
        f.timers.runPosted();
    }
    // Drops the area while the controller and timers it was built on still exist.
    ~HintRig() { area.reset(); }
};

// Builds a note for video 1, the one the rig loads. The position is in milliseconds, while the
// caption is later moved in seconds.
static VideoNote note(qint64 id, qint64 ms, const char *body)
{
    VideoNote n;
    n.id = id;
    n.videoId = 1;
    n.positionMs = ms;
    n.body = QString::fromUtf8(body);
    return n;
}

class TstFetchAndHints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The estimate waits for bytes and half a second, and never rises.
    void fetchCountdown_data()
    {
        // Each three numbers are one report to the same countdown, and each report has one entry
        // in answers.
        QTest::addColumn<QList<qint64>>("steps"); // received, total, elapsed ms, ...
        QTest::addColumn<QList<int>>("answers");  // -1: none
        QTest::newRow("no bytes yet") << QList<qint64>{0, 1000, 2000} << QList<int>{-1};
        QTest::newRow("size unknown") << QList<qint64>{500, 0, 2000} << QList<int>{-1};
        QTest::newRow("before half a second") << QList<qint64>{100, 1000, 499} << QList<int>{-1};
        // 100 units in 500 ms leave 900 at 200 a second, which is 4.5 s and rounds up to 5.
        QTest::newRow("at half a second") << QList<qint64>{100, 1000, 500} << QList<int>{5};
        // 700 left at 300 a second is about 2.3 s, shown as 3.
        QTest::newRow("rounds up") << QList<qint64>{300, 1000, 1000} << QList<int>{3};
        // The link slows down: the raw estimate would rise from 2 to 8.
        QTest::newRow("never rises") << QList<qint64>{500, 1500, 1000, 600, 1500, 6000, 1400, 1500, 7000}
                                     << QList<int>{2, 2, 1};
        // With nothing left the answer is 0, which is distinct from having no answer.
        QTest::newRow("done") << QList<qint64>{1000, 1000, 800} << QList<int>{0};
        // A third after 2 s: 4 s to go; at 6 s the raw estimate is 6, the answer stays 4.
        QTest::newRow("stays at its lowest answer")
            << QList<qint64>{1'000'000, 3'000'000, 2000, 1'500'000, 3'000'000, 6000} << QList<int>{4, 4};
    }
    void fetchCountdown()
    {
        QFETCH(QList<qint64>, steps);
        QFETCH(QList<int>, answers);
        // One object takes all reports of a row, because the lowest answer so far has to carry
        // over from one report to the next.
        FetchCountdown countdown;
        QList<int> got;
        for (int i = 0; i + 2 < steps.size(); i += 3)
            got << countdown.secondsLeft(steps[i], steps[i + 1], steps[i + 2]).value_or(-1);
        QCOMPARE(got, answers);
    }

    // While the video is fetched the area shows the ring and "Getting it ready";
    // the seconds line comes only with bytes after half a second since showing.
    void fetchOverlayInTheArea()
    {
        // The rig is not used here, since the video has to lose its file before the session is
        // loaded.
        PlayerFixture f;
        Video v = f.addLocal(1, QString());
        // Without a local path but with a cloud id, the video has to be fetched. The changed copy
        // is written back to the store before the controller is made.
        v.filePath.reset();
        v.cloudVideoId = QStringLiteral("cloud-1");
        f.store.videos[1] = v;
        f.make();
        PictureArea area(*f.controller, f.timers, QUrl(QStringLiteral("http://127.0.0.1:9")), nullptr);
        area.resize(800, 600);
        area.show();
        f.controller->loadSession(std::nullopt, 1);
        // Answering the streaming request with no address is what leads to the fetching state
        // checked next.
        f.streaming.pendingUrl(std::nullopt);
        QCOMPARE(f.state().playbackError, std::optional<PlaybackError>(PlaybackError::fetching));

        FetchingOverlay *fetch = area.fetchOverlay();
        QVERIFY(fetch->isVisible());
        QVERIFY(area.errorText().isEmpty());
        QVERIFY(fetch->geometry().width() <= 380);
        QCOMPARE(fetch->geometry().center(), area.rect().center());
        QCOMPARE(fetch->ringValue(), std::nullopt); // spinning
        // A known total is enough to turn the spinning ring into a value, even at zero bytes.
        fetch->setActivity({0, 4000});
        QCOMPARE(fetch->ringValue(), std::optional<double>(0.0));
        // At 400 ms a quarter has arrived and an estimate could be worked out, but the text stays
        // empty until 500 ms have passed since showing.
        f.timers.advanceMs(400);
        fetch->setActivity({1000, 4000});
        QCOMPARE(fetch->secondsText(), QString()); // under half a second
        // Now 1000 ms have passed: 2000 of 4000 leaves 2000 at 2000 a second, so 1 second, with
        // the singular word.
        f.timers.advanceMs(600);
        fetch->setActivity({2000, 4000});
        QCOMPARE(fetch->ringValue(), std::optional<double>(0.5));
        QCOMPARE(fetch->secondsText(), QStringLiteral("1 second to go"));

        // The store gets the file path before the fetch is reported as successful, so the file is
        // there to be found when the answer arrives.
        f.store.videos[1].filePath = TestClips::videoWithAudio();
        f.sync.pendingFetch(true);
        QVERIFY(!fetch->isVisible());
    }

    // The tap hint shows for a local video while the page hides its controls.
    void tapHint_data()
    {
        // Being a site video outweighs the wish for the hint, as the last row shows.
        QTest::addColumn<bool>("site");
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<bool>("shown");
        QTest::newRow("local, controls hidden") << false << true << true;
        QTest::newRow("local, controls shown") << false << false << false;
        QTest::newRow("site video") << true << true << false;
    }
    void tapHint()
    {
        QFETCH(bool, site);
        QFETCH(bool, wanted);
        QFETCH(bool, shown);
        HintRig rig(site);
        rig.area->setTapHintWanted(wanted);
        QCOMPARE(rig.area->tapHint()->isVisible(), shown);
        if (!shown)
            return;
        QCOMPARE(rig.area->tapHint()->text(), QStringLiteral("Tap to control"));
        const QRect g = rig.area->tapHint()->geometry();
        // QRect::right() and bottom() name the last pixel inside, hence the extra 1. The hint
        // keeps 16 pixels from the right edge and 12 from the bottom of the 800 by 600 area.
        QCOMPARE(QPoint(800 - g.right() - 1, 600 - g.bottom() - 1), QPoint(16, 12));
        // A tap on it still reaches the picture.
        QSignalSpy touched(rig.area.get(), &PictureArea::touched);
        QVERIFY(QTest::qWaitForWindowExposed(rig.area.get()));
        // The click goes to the window, not to a widget, so Qt itself picks the receiver at that
        // point. Sending it straight to the area would pass even if the hint swallowed taps. The
        // window has to be exposed first.
        QTest::mouseClick(rig.area->windowHandle(), Qt::LeftButton, {}, g.center());
        QCOMPARE(touched.size(), 1);
    }

    // The layout toggle sits over the top while the camera panel is open and names
    // the other layout.
    void layoutToggle_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("overlay");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QString>("text"); // empty: not shown
        QTest::addColumn<int>("top");
        QTest::newRow("camera closed") << false << false << false << "" << 0;
        QTest::newRow("beside the video") << true << false << false << "Over the video" << 16;
        QTest::newRow("over the video") << true << true << false << "See them together" << 16;
        // Maximizing moves the toggle 48 pixels further down, from 16 to 64.
        QTest::newRow("maximized window") << true << false << true << "Over the video" << 64;
    }
    void layoutToggle()
    {
        QFETCH(bool, camera);
        QFETCH(bool, overlay);
        QFETCH(bool, maximized);
        QFETCH(QString, text);
        QFETCH(int, top);
        HintRig rig;
        PictureFlags flags;
        flags.cameraOpen = camera;
        flags.pipOverlay = overlay;
        flags.maximized = maximized;
        rig.area->setFlags(flags);
        LayoutModeToggle *toggle = rig.area->layoutToggle();
        QCOMPARE(toggle->isVisible(), !text.isEmpty());
        if (text.isEmpty())
            return;
        QCOMPARE(toggle->text(), text);
        QCOMPARE(toggle->geometry().top(), top);
        // The middle of an 800 pixel wide area falls between two pixels, so one pixel of rounding
        // is allowed.
        QVERIFY(qAbs(toggle->geometry().center().x() - 400) <= 1);
        QSignalSpy asked(rig.area.get(), &PictureArea::layoutModeToggleRequested);
        QSignalSpy touched(rig.area.get(), &PictureArea::touched);
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        QCOMPARE(asked.size(), 1);
        // Qt hands an ignored mouse event on to the parent widget, so an empty spy shows that the
        // toggle keeps the click.
        QVERIFY(touched.isEmpty()); // not a tap on the picture
    }

    // A change of the shown note crosses over in 220 ms; an edit of the same note
    // does not.
    void captionSwitches_data()
    {
        // Positions are whole seconds. The second note starts at 12.5 s, so at 12 the first is
        // still shown and 13 is the first second with the new one. It is still there at 17 and
        // gone at 18.
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<QString>("leaving");
        QTest::addColumn<QString>("entering");
        const QString none;
        QTest::newRow("first note appears") << qint64(9) << qint64(10) << none << "first";
        QTest::newRow("second replaces the first") << qint64(12) << qint64(13) << "first" << "second";
        QTest::newRow("second goes") << qint64(17) << qint64(18) << "second" << none;
    }
    void captionSwitches()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(QString, leaving);
        QFETCH(QString, entering);
        MemoTelopOverlay caption;
        caption.resize(400, 120);
        caption.setNotes(QList<VideoNote>{note(1, 10'000, "first"), note(2, 12'500, "second")});
        caption.setPositionSeconds(from);
        // Moving to the start position may itself begin a switch. Waiting for -1, which means none
        // is running, makes sure the texts checked below belong to the second move.
        QTRY_COMPARE(caption.switchTimeMs(), -1);
        caption.setPositionSeconds(to);
        QCOMPARE(caption.shownText(), entering);
        QCOMPARE(caption.leavingText(), leaving);
        QVERIFY(caption.switchTimeMs() >= 0);
        QTRY_COMPARE(caption.switchTimeMs(), -1);
        // The leaving text is dropped when the switch ends, not kept until the next one.
        QCOMPARE(caption.leavingText(), QString());

        // Edits of the shown note change it in place.
        if (entering.isEmpty())
            return;
        // Same ids and positions with new bodies, so the caption has to recognise the notes by
        // something other than their text.
        QList<VideoNote> edited{note(1, 10'000, "first!"), note(2, 12'500, "second!")};
        caption.setNotes(edited);
        QCOMPARE(caption.shownText(), entering + QLatin1Char('!'));
        QCOMPARE(caption.switchTimeMs(), -1);
    }

    // The area gives the caption the whole seconds of each position report, without
    // rebuilding for them.
    void captionFollowsThePosition()
    {
        // The caption is taken from the area and gets its notes directly; only the positions come
        // through the fake engine and the controller.
        HintRig rig;
        rig.f.media->finishOpen();
        MemoTelopOverlay *caption = rig.area->caption();
        caption->setNotes(QList<VideoNote>{note(1, 10'000, "first"), note(2, 12'500, "second")});
        // Counted after the setup, so that only rebuilds caused by position reports would make a
        // difference.
        const int rebuilds = rig.area->rebuildCount();
        // Milliseconds are cut to whole seconds, not rounded: 12'999 counts as 12 and still shows
        // the first note, where rounding would give 13 and the second.
        const QList<std::pair<qint64, QString>> steps{
            {9'990, ""}, {10'000, "first"}, {12'999, "first"}, {13'000, "second"}, {17'999, "second"}, {18'000, ""}};
        for (const auto &[ms, shown] : steps) {
            rig.f.media->reportPosition(ms);
            QCOMPARE(caption->shownText(), shown);
        }
        QCOMPARE(rig.area->rebuildCount(), rebuilds);
    }

    // The rows fit cubic easing over 220 ms. At half time the entering caption has gone 1 - 0.5³ =
    // 0.875 of its way, leaving 0.25 × 0.125 = 0.03125 of drop. The leaving one has gone 0.5³ =
    // 0.125, so its opacity is 0.875 and its drop is again 0.03125.
    void captionPoses_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<double>("inOpacity");
        QTest::addColumn<double>("inDrop");
        QTest::addColumn<double>("outOpacity");
        QTest::addColumn<double>("outDrop");
        QTest::newRow("start") << 0 << 0.0 << 0.25 << 1.0 << 0.0;
        QTest::newRow("end") << 220 << 1.0 << 0.0 << 0.0 << 0.25;
        // Ease-out in, ease-in out: at half time the entering one is mostly there,
        // the leaving one mostly still.
        QTest::newRow("half") << 110 << 0.875 << 0.03125 << 0.875 << 0.03125;
    }
    void captionPoses()
    {
        QFETCH(int, ms);
        QFETCH(double, inOpacity);
        QFETCH(double, inDrop);
        QFETCH(double, outOpacity);
        QFETCH(double, outDrop);
        const CaptionPose in = CaptionPose::entering(ms), out = CaptionPose::leaving(ms);
        // The poses are computed in floating point, so they are compared within a small tolerance.
        QVERIFY(qAbs(in.opacity - inOpacity) < 1e-6);
        QVERIFY(qAbs(in.drop - inDrop) < 1e-6);
        QVERIFY(qAbs(out.opacity - outOpacity) < 1e-6);
        QVERIFY(qAbs(out.drop - outDrop) < 1e-6);
    }

    // The same cloud-only video as in the fetch test, but without sync: the area shows an error
    // text in place of the fetch overlay.
    void notDownloadedYetText()
    {
        PlayerFixture f;
        Video v = f.addLocal(1, QString());
        v.filePath.reset();
        v.cloudVideoId = QStringLiteral("cloud-1");
        f.store.videos[1] = v;
        // Has to be set before make(), which builds the controller from the fixture.
        f.withSync = false;
        f.make();
        PictureArea area(*f.controller, f.timers, QUrl(QStringLiteral("http://127.0.0.1:9")), nullptr);
        area.resize(800, 600);
        area.show();
        f.controller->loadSession(std::nullopt, 1);
        QCOMPARE(f.state().playbackError, std::optional<PlaybackError>(PlaybackError::notDownloadedYet));
        // Only the opening sentence is pinned, so the text after it may change freely.
        QVERIFY(area.errorText().startsWith(QStringLiteral("This video hasn't reached this device yet.")));
        QVERIFY(!area.fetchOverlay()->isVisible());
    }
};

QTEST_MAIN(TstFetchAndHints)
#include "tst_fetch_and_hints.moc"
