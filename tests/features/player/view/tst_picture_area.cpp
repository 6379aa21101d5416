/*
 * Checks what the picture area shows and how it answers taps while a test plays the part of the
 * media engine. Loading a session and running the posted timers starts an open, finishOpen()
 * answers it, and the report calls stand for playback. The tests then read the area's widgets, or
 * the list of calls the engine received. Language, rest break and camera cases also set up a
 * parent widget or picture flags, since these come from the page around the area.
 */
#include "../player_fakes.h"
#include "features/player/view/audio_placeholder.h"
#include "features/player/view/picture_area.h"
#include "features/player/view/overlays.h"
#include "test_clips.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/icons/icon_views.h"
#include "core/labels/label_modes.h"
#include "core/labels/label_text.h"
#include "core/labels/ruby_text_block.h"

#include <QLabel>

#include <QSignalSpy>
#include <QTest>

// The picture area over a real controller with the fake engine (no picture drawn).
struct AreaRig
{
    PlayerFixture f;
    std::unique_ptr<PictureArea> area;

    // Adds video 1 and builds the area but loads nothing, so a test that skips open() sees the
    // area as it is while the queue loads. The area comes after f.make() because it needs the
    // controller.
    explicit AreaRig(const QString &path = TestClips::videoWithAudio())
    {
        f.addLocal(1, path);
        f.make();
        area = std::make_unique<PictureArea>(*f.controller, f.timers, QUrl(QStringLiteral("http://127.0.0.1:9")), QString());
        area->resize(800, 600);
        area->show();
    }
    // The area was built on the fixture's controller, so it is destroyed while the fixture is
    // still whole.
    ~AreaRig() { area.reset(); }
    // Starts video 1 and runs the queued timer work right away. The engine's open is still
    // unanswered after this, so a test that needs a playable video calls finishOpen() next.
    void open()
    {
        f.controller->loadSession(std::nullopt, 1);
        f.timers.runPosted();
    }
};

