/*
 * Checks the player's control bars from both ends. Clicks and drags on the widgets must reach the
 * controller and show up in its state, in the store or in the fake engine's call log, and reports
 * from the engine must come back as icons, labels and layout. BarRig supplies the shared setup:
 * its constructor fills the store and builds the controller and the bar, and open() then loads a
 * video of one minute. Layout tests can skip open() and only set flags and widths. Time moves only
 * when a test runs or advances the timers, so countdowns and settling need no real waiting.
 */
#include "../player_fakes.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/labels/label_modes.h"
#include "core/motion/tap_bounce.h"
#include "core/scope/scope.h"
#include "features/player/model/ab_pick_controller.h"
#include "features/player/view/control_buttons.h"
#include "features/player/view/controls_bar.h"
#include "features/player/view/seek_bar.h"
#include "features/player/view/speed_slider.h"
#include "shell/routes/player_route.h"
#include "test_clips.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

// The bars over a real controller with the fake engine and hand-driven timers.
struct BarRig
{
    // Declared first so that it outlives the scope and the bar, which both use its controller.
    PlayerFixture f;
    Scope scope;
    std::unique_ptr<PlayerControlsBar> bar;

    // With site set there is a single YouTube entry and no playlist; otherwise there are two local
    // entries in playlist 10. A parent is needed only where the bar must find localizations above
    // it.
    explicit BarRig(bool site = false, int restSeconds = 0, QWidget *parent = nullptr)
    {
        if (site) {
            f.addYoutube(1, QStringLiteral("abc"));
        } else {
            f.addLocal(1, TestClips::videoWithAudio());
            f.addLocal(2, TestClips::videoWithAudio());
            // Playlist 10 holds entry 1 and then entry 2. The second one gives the rest break
            // something to lead to.
            f.store.memberships = {{10, 1, 0}, {10, 2, 1}};
        }
        // Stored before make(), so the controller finds the value however early it reads its
        // settings.
        f.store.settings[QStringLiteral("rest_seconds")] = QString::number(restSeconds);
        f.make();
        // The factory must be in place before the bar takes its dependencies from the scope. The
        // picking controller asks for the player controller at each use and runs on the
        // hand-driven timers.
        scope.override(abPickControllerProvider, [this](Scope &) {
            return std::make_unique<AbPickController>([this] { return f.controller.get(); }, f.timers);
        });
        bar = std::make_unique<PlayerControlsBar>(controlsBarDeps(scope), *f.controller, parent);
        // No layout manages the bar, so its height has to be set by hand for each width;
        // resizeTo() does the same later.
        bar->resize(800, bar->heightForWidth(800));
        bar->show();
    }
    // Deletes the bar before the scope and the controller. With a parent this also takes it out of
    // the parent's children, which would otherwise delete it a second time.
    ~BarRig() { bar.reset(); }

