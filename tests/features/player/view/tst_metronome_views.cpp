// The metronome button, beat display, dialog and tap-sync sheet over a real
// controller with the fake engine and the click library as a call log.
#include "../../../core/db/db_test_support.h"
#include "../player_fakes.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/widgets/modal_barrier.h"
#include "core/widgets/sheet.h"
#include "core/widgets/repeat_icon_button.h"
#include "core/widgets/toggles.h"
#include "features/player/view/metronome_dialog.h"
#include "features/player/view/metronome_fab.h"
#include "features/player/view/metronome_visualizer.h"
#include "features/player/view/tap_sync_sheet.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"
#include "test_clips.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

// Drives the metronome's widgets through a real player controller and checks what they show and
// what they change. Each rig opens one local video on a fake media player, then a test either
// calls the controller and reads the widget, or clicks the widget and reads the controller's
// state. Media positions, timers and the click engine are fakes steered by hand, so a tap falls on
// an exact millisecond and the tempo learned from it can be compared exactly. Checks that depend
// on layout, deferred deletion or a database write use the QTRY forms, which keep the event loop
// running until the value arrives.
Q_DECLARE_METATYPE(MetronomeVisualMode)

namespace {

// Members are destroyed in reverse order, so the order here is a rule: localeStore must precede
// the locale built on it, and window comes last so that it goes first, taking any dialog or sheet
// still open with it while the controller, mode and locale they use are alive.
struct MetronomeRig
{
    PlayerFixture f;
    MemoryAppLocaleStore localeStore{QStringLiteral("en")};
    LocaleController locale{localeStore};
    MetronomeVisualModeState mode;
    QWidget window;

    // Gives false when the window never gets exposed or the session ended up without a video. The
    // clip must be added before loadSession, which asks for it by its id 1, and the open has to be
    // finished by hand because the media player is a fake.
    bool start()
    {
        f.addLocal(1, TestClips::practice6s());
        f.make().loadSession(std::nullopt, 1);
        f.media->finishOpen();
        // 200 000 ms is 3 min 20 s, the "3:20" that the guide test reads from the clock.
        f.media->reportDuration(200'000);
        f.audio.initialize();
        // Blocks until the stored "en" is in force, since many tests compare English texts word
        // for word.
        locale.restore().waitForFinished();
        installLocalizations(&window, &locale);
        window.resize(900, 700);
        window.show();
        return QTest::qWaitForWindowExposed(&window) && f.state().video.has_value();
    }
    PlayerController &c() { return *f.controller; }
    // Without settings there is no repository to store the look in, and without tapSync the
    // callback is empty. The result is null if the barrier holds some other widget, as
    // qobject_cast checks the type.
    MetronomeSettingsDialog *openDialog(MetronomeAudio *audio, SettingsRepository *settings = nullptr,
                                        std::function<void()> tapSync = {})
    {
        // Filled by position, so a change in the order of the struct's fields must be repeated
        // here.
        MetronomeDialogDeps d{&c(), audio, &mode, settings, std::move(tapSync)};
        ModalBarrier *barrier = MetronomeSettingsDialog::show(&window, std::move(d));
        return qobject_cast<MetronomeSettingsDialog *>(barrier->content());
    }
    // The sheet counts as started only once its posted work has run, and the fake timers run that
    // only when told to. Tests that tap go through here for that reason.
    MetronomeTapSyncSheet *openSheet()
    {
        ModalBarrier *barrier = MetronomeTapSyncSheet::show(&window, c(), f.timers);
        auto *sheet = qobject_cast<MetronomeTapSyncSheet *>(barrier->content());
        f.timers.runPosted(); // after the sheet's first frame
        return sheet;
    }
    // The position is reported before the press because a tap is timed by the player's position,
    // not by the clock on the wall. There is no release: taps count on the press.
    void tapAt(MetronomeTapSyncSheet *sheet, qint64 ms)
    {
        f.media->reportPosition(ms);
        QTest::mousePress(sheet->pad(), Qt::LeftButton);
    }
};

} // namespace

class TestMetronomeViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theButtonShowsTheMetronome()
    {
        MetronomeRig rig;
        QVERIFY(rig.start());
        MetronomeFab fab(rig.c(), &rig.window);
        QVERIFY(!fab.isLit());
        QCOMPARE(fab.shownBpm(), std::nullopt);
        QCOMPARE(fab.swingTarget(), 0.0);
        QVERIFY(!fab.isPulsing());