// Tests that need only the plain area use AreaRig. Those about language or the rest break build it
// by hand, because they need a parent widget with the catalogue installed.
class TstPictureArea : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // While the queue loads: a black picture with the badge and the metronome
    // button in place, no error.
    void queueLoading()
    {
        AreaRig rig;
        QVERIFY(rig.area->errorText().isEmpty());
        QVERIFY(!rig.area->badgeSlot()->isHidden());
        QVERIFY(!rig.area->metronomeButtonSlot()->isHidden());
        QCOMPARE(rig.area->badgeSlot()->geometry().top(), 12);
        // QRect::bottomRight() names the last pixel inside the rectangle, so one is added each way
        // to get the outer corner. For an 800x600 area with margins of 16 that corner is (784,
        // 584).
        QCOMPARE(rig.area->metronomeButtonSlot()->geometry().bottomRight() + QPoint(1, 1), QPoint(800 - 16, 600 - 16));
        QVERIFY(rig.area->cameraSlot()->isHidden());
        QCOMPARE(rig.area->picture()->geometry(), QRect(0, 0, 800, 600));
    }

    void tapTogglesPlay()
    {
        AreaRig rig;
        rig.open();
        rig.f.media->finishOpen();
        QSignalSpy touched(rig.area.get(), &PictureArea::touched);
        // The state is read before the tap, because the tap changes it and the expected call
        // depends on the old value. The call list is then cleared, so that nothing recorded while
        // opening can pass for the answer to the tap.
        const bool before = rig.f.state().isPlaying;
        rig.f.media->calls.clear();
        QTest::mouseClick(rig.area->picture(), Qt::LeftButton, {}, QPoint(400, 300));
        QCOMPARE(touched.size(), 1);
        QVERIFY2(rig.f.media->calls.contains(before ? QStringLiteral("pause") : QStringLiteral("play")),
                 qPrintable(rig.f.media->calls.join(QLatin1Char(','))));
    }

    // The missing file is reported without any answer from the engine, while the broken clip needs
    // the engine to fail the open.
    void errorTexts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("openError"); // empty: the open is not answered
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("missing file") << "/nonexistent/palvo/clip.mp4" << "" << "This video's file is missing.";
        QTest::newRow("open failed") << TestClips::broken() << "bad file" << "We couldn't open this video.";
    }
    void errorTexts()
    {
        QFETCH(QString, path);
        QFETCH(QString, openError);
        QFETCH(QString, firstLine);
        AreaRig rig(path);
        rig.open();
        if (!openError.isEmpty())
            rig.f.media->finishOpen(openError);
        rig.f.timers.runPosted();
        // Only the first line of the message is compared, since more lines may follow it.
        QTRY_COMPARE(rig.area->errorText().section(QLatin1Char('\n'), 0, 0), firstLine);
    }

    // Built before it is mounted, as the page builds it: the boxes read their words
    // once a catalogue is above them, and again when the language changes.
    void boxesReadTheFamilysLanguage()
    {
        MemoryAppLocaleStore store(QStringLiteral("fr"));
        LocaleController locale(store);
        locale.restore().waitForFinished();
        QWidget root;
        // The catalogue goes onto root before the area is put under it, so the area's boxes find
        // their words at that moment.
        installLocalizations(&root, &locale);
        root.resize(800, 600);
        PlayerFixture f;
        f.addLocal(1, QStringLiteral("/nonexistent/palvo/clip.mp4"));
        f.make();
        auto *area = new PictureArea(*f.controller, f.timers, QUrl(QStringLiteral("http://127.0.0.1:9")), QString());
        area->setParent(&root);
        area->resize(800, 600);
        root.show();
        f.controller->loadSession(std::nullopt, 1);
        f.timers.runPosted();
        // Nothing in this test starts a rest break or a fetch, so both overlays are shown by hand
        // to have their words on screen.
        area->rest()->show();
        area->fetchOverlay()->show();
        // Collects the error message, the rest break's "next" label and the fetch title. It looks
        // them up afresh on each call, so QTRY_COMPARE sees the words change.
        const auto texts = [&] {
            const auto *next = area->rest()->findChild<RubyTextBlock *>(QStringLiteral("restNextLabel"));
            return QStringList{area->errorText(), next->shownTexts().join(QString()), area->fetchOverlay()->titleText()};
        };
        // Takes the same three texts straight from the catalogue, in the same order as texts(), so
        // the two lists can be compared item by item.
        const auto catalogue = [](const char *tag) {
            const std::unique_ptr<AppLocalizations> t = lookupAppLocalizations(AppLocaleTag::parse(QString::fromLatin1(tag)));
            return QStringList{t->pe2(), t->lblNext(), t->dl19()};
        };
        QTRY_COMPARE(texts(), catalogue("fr"));
        const auto *icon = area->findChild<QWidget *>(QStringLiteral("playbackError"))->findChild<PalvoIconView *>();
        QVERIFY(icon && icon->icon() == PalvoIcon::cloudOff);
        // The area isn't built again here, so matching the Japanese list proves that the existing
        // boxes read their words anew.
        locale.apply(QStringLiteral("ja")).waitForFinished();
        QTRY_COMPARE(texts(), catalogue("ja"));
    }

    // A maximized window lays the page's top bar over the picture: the rest
    // break's words keep below it and inside the picture, in the short picture of
    // the smallest window with the taller Japanese controls too.
    void restKeepsBelowTheBar_data()
    {
        // The height is that of the picture and bar is how much of its top the page's bar covers.
        // In the last row bar is 0, which also turns the maximized flag off.
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bar");
        QTest::newRow("ja, the smallest window") << "ja" << 392 << 80;
        QTest::newRow("ja, a tall window") << "ja" << 900 << 80;
        QTest::newRow("en, the smallest window") << "en" << 478 << 78;
        QTest::newRow("ja, no bar over it") << "ja" << 312 << 0;
    }
    void restKeepsBelowTheBar()
    {
        QFETCH(QString, language);
        QFETCH(int, height);
        QFETCH(int, bar);
        MemoryAppLocaleStore store(language);
        LocaleController locale(store);
        locale.restore().waitForFinished();
        RubyModeState rubyMode;
        AdultModeState adultMode;
        QWidget root;
        installLocalizations(&root, &locale);
        // The label modes are installed on root before the area is created, so the rest break's
        // labels find them above.
        installLabelModes(&root, &rubyMode, &adultMode);
        root.resize(800, height);
        PlayerFixture f;
        f.addLocal(1, TestClips::videoWithAudio());
        f.make();
        auto *area = new PictureArea(*f.controller, f.timers, QUrl(QStringLiteral("http://127.0.0.1:9")), QString(), &root);
        area->resize(800, height);
        root.show();
        f.controller->loadSession(std::nullopt, 1);
        f.timers.runPosted();
        PictureFlags flags;
        flags.maximized = bar > 0;
        flags.barOver = bar;
        area->setFlags(flags);
        RestOverlay *rest = area->rest();
        rest->setRemaining(5);
        rest->show();
        QCOMPARE(rest->geometry(), area->rect()); // the dimming covers the whole picture
        // Lists the visible direct children of the rest overlay that reach above the bar's lower
        // edge or past the picture's end; an empty string means all of them fit. QRect::bottom()
        // is the last row inside, so at height 392 a bottom of 391 is accepted and 392 is
        // reported. The class names and positions show up in the failure message.
        const auto placed = [&] {
            QStringList out;
            for (QWidget *w : rest->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (w->isVisible() && (w->geometry().top() < bar || w->geometry().bottom() >= height))
                    out << QStringLiteral("%1 at %2..%3").arg(QString::fromLatin1(w->metaObject()->className()))
                                                      .arg(w->geometry().top())
                                                      .arg(w->geometry().bottom());
            return out.join(QStringLiteral(", "));
        };
        QTRY_COMPARE(placed(), QString());
        // The words must fit with the next video still shown, not by dropping it.
        QVERIFY(rest->nextShown());
    }

    void audioOnly()
    {
        AreaRig rig(TestClips::audioOnly());
        rig.open();
        rig.f.media->finishOpen();
        rig.f.media->reportPlaying(true);
        // The state turns audio-only after the open and the playing report, so the placeholder is
        // checked only once that has happened.
        QTRY_VERIFY(rig.f.state().isAudioOnly);
        QVERIFY(!rig.area->audioPlaceholder()->isHidden());
        QCOMPARE(rig.area->audioPlaceholder()->geometry(), rig.area->rect());
        QVERIFY(rig.area->audioPlaceholder()->isPlaying());
        // The tap goes through the placeholder to the picture.
        rig.f.media->calls.clear();
        // The engine has reported playing, so this tap has to pause.
        QTest::mouseClick(rig.area.get(), Qt::LeftButton, {}, QPoint(400, 300));
        QVERIFY(rig.f.media->calls.contains(QStringLiteral("pause")));
    }

    // Position reports change nothing the area shows.
    void positionsDoNotRebuild()
    {
        AreaRig rig;
        rig.open();
        rig.f.media->finishOpen();
        // The count is taken after the open, whose own rebuilds don't matter here.
        const int rebuilds = rig.area->rebuildCount();
        for (int i = 1; i <= 100; ++i)
            rig.f.media->reportPosition(i * 10);
        // The last report is 100 * 10 = 1000 ms. Checking it shows that the reports did reach the
        // state, so an unchanged rebuild count means something.
        QCOMPARE(rig.f.state().position, qint64(1000));
        QCOMPARE(rig.area->rebuildCount(), rebuilds);
        // Mirroring does change the picture, and exactly one more rebuild shows that the counter
        // really counts.
        rig.f.controller->toggleMirror();
        QCOMPARE(rig.area->rebuildCount(), rebuilds + 1);
    }

    // In a 600 wide area the camera panel is 200 wide and starts at 8. The picture moves right by
    // that 8 plus half the panel, 8 + 100 = 108. Audio recording swaps the panel for a strip 78
    // high, and the picture goes back to the left edge.
    void cameraOverPicture()
    {
        AreaRig rig;
        rig.area->resize(600, 400);
        PictureFlags flags;
        flags.cameraOpen = true;
        flags.pipOverlay = true;
        rig.area->setFlags(flags);
        QCOMPARE(rig.area->cameraSlot()->geometry(), QRect(8, 8, 200, 113)); // 112.5 rounded
        QCOMPARE(rig.area->picture()->geometry().left(), 108);
        flags.audioRecording = true;
        rig.area->setFlags(flags);
        QCOMPARE(rig.area->cameraSlot()->geometry().height(), 78);
        QCOMPARE(rig.area->picture()->geometry().left(), 0);
    }
};

// These tests need a real application object, because they show widgets and send them mouse
// events.
QTEST_MAIN(TstPictureArea)
#include "tst_picture_area.moc"