    // Loads entry 1 of playlist 10, so it is for local rigs; site tests call loadSession()
    // themselves without a playlist. The order counts: the posted work starts the opening,
    // finishOpen() completes it, and then the length is reported in milliseconds.
    void open()
    {
        f.controller->loadSession(10, 1);
        f.timers.runPosted();
        f.media->finishOpen();
        f.media->reportDuration(60'000);
    }
    void resizeTo(int width) { bar->resize(width, bar->heightForWidth(width)); }
    PlaybackRowView *row() const { return bar->playbackRow(); }
    AbPickController &picking() { return scope.get(abPickControllerProvider); }
};

class TstControlsBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Speed and volume beside the buttons while each side has 90 points, else on
    // their own line below; the side boxes stop growing at 230.
    void playbackRowArrangement_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dense");
        QTest::addColumn<bool>("beside");
        QTest::addColumn<double>("speedWidth");
        // The 12 point margins take 24 and two side boxes of 90 take 180, which leaves 400 for the
        // centre group and its gaps. At 603 each side would get 89.5, just under the limit.
        QTest::newRow("regular 604 beside") << 604 << false << true << 90.0;
        // Below the buttons the two boxes share the line, less 24 for the margins and 16 for the
        // gap between them: 563 / 2 = 281.5 each.
        QTest::newRow("regular 603 below") << 603 << false << false << (603 - 24 - 16) / 2.0;
        // The dense buttons are smaller, so the limit comes earlier: 518 - 24 - 180 leaves 314 for
        // the centre group.
        QTest::newRow("dense 518 beside") << 518 << true << true << 90.0;
        QTest::newRow("dense 517 below") << 517 << true << false << (517 - 24 - 16) / 2.0;
        // Here each side would have (1400 - 24 - 400) / 2 = 488 points, so the cap decides.
        QTest::newRow("wide: boxes at most 230") << 1400 << false << true << 230.0;
    }
    void playbackRowArrangement()
    {
        QFETCH(int, width);
        QFETCH(bool, dense);
        QFETCH(bool, beside);
        QFETCH(double, speedWidth);
        BarRig rig;
        ControlsBarFlags flags;
        flags.dense = dense;
        rig.bar->setFlags(flags);
        rig.resizeTo(width);
        PlaybackRowView *row = rig.row();
        QCOMPARE(row->width(), width);
        QCOMPARE(row->sideBySide(), beside);
        const QRect speed = row->speedSlider()->geometry();
        const QRect volume = row->volumeControl()->geometry();
        const QRect play = row->playButton()->bounce()->geometry();
        QCOMPARE(play.width(), dense ? 58 : 80);
        // Half a point of tolerance, since a widget cannot be 281.5 wide and may come out as 281
        // or 282.
        QVERIFY(qAbs(speed.width() - speedWidth) <= 0.5);
        QVERIFY(qAbs(volume.width() - speedWidth) <= 0.5);
        if (beside) {
            // Off the window's edges by 12.
            QCOMPARE(speed.left(), 12);
            // QRect::right() is the last column inside the box, one less than its edge. With a
            // width of 604 the box ends at column 591 and leaves 12 free.
            QCOMPARE(volume.right(), width - 13);
            QVERIFY(speed.right() < row->restartButton()->bounce()->geometry().left());
            QVERIFY(volume.left() > row->abButton()->bounce()->geometry().right());
            QCOMPARE(row->height(), play.height());
        } else {
            QVERIFY(speed.top() > play.bottom());
            QCOMPARE(volume.top(), speed.top());
            // Adding 1 to right() gives the true edge, so this measures the gap of 16. One point
            // is allowed for boxes of fractional width.
            QVERIFY(qAbs(volume.left() - speed.right() - 1 - 16) <= 1);
        }
        // The centre group is centred, in order.
        const QRect restart = row->restartButton()->bounce()->geometry();
        const QRect ab = row->abButton()->bounce()->geometry();
        // For a centred group the space on the left equals the space on the right, so left edge
        // plus right edge gives the row's width. A sum off by 2 means the group is off centre by
        // one point.
        QVERIFY(qAbs((restart.left() + ab.right() + 1) - width) <= 2);
        QVERIFY(restart.right() < row->backButton()->bounce()->geometry().left());
        QVERIFY(row->forwardButton()->bounce()->geometry().right() < ab.left());
    }

    // A narrow portrait window shrinks the centre group to fit, never enlarges it.
    void fittedRowShrinks()
    {
        BarRig rig;
        ControlsBarFlags flags;
        flags.fitPlaybackRow = true;
        rig.bar->setFlags(flags);
        // Too narrow for the group at full size, so the play button must come out below its usual
        // 80.
        rig.resizeTo(306);
        const QRect restart = rig.row()->restartButton()->bounce()->geometry();
        const QRect ab = rig.row()->abButton()->bounce()->geometry();
        QVERIFY(restart.left() >= 0);
        QVERIFY(ab.right() < 306);
        QVERIFY(rig.row()->playButton()->bounce()->width() < 80);
        // Widening the same bar again shows that the scale is worked out afresh and stops at full
        // size.
        rig.resizeTo(900);
        QCOMPARE(rig.row()->playButton()->bounce()->width(), 80);
    }

    // The play button shows pause while the media plays and also through an A-B
    // countdown, when the media is paused; pressing it then ends the countdown.
    void pauseIconThroughTheCountdown()
    {
        // The 3 is the stored rest length, which the countdown before a repeat uses too; hence the
        // 3 expected below.
        BarRig rig(false, 3);
        // The range is stored before open(), so loading entry 1 brings it along and no picking is
        // needed.
        rig.f.storeRange(1, 1000, 2000);
        rig.open();
        ControlButton *play = rig.row()->playButton();
        QCOMPARE(play->palvoIcon(), PalvoIcon::play);
        rig.f.media->reportPlaying(true);
        QCOMPARE(play->palvoIcon(), PalvoIcon::pause);
        // Reaching the end of the range at 2000 starts the countdown. The pause reported next must
        // not bring the play icon back.
        rig.f.media->reportPosition(2000);
        rig.f.media->reportPlaying(false);
        QCOMPARE(rig.f.state().abCountdown, std::optional<int>(3));
        QVERIFY(!rig.f.state().isPlaying);
        QCOMPARE(play->palvoIcon(), PalvoIcon::pause);
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(rig.f.state().abCountdown, std::nullopt);
        QCOMPARE(play->palvoIcon(), PalvoIcon::play);
    }

    // And through a rest break between two entries.
    void pauseIconThroughTheRest()
    {
        BarRig rig(false, 5);
        rig.open();
        // Entry 1 ends while entry 2 is still to come and a rest of 5 s is set, so the controller
        // rests instead of moving on at once.
        rig.f.media->reportCompleted();
        QVERIFY(rig.f.state().isResting);
        QVERIFY(!rig.f.state().isPlaying);
        QCOMPARE(rig.row()->playButton()->palvoIcon(), PalvoIcon::pause);
    }

    // The A/B button walks the picking stages: "A" picks A, "B" picks B, then
    // "Cancel" still while the range settles and pulsing once it plays.
    void abButtonByStage()
    {
        BarRig rig;
        rig.open();
        rig.f.media->reportPlaying(true);
        ControlButton *ab = rig.row()->abButton();
        // Joins stage, text, icon and pulsing into one string, so a single comparison covers all
        // four and a failure prints them together. expect() must use the same format.
        const auto look = [&] {
            return QStringLiteral("%1 %2 %3 %4")
                .arg(int(rig.picking().stage()))
                .arg(ab->text())
                .arg(int(ab->palvoIcon()))
                .arg(ab->isPulsing());
        };
        const auto expect = [](AbPickStage stage, const char *text, PalvoIcon icon, bool pulsing) {
            return QStringLiteral("%1 %2 %3 %4").arg(int(stage)).arg(QLatin1String(text)).arg(int(icon)).arg(pulsing);
        };
        QCOMPARE(look(), expect(AbPickStage::idle, "A", PalvoIcon::abStart, false));
        QCOMPARE(ab->slabColor(), QColor(0x3B, 0x93, 0xDB));
        // The button takes the position reported last, so this becomes A at the click; 8000
        // becomes B in the same way.
        rig.f.media->reportPosition(3000);
        QTest::mouseClick(ab, Qt::LeftButton);
        QCOMPARE(rig.f.state().abRange.a, std::optional<qint64>(3000));
        QCOMPARE(look(), expect(AbPickStage::pickingEnd, "B", PalvoIcon::abEnd, false));
        rig.f.media->reportPosition(8000);
        QTest::mouseClick(ab, Qt::LeftButton);
        QCOMPARE(rig.f.state().abRange.b, std::optional<qint64>(8000));
        QCOMPARE(look(), expect(AbPickStage::settling, "Cancel", PalvoIcon::close, false));
        // The settling stage ends by timer alone. Advancing by exactly its length is enough to
        // make the range active and start the pulsing.
        rig.f.timers.advanceUs(AbPickController::kSettleUs);
        QCOMPARE(look(), expect(AbPickStage::active, "Cancel", PalvoIcon::close, true));
        // In the active stage a click cancels, which clears both ends and goes back to the first
        // stage.
        QTest::mouseClick(ab, Qt::LeftButton);
        QVERIFY(!rig.f.state().abRange.a && !rig.f.state().abRange.b);
        QCOMPARE(look(), expect(AbPickStage::idle, "A", PalvoIcon::abStart, false));
    }

    // The navigation buttons reach the controller.
    void navigationButtons_data()
    {
        QTest::addColumn<int>("button"); // 0 restart, 1 back, 2 forward
        QTest::addColumn<qint64>("position");
        QTest::newRow("restart") << 0 << qint64(0);
        QTest::newRow("10 back") << 1 << qint64(20'000);
        QTest::newRow("10 forward") << 2 << qint64(40'000);
    }
    void navigationButtons()
    {
        QFETCH(int, button);
        QFETCH(qint64, position);
        BarRig rig;
        rig.open();
        // Starting at 30 s leaves room both ways, so neither jump is cut off at an end of the
        // video: 10 s back is 20'000 and 10 s forward is 40'000.
        rig.f.media->reportPosition(30'000);
        // Drops the calls made while loading, so the comparison below proves that one click gives
        // exactly one seek.
        rig.f.media->calls.clear();
        // The order must match the numbers in the data column and the texts below.
        ControlButton *const buttons[3] = {rig.row()->restartButton(), rig.row()->backButton(),
                                           rig.row()->forwardButton()};
        QTest::mouseClick(buttons[button], Qt::LeftButton);
        QCOMPARE(rig.f.media->calls.filter(QStringLiteral("seek")), QStringList{QStringLiteral("seek %1").arg(position)});
        const QStringList texts{"From the start", "10 seconds back", "10 seconds forward"};
        QCOMPARE(buttons[button]->text(), texts.at(button));
    }

    // The rest drop-down shows a stored length off the list as "Off" and sets the
    // length chosen.
    void restChoice_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        // The stored length stays in force although the list cannot show it: the state must still
        // say 7 while the box reads "Off".
        QTest::newRow("7 is not offered") << 7 << "Off";
        QTest::newRow("0") << 0 << "Off";
        QTest::newRow("15") << 15 << "15 sec";
    }
    void restChoice()
    {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        BarRig rig(false, stored);
        rig.open();
        QCOMPARE(rig.f.state().restSeconds, stored);
        QComboBox *box = rig.bar->practiceRow()->restBox();
        QCOMPARE(box->currentText(), shown);
        QCOMPARE(box->count(), 7);
        const int ten = box->findData(10);
        // activated() is what the box emits when a user picks an item. Setting the current index
        // from code does not emit it, so the test sends it directly.
        Q_EMIT box->activated(ten);
        QCOMPARE(rig.f.state().restSeconds, 10);
        // The choice must also be saved, as text under the key that the constructor of the rig
        // fills.
        QCOMPARE(rig.f.store.settings.value(QStringLiteral("rest_seconds")), QStringLiteral("10"));
        QCOMPARE(box->currentText(), QStringLiteral("10 sec"));
    }

    // The loop pills act as one choice. It starts at all, a click moves it, and exactly one pill
    // is lit afterwards.
    void loopPills()
    {
        BarRig rig;
        rig.open();
        PracticeRowView *practice = rig.bar->practiceRow();
        QVERIFY(practice->loopButton(LoopMode::all)->isActive());
        QTest::mouseClick(practice->loopButton(LoopMode::one), Qt::LeftButton);
        QCOMPARE(rig.f.state().loopMode, LoopMode::one);
        for (LoopMode m : {LoopMode::none, LoopMode::one, LoopMode::all})
            QCOMPARE(practice->loopButton(m)->isActive(), m == LoopMode::one);
        QCOMPARE(practice->loopButton(LoopMode::none)->text(), QStringLiteral("Off"));
    }

    // Flip and Rotate turn a local picture; for a site video a tap changes nothing
    // and shows the reason for 3 s.
    void flipAndRotate_data()
    {
        QTest::addColumn<bool>("site");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<QString>("reason");
        QTest::newRow("local flip") << false << false << "";
        QTest::newRow("local rotate") << false << true << "";
        QTest::newRow("site flip") << true << false << "\"Flip\" isn't available for YouTube videos";
        QTest::newRow("site rotate") << true << true << "\"Rotate\" isn't available for YouTube videos";
    }
    void flipAndRotate()
    {
        QFETCH(bool, site);
        QFETCH(bool, rotate);
        QFETCH(QString, reason);
        BarRig rig(site);
        // The site entry belongs to no playlist, so it is loaded on its own; the local one comes
        // from playlist 10.
        rig.f.controller->loadSession(site ? std::nullopt : std::optional<qint64>(10), 1);
        rig.f.timers.runPosted();
        QCOMPARE(rig.f.state().isYoutube(), site);
        PracticeRowView *practice = rig.bar->practiceRow();
        PillButton *pill = rotate ? practice->rotateButton() : practice->flipButton();
        // Unavailable does not mean disabled: the pill must still take the click, because the
        // click is what brings up the reason.
        QCOMPARE(pill->isAvailable(), !site);
        QCOMPARE(pill->toolTip(), reason);
        QSignalSpy messages(rig.bar.get(), &PlayerControlsBar::messageRequested);
        QTest::mouseClick(pill, Qt::LeftButton);
        if (site) {
            QCOMPARE(rig.f.state().mirrored, false);
            QCOMPARE(rig.f.state().rotation, 0);
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages.first().at(0).toString(), reason);
            // The second argument is how long the message stays, in milliseconds.
            QCOMPARE(messages.first().at(1).toInt(), 3000);
            QCOMPARE(pill->slabColor(), QColor(0x23, 0x1E, 0x33));
        } else {
            // Each press may change only its own value: flip leaves rotation at 0, and rotate
            // leaves mirrored false.
            QCOMPARE(rig.f.state().mirrored, !rotate);
            QCOMPARE(rig.f.state().rotation, rotate ? 1 : 0);
            QVERIFY(messages.isEmpty());
            QVERIFY(pill->isActive());
            QCOMPARE(pill->slabColor(), QColor(0xFF, 0x9C, 0x2A));
        }
    }

    // The practice row lies on one line when there is room (from 420 points), else
    // its groups wrap, each line centred.
    void practiceRowLines_data()
    {
        QTest::addColumn<int>("rowWidth");
        QTest::addColumn<bool>("oneLine");
        QTest::newRow("wide: one line") << 900 << true;
        QTest::newRow("419 wraps") << 419 << false;
        QTest::newRow("narrow wraps") << 300 << false;
    }
    void practiceRowLines()
    {
        QFETCH(int, rowWidth);
        QFETCH(bool, oneLine);
        BarRig rig;
        // The row lies 12 points in from both edges of the bar, so the bar must be 24 wider than
        // the row under test: 443 for a row of 419.
        rig.resizeTo(rowWidth + 24);
        PracticeRowView *practice = rig.bar->practiceRow();
        QCOMPARE(practice->width(), rowWidth);
        QCOMPARE(practice->oneLine(), oneLine);
        // Two parents up from a button is its group, a direct child of the row. Its geometry is
        // therefore in the row's coordinates and can be compared with rowWidth.
        const QRect loop = practice->loopButton(LoopMode::none)->parentWidget()->parentWidget()->geometry();
        const QRect turn = practice->rotateButton()->parentWidget()->parentWidget()->geometry();
        if (oneLine) {
            QCOMPARE(loop.left(), 0);
            QCOMPARE(turn.right(), rowWidth - 1);
            QCOMPARE(loop.center().y(), turn.center().y());
        } else {
            QVERIFY(turn.top() > loop.bottom());
            QVERIFY(qAbs(loop.center().x() - rowWidth / 2) <= 1); // centred
            // The rest group has to leave the first line as well, so the loop group stands there
            // alone.
            QVERIFY(practice->restBox()->parentWidget()->geometry().top() > loop.bottom());
        }
        // The height the row asks for must match the height it got, or the wrapped lines would be
        // cut off or leave a gap.
        QCOMPARE(practice->height(), practice->heightForWidth(rowWidth));
    }

    // A collapsible practice row shows only its handle until expanded.
    void practiceHandle_data()
    {
        QTest::addColumn<bool>("collapsible");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("rowShown");
        QTest::addColumn<QString>("tip"); // empty: no handle
        QTest::newRow("always shown") << false << false << true << "";
        QTest::newRow("collapsed") << true << false << false << "Open the practice tools";
        QTest::newRow("expanded") << true << true << true << "Put the practice tools away";
    }
    void practiceHandle()
    {
        QFETCH(bool, collapsible);
        QFETCH(bool, expanded);
        QFETCH(bool, rowShown);
        QFETCH(QString, tip);
        BarRig rig;
        ControlsBarFlags flags;
        flags.practiceCollapsible = collapsible;
        flags.practiceExpanded = expanded;
        rig.bar->setFlags(flags);
        rig.resizeTo(800);
        // isVisible() is true only if the parents are shown too, which holds because the rig shows
        // its bar.
        QCOMPARE(rig.bar->practiceRow()->isVisible(), rowShown);
        PracticeHandle *handle = rig.bar->practiceHandle();
        QCOMPARE(handle->isVisible(), !tip.isEmpty());
        if (tip.isEmpty())
            return;
        QCOMPARE(handle->toolTip(), tip);
        // The handle takes the full width of the bar and its lowest 22 points.
        QCOMPARE(handle->geometry(), QRect(0, rig.bar->height() - 22, 800, 22));
        QSignalSpy toggled(rig.bar.get(), &PlayerControlsBar::practiceExpandToggled);
        QTest::mouseClick(handle, Qt::LeftButton);
        // The click is checked as a signal only; the expanded state itself is a flag passed in
        // through setFlags().
        QCOMPARE(toggled.size(), 1);
    }

    // The volume slider stops at multiples of 5 and sets the volume all along a
    // drag; the label follows.
    void volumeDrag()
    {
        BarRig rig;
        rig.open();
        rig.f.media->calls.clear();
        QSlider *slider = rig.row()->volumeControl()->slider();
        QCOMPARE(slider->width(), 188);
        const int y = slider->height() / 2;
        // The track runs from 9 points in on either side, so it is 188 - 18 = 170 long. (103 - 9)
        // / 170 is 55.3 %, and the nearest multiple of 5 is 55.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(103, y)); // 55.3 % of the way
        QCOMPARE(rig.f.state().volume, 55.0);
        QCOMPARE(rig.row()->volumeControl()->labelText(), QStringLiteral("Volume: 55%"));
        // Far beyond the right end of the slider, so the value must stop at 100.
        QTest::mouseMove(slider, QPoint(400, y));
        QCOMPARE(rig.f.state().volume, 100.0);
        QTest::mouseMove(slider, QPoint(9 + 17, y)); // 10 % of the way
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(9 + 17, y));
        QCOMPARE(rig.f.state().volume, 10.0);
        QCOMPARE(rig.row()->volumeControl()->labelText(), QStringLiteral("Volume: 10%"));
        // One call each for the press at 55, the move to 100 and the move to 10. The release at
        // the same place must not add a fourth.
        QCOMPARE(rig.f.media->calls.filter(QStringLiteral("volume")).size(), 3);
    }

    // The volume track is a wedge, 3 thick at the left and as thick as its box at the right, and
    // the thumb cuts it into an active and an inactive part. Corners run from top left to top
    // right, bottom right and bottom left.
    void wedge_data()
    {
        QTest::addColumn<double>("thumb");
        QTest::addColumn<QPolygonF>("active");
        QTest::addColumn<QPolygonF>("inactive");
        // Track 200 x 16 at top 10: centre 18, full half-thickness 8.
        QTest::newRow("at the left: 3 thick")
            << 0.0 << QPolygonF({{0, 16.5}, {0, 16.5}, {0, 19.5}, {0, 19.5}})
            << QPolygonF({{0, 16.5}, {200, 10}, {200, 26}, {0, 19.5}});
        // Half way the half-thickness lies midway between 1.5 and 8, at 4.75. That puts the edges
        // at 18 - 4.75 = 13.25 and 18 + 4.75 = 22.75, and both parts share them.
        QTest::newRow("half way") << 100.0 << QPolygonF({{0, 16.5}, {100, 13.25}, {100, 22.75}, {0, 19.5}})
                                  << QPolygonF({{100, 13.25}, {200, 10}, {200, 26}, {100, 22.75}});
        QTest::newRow("at the right: no inactive part")
            << 200.0 << QPolygonF({{0, 16.5}, {200, 10}, {200, 26}, {0, 19.5}}) << QPolygonF();
        // A thumb past the end must give the same wedge as one at 200, not a longer one.
        QTest::newRow("beyond: clamped") << 250.0 << QPolygonF({{0, 16.5}, {200, 10}, {200, 26}, {0, 19.5}})
                                         << QPolygonF();
    }
    void wedge()
    {
        QFETCH(double, thumb);
        QFETCH(QPolygonF, active);
        QFETCH(QPolygonF, inactive);
        const WedgeTrack w = WedgeTrack::compute(QRectF(0, 10, 200, 16), thumb);
        QCOMPARE(w.active, active);
        QCOMPARE(w.inactive, inactive);
        // A track without width has no slope to work out, so both parts must come back empty.
        const WedgeTrack none = WedgeTrack::compute(QRectF(0, 10, 0, 16), 0);
        QVERIFY(none.active.isEmpty() && none.inactive.isEmpty());
    }

    // The speed slider asks the controller on every move; for a site video the
    // controller snaps the speed and the thumb goes there once the drag ends.
    void speedThroughTheController_data()
    {
        QTest::addColumn<bool>("site");
        QTest::addColumn<double>("track");
        QTest::addColumn<double>("speed");
        QTest::newRow("local at the far right") << false << 1.0 << 2.0;
        QTest::newRow("local at 0.1") << false << 0.1 << 0.3;
        QTest::newRow("site at 0.1 snaps") << true << 0.1 << 0.25;
        QTest::newRow("site at 0.85") << true << 0.85 << 1.5;
    }
    void speedThroughTheController()
    {
        QFETCH(bool, site);
        QFETCH(double, track);
        QFETCH(double, speed);
        BarRig rig(site);
        rig.f.controller->loadSession(site ? std::nullopt : std::optional<qint64>(10), 1);
        rig.f.timers.runPosted();
        SpeedSlider *slider = rig.row()->speedSlider();
        // The speed track starts 11 points in from either edge, so positions are fractions of the
        // width less 22.
        const double left = 11, width = slider->width() - 22;
        const int y = slider->height() / 2;
        const QPoint to(qRound(left + track * width), y);
        // The press lands elsewhere on the track, so the speed checked below must come from the
        // move.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(qRound(left + 0.7 * width), y));
        QTest::mouseMove(slider, to);
        QVERIFY(qAbs(rig.f.state().speed - speed) < 1e-9);
        // Compared with the rounded pixel, not with the requested fraction. While the button is
        // down the thumb stays there even if the speed has snapped.
        QVERIFY(qAbs(slider->thumbTrack() - (to.x() - left) / width) < 1e-9); // under the pointer
        QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
        // After the release the thumb shows the speed in force: the site row dragged to 0.1 ends
        // where 0.25 lies on the track.
        QCOMPARE(slider->thumbTrack(), SpeedSlider::speedToTrack(speed));
    }

    // In Japanese the practice labels follow the account's reading-aid mode.
    void readingAidMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("adult");
        QTest::addColumn<QString>("flip");
        QTest::newRow("kanji") << int(RubyMode::kanjiOnly) << false << QStringLiteral("左右反転");
        QTest::newRow("children's wording") << int(RubyMode::hiraganaOnly) << false << QStringLiteral("さゆうをかえる");
        // Adult mode outranks the reading aid, so the kanji stay although hiragana is set.
        QTest::newRow("adult mode: kanji") << int(RubyMode::hiraganaOnly) << true << QStringLiteral("左右反転");
    }
    void readingAidMode()
    {
        QFETCH(int, mode);
        QFETCH(bool, adult);
        QFETCH(QString, flip);
        MemoryAppLocaleStore store{QStringLiteral("ja")};
        LocaleController locale{store};
        // Japanese must be loaded before the bar is built, as it takes its texts from the
        // localizations installed on root.
        locale.restore().waitForFinished();
        QWidget root;
        installLocalizations(&root, &locale);
        // Declared after root, so the rig goes first and removes its bar before root deletes its
        // remaining children.
        BarRig rig(false, 0, &root);
        root.resize(800, 400);
        root.show();
        PracticeRowView *practice = rig.bar->practiceRow();
        QCOMPARE(practice->loopButton(LoopMode::none)->text(), QStringLiteral("なし"));
        // Both values change after the bar is shown, so the label has to follow them on a live
        // widget.
        rig.scope.get(rubyModeProvider).set(RubyMode(mode));
        rig.scope.get(isAdultModeProvider).set(adult);
        QCOMPARE(practice->flipButton()->text(), flip);
    }

    // Position reports move the seek bar and redraw nothing else.
    void positionReportsReachOnlyTheSeekBar()
    {
        BarRig rig;
        rig.open();
        rig.f.media->reportPlaying(true);
        // Counted after playback has started, because the switch of the play icon is a redraw of
        // its own.
        const int before = rig.bar->rebuildCount();
        // The last report is 100 * 250 = 25'000 ms, which the seek bar must show as 00:25.
        for (int i = 1; i <= 100; ++i)
            rig.f.media->reportPosition(i * 250);
        QCOMPARE(rig.bar->rebuildCount(), before);
        QCOMPARE(rig.bar->seekBar()->timeLabel(), QStringLiteral("00:25 / 01:00"));
        // Speed is part of what the bar shows, so this change must redraw it, and only once. It
        // also proves that the counter works.
        rig.f.controller->setSpeed(1.5);
        QCOMPARE(rig.bar->rebuildCount(), before + 1);
    }

    // The seek bar drags seek the controller; the recording strip shows only while
    // the camera panel is open and a video is loaded, and a clip plays from its start.
    void seekAndRecordingStrip()
    {
        BarRig rig;
        ControlsBarFlags flags;
        flags.showRecordingStrip = true;
        rig.bar->setFlags(flags);
        rig.resizeTo(800);
        QCOMPARE(rig.bar->seekBar()->y(), 0); // no video yet: no strip
        rig.open();
        QCOMPARE(rig.bar->seekBar()->y(), 0); // no clips: no room taken
        RecordingChunkBalloons *strip = rig.bar->recordingStrip();
        const int height = rig.bar->heightForWidth(800);
        // One clip at 12 s in a video of 60 s. From here on the strip has something to show and
        // pushes the seek bar down by its own height.
        strip->setClips({ClipMark{12'000, 3000, {}}}, 60'000);
        QVERIFY(strip->isVisible());
        QCOMPARE(rig.bar->seekBar()->y(), strip->sizeHint().height());
        QCOMPARE(rig.bar->heightForWidth(800), height + strip->sizeHint().height());
        // The bar now asks for more height, and nothing but the rig gives it that.
        rig.resizeTo(800);
        rig.f.media->calls.clear();
        QTest::mouseClick(strip, Qt::LeftButton, {}, strip->balloonRect(0).center().toPoint());
        // The full log is compared, so the seek has to come before play and nothing else may be
        // sent.
        QCOMPARE(rig.f.media->calls, (QStringList{"seek 12000", "play"}));

        rig.f.media->calls.clear();
        AbRepeatSeekBar *seek = rig.bar->seekBar();
        const int mid = qRound((seek->trackLeft() + seek->trackRight()) / 2);
        QTest::mousePress(seek, Qt::LeftButton, {}, QPoint(mid, 16));
        QTest::mouseRelease(seek, Qt::LeftButton, {}, QPoint(mid, 16));
        const QStringList seeks = rig.f.media->calls.filter(QStringLiteral("seek"));
        // Press and release at the same point must add up to one seek, not two.
        QCOMPARE(seeks.size(), 1);
        // mid(5) cuts off "seek " and leaves the number. The middle of 60 s is 30'000. On a track
        // under 800 points wide one point is worth more than 75 ms, hence the tolerance of 200.
        QVERIFY2(qAbs(seeks.first().mid(5).toLongLong() - 30'000) < 200, qPrintable(seeks.first()));

        // Turning the flag off must hide the strip although it still has a clip, and give its room
        // back to the seek bar.
        flags.showRecordingStrip = false;
        rig.bar->setFlags(flags);
        QVERIFY(!strip->isVisible());
        QCOMPARE(rig.bar->seekBar()->y(), 0);
    }

    // The minimal bar: the seek bar and the dense playback row, following the state.
    void minimalBar()
    {
        BarRig rig;
        // A second bar on the rig's controller and scope. Declared after the rig, it is destroyed
        // while the controller still exists.
        MinimalControlsBar minimal(controlsBarDeps(rig.scope), *rig.f.controller);
        minimal.resize(800, minimal.heightForWidth(800));
        minimal.show();
        // Opened only after the bar was built, so the bar has to pick up the video from state
        // changes.
        rig.open();
        rig.f.media->reportPlaying(true);
        QCOMPARE(minimal.playbackRow()->playButton()->palvoIcon(), PalvoIcon::pause);
        QCOMPARE(minimal.playbackRow()->playButton()->bounce()->width(), 58);
        QCOMPARE(minimal.playbackRow()->y(), 32 + 4);
        const int before = minimal.rebuildCount();
        // As with the full bar, a position report may move the seek bar but must not redraw the
        // rest.
        rig.f.media->reportPosition(5000);
        QCOMPARE(minimal.rebuildCount(), before);
        QCOMPARE(minimal.seekBar()->timeLabel(), QStringLiteral("00:05 / 01:00"));
        // The media is playing at this point, so the click must send a pause to the engine.
        QTest::mouseClick(minimal.playbackRow()->playButton(), Qt::LeftButton);
        QVERIFY(rig.f.media->calls.contains(QStringLiteral("pause")));
    }
};

QTEST_MAIN(TstControlsBar)
#include "tst_controls_bar.moc"