        rig.c().setMetronomeEnabled(true);
        QVERIFY(fab.isLit());
        QCOMPARE(fab.shownBpm(), std::optional<int>(120));
        QVERIFY(fab.isPulsing());
        // The first swing may go to either side, so only its size is checked.
        const double first = fab.swingTarget();
        QVERIFY(std::abs(first) == 1.0);
        // Only the fields it shows rebuild it.
        const int builds = fab.rebuildCount();
        rig.f.media->reportPosition(1234);
        QCOMPARE(fab.rebuildCount(), builds);
        rig.c().setMetronomeBpm(90);
        QCOMPARE(fab.shownBpm(), std::optional<int>(90));

        QSignalSpy asked(&fab, &MetronomeFab::dialogRequested);
        // A child made after its parent was shown stays hidden until show(), and it needs a real
        // size for the click to land on its face.
        fab.resize(MetronomeFab::kSize, MetronomeFab::kSize);
        fab.show();
        QTest::mouseClick(fab.face(), Qt::LeftButton);
        QCOMPARE(asked.size(), 1);
    }

    void theBeatDisplayFollowsTheLook_data()
    {
        // A custom enum can be a test column only because it is declared as a metatype at the top.
        QTest::addColumn<MetronomeVisualMode>("look");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("shown");
        QTest::newRow("pendulum") << MetronomeVisualMode::analog << true << true;
        QTest::newRow("dot") << MetronomeVisualMode::digital << true << true;
        QTest::newRow("hidden while running") << MetronomeVisualMode::hidden << true << false;
        QTest::newRow("pendulum, metronome off") << MetronomeVisualMode::analog << false << false;
    }
    void theBeatDisplayFollowsTheLook()
    {
        QFETCH(MetronomeVisualMode, look);
        QFETCH(bool, running);
        MetronomeRig rig;
        QVERIFY(rig.start());
        rig.mode.set(look);
        MetronomeVisualizer beat(rig.c(), rig.mode, &rig.window);
        QVERIFY(beat.testAttribute(Qt::WA_TransparentForMouseEvents));
        // Switched on after the display was built, so the display has to follow the controller and
        // not just read it once.
        rig.c().setMetronomeEnabled(running);
        QFETCH(bool, shown);
        QCOMPARE(beat.shown().has_value(), shown);
        // Guards the dereference below: in the hidden rows the optional is empty.
        if (shown)
            QCOMPARE(*beat.shown(), look);
    }

    void theModeButtonCyclesAndStoresEachPress()
    {
        MetronomeRig rig;
        QVERIFY(rig.start());
        DbFixture dbf;
        QVERIFY(dbf.open());
        SettingsRepository settings(*dbf.db, dbf.preferences);
        rig.mode.set(MetronomeVisualMode::digital);
        MetronomeSettingsDialog *dialog = rig.openDialog(&rig.f.audio, &settings);
        QVERIFY(dialog);
        // Starting from digital, three presses go through the whole cycle and end where they
        // began.
        const QStringList stored{"hidden", "analog", "digital"};
        for (const QString &want : stored) {
            QTest::mouseClick(dialog->modeButton(), Qt::LeftButton);
            // The write may land after the click returns, so the file is read again until the
            // value matches, through a separate raw connection that sees only what was really
            // stored.
            QTRY_COMPARE(RawDb(dbf.path(), 5000).text(QStringLiteral("SELECT value FROM app_settings WHERE key = "
                                                                     "'metronome_visual_mode'")),
                         want);
        }
        QCOMPARE(rig.mode.value(), MetronomeVisualMode::digital);
        QCOMPARE(dialog->modeButton()->toolTip(), QStringLiteral("Blinking (digital)"));
    }

    void theDialogDrivesTheController()
    {
        MetronomeRig rig;
        QVERIFY(rig.start());
        MetronomeSettingsDialog *dialog = rig.openDialog(&rig.f.audio);
        // isHidden() reads the widget's own flag, whatever the state of its parents, so it tells
        // whether the dialog itself hid the warning.
        QVERIFY(dialog->warning()->isHidden());
        // The tap-sync sentence whole, wrapped inside its button.
        QLabel *tapText = dialog->tapSyncText();
        QCOMPARE(tapText->text(), l10n(dialog).ux5());
        // heightForWidth gives the height the wrapped text needs at the label's present width; a
        // lower label would cut off lines. The layout may settle only after some events, hence the
        // retry.
        QTRY_VERIFY(tapText->height() >= tapText->heightForWidth(tapText->width()));
        QVERIFY(dialog->tapSyncButton()->rect().contains(tapText->geometry()));
        QVERIFY(!dialog->slider()->isEnabled());
        QVERIFY(!dialog->plusButton()->isEnabled());
        QCOMPARE(dialog->panelTitle()->text(), QStringLiteral("Stop"));

        // A tap on the panel beside its switch turns it on.
        QTest::mouseClick(dialog->onOffPanel(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(rig.f.state().metronomeEnabled);
        QVERIFY(dialog->slider()->isEnabled());
        QCOMPARE(dialog->panelTitle()->text(), QStringLiteral("Play"));
        // The switch lies on a panel that toggles too. If one click reached both, the two changes
        // would cancel out and the metronome would still be on.
        QTest::mouseClick(dialog->onOffSwitch(), Qt::LeftButton);
        QVERIFY(!rig.f.state().metronomeEnabled);
        // Plus, minus and slider are disabled while the metronome is off, so it has to be on again
        // for the clicks below.
        rig.c().setMetronomeEnabled(true);

        // At 240 the plus still asks, and the controller keeps 240.
        rig.c().setMetronomeBpm(240);
        QTest::mouseClick(dialog->plusButton(), Qt::LeftButton);
        QCOMPARE(rig.f.state().metronomeBpm, 240);
        // Also shows that no 241 was kept anywhere: from there one step down would give 240, not
        // 239.
        QTest::mouseClick(dialog->minusButton(), Qt::LeftButton);
        QCOMPARE(rig.f.state().metronomeBpm, 239);
        QCOMPARE(dialog->bpmText()->text(), QStringLiteral("239"));

        // The offset row shows after a tap sync stored one, and goes after Reset.
        QVERIFY(dialog->offsetRow()->isHidden());
        // 1234 ms is 1.234 s, shown with two decimals as 1.23. An offset of 0 means there is none,
        // and hides the row.
        rig.c().setMetronomeOffsetMs(1234);
        QVERIFY(!dialog->offsetRow()->isHidden());
        QCOMPARE(dialog->offsetText()->text(), QStringLiteral("Beat starts at 1.23 sec"));
        QTest::mouseClick(dialog->resetButton(), Qt::LeftButton);
        QCOMPARE(rig.f.state().metronomeOffsetMs, 0);
        QVERIFY(dialog->offsetRow()->isHidden());
    }

    void withoutTheEngineTheDialogWarns()
    {
        MetronomeRig rig;
        QVERIFY(rig.start());
        // A loader that gives null bindings stands for a machine without the native library.
        MetronomeAudio missing([]() -> const TonmillBindings * { return nullptr; });
        missing.initialize();
        MetronomeSettingsDialog *dialog = rig.openDialog(&missing);
        QVERIFY(!dialog->warning()->isHidden());
        QVERIFY(dialog->warning()->text().contains(QStringLiteral("native library not found")));
    }

    // The warning follows the engine at every rebuild: a retry that made it ready
    // hides it, a later failure shows it again.
    void theWarningFollowsTheEngine()
    {
        MetronomeRig rig;
        QVERIFY(rig.start());
        // The loader reads this flag by reference at each call, so flipping it later makes the
        // library appear. It is declared before the engine in order to outlive it.
        bool found = false;
        MetronomeAudio engine([&found]() -> const TonmillBindings * { return found ? ClickLog::bindings() : nullptr; });
        engine.initialize();
        MetronomeSettingsDialog *dialog = rig.openDialog(&engine);
        QVERIFY(!dialog->warning()->isHidden());
        found = true;
        engine.preview(MetronomeSound::woodBlock); // the retry
        // The new tempo matters only because it makes the dialog rebuild, which is when the
        // warning is looked at again.
        rig.c().setMetronomeBpm(100);
        QVERIFY(dialog->warning()->isHidden());
        engine.dispose();
        // A value other than 100, so that there is again a change to rebuild for.
        rig.c().setMetronomeBpm(101);
        QVERIFY(!dialog->warning()->isHidden());
    }

    void theTapSyncButtonClosesTheDialogThenOpensTheSheet()
    {
        MetronomeRig rig;
        QVERIFY(rig.start());
        bool dialogGoneFirst = false;
        // Declared apart from its assignment because the callback passed to openDialog already
        // refers to it. As a QPointer it turns null on deletion, so the callback accepts a dialog
        // that is deleted or merely hidden.
        QPointer<MetronomeSettingsDialog> dialog;
        dialog = rig.openDialog(&rig.f.audio, nullptr, [&] { dialogGoneFirst = !dialog || !dialog->isVisible(); });
        // Fetched before the click, while the dialog is sure to exist.
        QPointer<QWidget> barrier = dialog->parentWidget();
        QTest::mouseClick(dialog->tapSyncButton(), Qt::LeftButton);
        QTRY_VERIFY(dialogGoneFirst);
        QTRY_VERIFY(!barrier);
    }

    void tapsCountOnPressAndConfirmLearnsTheTempo()
    {
        MetronomeRig rig;
        QVERIFY(rig.start());
        MetronomeTapSyncSheet *sheet = rig.openSheet();
        QVERIFY(sheet->started());
        QCOMPARE(sheet->padText()->text(), QStringLiteral("Tap!  (0)"));
        for (qint64 ms : {1000, 1500, 2000}) {
            rig.tapAt(sheet, ms); // a press, without a release
        }
        QCOMPARE(sheet->tapCount(), 3);
        QVERIFY(sheet->confirmButton()->isHidden());
        // The fourth tap brings up the confirm button; three are too few. Taps 500 ms apart give
        // 60 000 / 500 = 120 BPM, and the first one, at 1000 ms, becomes the offset.
        rig.tapAt(sheet, 2500);
        QVERIFY(!sheet->confirmButton()->isHidden());
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QVERIFY(sheet->result());
        QCOMPARE(sheet->resultBpm()->text(), QStringLiteral("120 BPM"));
        QCOMPARE(sheet->resultOffset()->text(), QStringLiteral("Starts at 1.00 sec"));
        QCOMPARE(rig.f.state().metronomeBpm, 120);
        QCOMPARE(rig.f.state().metronomeOffsetMs, 1000);

        // Once more: from the start, no taps; the learned tempo stays meanwhile.
        rig.f.media->calls.clear();
        // The call log was just emptied, so the "seek 0" found below can only come from this press
        // onwards.
        QTest::mouseClick(sheet->againButton(), Qt::LeftButton);
        QVERIFY(!sheet->result());
        QCOMPARE(sheet->tapCount(), 0);
        QVERIFY(rig.c().tapSyncRecord().isEmpty());
        QVERIFY(rig.f.media->calls.contains(QStringLiteral("seek 0")));
        QCOMPARE(rig.f.state().metronomeBpm, 120);
    }

    void learnedTempoIsHeldTo40To240_data()
    {
        QTest::addColumn<qint64>("intervalMs");
        QTest::addColumn<QString>("shown");
        // Unlimited, 100 ms would be 600 BPM and 2000 ms would be 30 BPM; the limits turn them
        // into 240 and 40.
        QTest::newRow("100 ms apart") << qint64(100) << "240 BPM";
        QTest::newRow("2 s apart") << qint64(2000) << "40 BPM";
    }
    void learnedTempoIsHeldTo40To240()
    {
        QFETCH(qint64, intervalMs);
        MetronomeRig rig;
        QVERIFY(rig.start());
        MetronomeTapSyncSheet *sheet = rig.openSheet();
        // Four taps, the number at which confirming becomes possible.
        for (int i = 0; i < 4; ++i)
            rig.tapAt(sheet, 500 + i * intervalMs);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTEST(sheet->resultBpm()->text(), "shown");
    }

    void theGuideShowsTwelveDotsAndTheTime()
    {
        MetronomeRig rig;
        QVERIFY(rig.start());
        MetronomeTapSyncSheet *sheet = rig.openSheet();
        // One tap more than there are dots, so the thirteenth shows up as "+1".
        for (int i = 0; i < 13; ++i)
            rig.tapAt(sheet, 1000 + i * 500);
        QCOMPARE(sheet->dotCount(), 12);
        QVERIFY(sheet->dotsText()->text().endsWith(QStringLiteral("  +1")));
        rig.f.media->reportPosition(75'000);
        QCOMPARE(sheet->clockText()->text(), QStringLiteral("1:15 / 3:20"));
    }

    void tapStripHoldsMarksInsideIt_data()
    {
        QTest::addColumn<qint64>("tap");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<double>("left");
        // On a strip 400 wide, 50 of 100 falls at 200, and the left edge lies 6 before that, at
        // 194. The end gives 400 - 6 = 394, and later taps are held there. A duration of 0 must
        // also give that place rather than divide by zero.
        QTest::newRow("middle") << qint64(50) << qint64(100) << 194.0;
        QTest::newRow("at the end") << qint64(100) << qint64(100) << 394.0;
        QTest::newRow("past the end") << qint64(500) << qint64(100) << 394.0;
        QTest::newRow("no duration yet") << qint64(500) << qint64(0) << 394.0;
    }
    void tapStripHoldsMarksInsideIt()
    {
        QFETCH(qint64, tap);
        QFETCH(qint64, duration);
        QTEST(TapStrip::markerLeft(tap, duration, 400), "left");
    }

    // The close button, Escape and closing the window all discard the taps.
    void theTapSyncSheetSlidesUpOverTheWholeWindowAndNoPressBesideItClosesIt()
    {
        MetronomeRig rig;
        QVERIFY(rig.start());
        // Calls show() directly because this test needs the barrier itself, which openSheet() does
        // not hand out.
        ModalBarrier *shown = MetronomeTapSyncSheet::show(&rig.window, rig.c(), rig.f.timers);
        auto *barrier = qobject_cast<SheetBarrier *>(shown);
        QVERIFY(barrier);
        QCOMPARE(barrier->placement(), SheetBarrier::Placement::fullScreen);
        QPointer<QWidget> sheet = barrier->content();
        // Pausing the slide and setting its time by hand holds the sheet a quarter of the way
        // through, however fast the machine is.
        barrier->slide()->pause();
        barrier->slide()->setCurrentTime(SheetBarrier::kSlideMs / 4);
        QVERIFY(sheet->y() > 0);
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(10, 5)); // above the rising sheet
        QTest::keyClick(barrier, Qt::Key_Escape);
        QVERIFY(sheet);
        barrier->slide()->setCurrentTime(SheetBarrier::kSlideMs);
        QCOMPARE(sheet->geometry(), rig.window.rect());
    }

    void leavingWithoutConfirmingKeepsTheEarlierTempo_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("close button") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("window closed") << 2;
    }
    void leavingWithoutConfirmingKeepsTheEarlierTempo()
    {
        QFETCH(int, how);
        MetronomeRig rig;
        QVERIFY(rig.start());
        // Taps 400 ms apart from 1000 ms would teach 150 BPM and an offset of 1000, so neither can
        // be mistaken for the 100 and 300 set here.
        rig.c().setMetronomeBpm(100);
        rig.c().setMetronomeOffsetMs(300);
        QPointer<MetronomeTapSyncSheet> sheet = rig.openSheet();
        for (int i = 0; i < 4; ++i)
            rig.tapAt(sheet, 1000 + i * 400);
        if (how == 0)
            QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        else if (how == 1)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            rig.window.close();
        // The sheet must really be deleted, not just hidden, and in the last row too, where the
        // window is closed but lives on in the rig.
        QTRY_VERIFY(!sheet);
        QCOMPARE(rig.f.state().metronomeBpm, 100);
        QCOMPARE(rig.f.state().metronomeOffsetMs, 300);
        QVERIFY(rig.c().tapSyncRecord().isEmpty());
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestMetronomeViews)
#include "tst_metronome_views.moc"
