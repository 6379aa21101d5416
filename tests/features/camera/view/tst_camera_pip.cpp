/*
 * Drives the camera panel with a scripted recorder, main player and clip player, and checks its
 * picture, buttons, texts and mode sheet. Each test builds its own PipWorld, which returns once
 * the camera is ready. A test then stores a clip, waits for it to reach the family's list and
 * moves the main video's position. The panel answers by staying on the live picture or by asking
 * the world's factory for a replay player, whose calls are then read back. Tests that record set
 * the countdown to 0 before they start.
 */
#include "../camera_rig.h"

#include "features/camera/view/camera_pip.h"
#include "features/camera/view/record_mode_button.h"
#include "features/settings/model/settings_state.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/icons/icon_views.h"
#include "core/motion/pulse.h"
#include "core/widgets/sheet.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

// QTest keeps table columns in QVariants, so an enum used in addColumn and QFETCH has to be a
// declared metatype.
Q_DECLARE_METATYPE(PalvoIcon)
Q_DECLARE_METATYPE(RecordMode)

namespace {

// A clip player that reports what it was asked and is told where it is.
class ClipEngine : public FakeMediaPlayer
{
public:
    // Reports the new state at once, since no real engine is there to do it. Without the report
    // the panel would go on seeing a paused replay.
    void play() override
    {
        FakeMediaPlayer::play();
        reportPlaying(true);
    }
    void pause() override
    {
        FakeMediaPlayer::pause();
        reportPlaying(false);
    }
};

// The panel is declared last, so it is destroyed first, while the window and the services it was
// given still exist. That order also keeps the window from deleting its child before the
// unique_ptr does.
struct PipWorld
{
    CameraRig r;
    RecordingChunksFamily family{*r.dbf.db};
    BoolState mirror{true};
    MemoryAppLocaleStore store{"en"};
    LocaleController locale{store};
    QWidget window;
    // Not owned: the engine belongs to the ClipPlayer handed to the panel. Null until the first
    // replay, and valid only as long as the panel keeps that player.
    ClipEngine *clip = nullptr;
    QList<bool> mirrored; // each setMirrored
    // Factory calls so far. Zero proves that no replay was even prepared, which a look at the
    // picture could not show.
    int clipPlayers = 0;
    std::unique_ptr<CameraPip> pip;

    PipWorld()
    {
        // The stored locale has to be loaded before the panel is built, because the tests compare
        // its English texts.
        locale.restore().waitForFinished();
        installLocalizations(&window, &locale);
        window.resize(800, 600);
        window.show();
        pip = std::make_unique<CameraPip>(
            CameraPip::Services{r.recorder(), r.rig.mode, family, mirror, *r.player,
                                [this](QWidget *parent) {
                                    ++clipPlayers;
                                    auto engine = std::make_unique<ClipEngine>();
                                    // Taken before the move below, after which the unique_ptr
                                    // would be null.
                                    clip = engine.get();
                                    ClipPlayer made;
                                    made.player = std::move(engine);
                                    made.view = new QWidget(parent);
                                    made.setMirrored = [this](bool on) { mirrored << on; };
                                    return made;
                                }},
            &window);
        pip->setGeometry(0, 0, 480, 270);
        pip->show();
        // The panel opens the camera after its first frame.
        QTRY_COMPARE(r.recorder().state().status, CameraStatus::ready);
    }
    // Times are in milliseconds of the main video: a start of 10000 and a duration of 5000 cover
    // 10000 to 15000. A finished write does not mean the list has been refreshed, so callers still
    // wait for chunks() to fill. A failed QVERIFY here leaves this helper, not the calling test.
    void addClip(qint64 start, qint64 duration, const QString &path = "/r/rec_1.mp4")
    {
        QFuture<void> f = family.of(1).addChunk(start, duration, path, "video");
        QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, 10000));
    }
    // Moves the main video. The replay has a position of its own, reported through clip.
    void at(qint64 ms) { r.media->reportPosition(ms); }
    QImage live() { return pip->liveView()->grab().toImage(); }
};

// Neighbouring channels may differ by at most 11, so (100, 110, 120) counts as grey. Black passes
// too, so a caller that wants a picture has to check brightness as well.
bool grey(QRgb c) { return qAbs(qRed(c) - qGreen(c)) < 12 && qAbs(qGreen(c) - qBlue(c)) < 12; }

} // namespace

class TstCameraPip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theLivePictureIsGreyInStandbyColouredWhileRecordingAndNeverMirrored()
    {
        PipWorld w;
        QVERIFY(w.pip->isStandby());
        QImage shot = w.live();
        // One point in each half of the picture, in pixels of the grabbed image, so they hold at
        // any screen scale. A mirrored picture would swap their colours.
        const QPoint left(shot.width() / 4, shot.height() / 3), right(shot.width() * 3 / 4, shot.height() / 3);
        QVERIFY(grey(shot.pixel(left)));
        QVERIFY(grey(shot.pixel(right)));
        QVERIFY(qRed(shot.pixel(left)) > 20); // a picture, not black

        // With no countdown the recorder is already recording when startRecording settles.
        w.r.setting("recording_countdown_seconds", "0");
        w.r.settle(w.r.recorder().startRecording());
        QCOMPARE(w.r.recorder().state().status, CameraStatus::recording);
        QVERIFY(!w.pip->isStandby());
        shot = w.live();
        QVERIFY(qRed(shot.pixel(left)) > 150 && qBlue(shot.pixel(left)) < 80);  // red stays left
        QVERIFY(qBlue(shot.pixel(right)) > 150 && qRed(shot.pixel(right)) < 80); // blue stays right
        QVERIFY(!w.pip->recBadge()->isHidden());
    }

    void theReplayFollowsTheVideoIntoAndOutOfClips()
    {
        PipWorld w;
        w.addClip(10000, 5000);
        QTRY_VERIFY(!w.family.of(1).chunks().isEmpty());
        QVERIFY(w.pip->isLive());
        QCOMPARE(w.clipPlayers, 0);

        w.at(12000); // into the clip
        QVERIFY(!w.pip->isLive());
        // The player is made on entering a clip, not when the clip is added.
        QCOMPARE(w.clipPlayers, 1);
        QVERIFY(w.clip->opens().first().startsWith("open /r/rec_1.mp4"));
        // The place in the clip is the video's position minus the clip's start: 12000 - 10000 =
        // 2000.
        QVERIFY(w.clip->calls.contains("seek 2000"));
        QCOMPARE(w.mirrored.last(), true);

        w.at(20000); // out of every clip: back to the grey live picture
        QVERIFY(w.pip->isLive() && w.pip->isStandby());
        // The main video was never played here, so the replay may not have been started at all.
        // What must not happen is a replay left playing after the clip.
        QVERIFY(w.clip->calls.last() == "pause" || !w.clip->calls.contains("play"));
    }

    void aReplayOffByMoreThan300msIsPutBackInStep_data()
    {
        QTest::addColumn<qint64>("clipAt");
        QTest::addColumn<bool>("seeks");
        // The clip should be at 2000 when the video is at 12000. At 1700 it is 300 ms behind and
        // is left alone, at 1699 it is 301 ms behind and is moved. The same limit holds ahead, at
        // 2300 and 2301.
        QTest::newRow("exactly 300 ms") << qint64(1700) << false;
        QTest::newRow("301 ms") << qint64(1699) << true;
        QTest::newRow("300 ms ahead") << qint64(2300) << false;
        QTest::newRow("301 ms ahead") << qint64(2301) << true;
    }
    void aReplayOffByMoreThan300msIsPutBackInStep()
    {
        QFETCH(qint64, clipAt);
        QFETCH(bool, seeks);
        PipWorld w;
        w.addClip(10000, 5000);
        QTRY_VERIFY(!w.family.of(1).chunks().isEmpty());
        // Enters the clip first, so that a player exists whose position can be set.
        w.at(11000);
        QVERIFY(w.clip);
        w.clip->reportPosition(clipAt);
        // Drops what entering the clip caused, so the check below sees just the answer to the move
        // to 12000.
        w.clip->calls.clear();
        w.at(12000); // the clip should be at 2000
        QCOMPARE(w.clip->calls.contains("seek 2000"), seeks);
    }

    void whileRecordingNoReplayRuns()
    {
        PipWorld w;
        w.addClip(10000, 5000);
        QTRY_VERIFY(!w.family.of(1).chunks().isEmpty());
        w.r.setting("recording_countdown_seconds", "0");
        w.at(5000);
        w.r.settle(w.r.recorder().startRecording());
        // The same position inside the clip opens a replay when nothing is being recorded.
        w.at(12000);
        QVERIFY(w.pip->isLive());
        QCOMPARE(w.clipPlayers, 0);
    }

    void theButtonsFollowPlayAndPauseInsideAClip()
    {
        PipWorld w;
        w.addClip(10000, 5000, QString()); // a row from another device: no file
        QTRY_VERIFY(!w.family.of(1).chunks().isEmpty());
        w.at(11000);
        QVERIFY(!w.pip->isLive());
        QVERIFY(w.clip->opens().isEmpty()); // nothing to open: the replay stays black
        struct Shown
        {
            bool record, mode, remove;
        };
        // Reads the buttons afresh at each call. isHidden tells whether the button itself was
        // hidden, whatever the state of its parents.
        auto shown = [&] {
            return Shown{!w.pip->recordButton()->isHidden(), !w.pip->modeButton()->isHidden(),
                         !w.pip->deleteButton()->isHidden()};
        };
        QVERIFY(shown().record && shown().mode && shown().remove); // paused inside the clip
        w.r.player->play();
        QVERIFY(!shown().record && !shown().mode && !shown().remove); // replaying: the top bar only
        QVERIFY(!w.pip->closeButton()->isHidden());
    }

    void deletingAsksAndOnlyDeleteRemovesTheClip_data()
    {
        QTest::addColumn<QString>("answer"); // "cancel", "escape", "delete"
        QTest::addColumn<bool>("kept");
        QTest::newRow("cancel") << "cancel" << true;
        QTest::newRow("dismissed") << "escape" << true;
        QTest::newRow("delete") << "delete" << false;
    }
    void deletingAsksAndOnlyDeleteRemovesTheClip()
    {
        QFETCH(QString, answer);
        QFETCH(bool, kept);
        PipWorld w;
        w.addClip(10000, 2600);
        QTRY_VERIFY(!w.family.of(1).chunks().isEmpty());
        w.at(11000);
        w.pip->deleteButton()->click();
        QMessageBox *question = w.pip->deleteQuestion();
        QVERIFY(question);
        QCOMPARE(question->windowTitle(), QStringLiteral("Delete this recording?"));
        // 2600 ms is rounded to the nearest second; cutting it off would give 2.
        QVERIFY(question->text().contains("(3 sec)"));
        // reject() closes the question without pressing a button, which has to count as keeping
        // the clip.
        if (answer == "escape")
            question->reject();
        else
            for (QAbstractButton *b : question->buttons())
                if (b->text() == (answer == "cancel" ? "Cancel" : "Delete"))
                    b->click();
        if (kept) {
            QVERIFY(w.pip->currentClip().has_value());
            QCOMPARE(w.family.of(1).chunks().size(), 1);
        } else {
            // The row is deleted through the database, so the list empties some time after the
            // click.
            QTRY_VERIFY(w.family.of(1).chunks().isEmpty());
            QVERIFY(w.pip->isLive());
        }
    }

    void theTopBarShowsThePictureModesIconBesideCamera_data()
    {
        QTest::addColumn<RecordMode>("mode");
        QTest::addColumn<PalvoIcon>("icon");
        QTest::newRow("camera only") << RecordMode::videoOnly << PalvoIcon::camera;
        QTest::newRow("camera and sound") << RecordMode::videoWithAudio << PalvoIcon::movie;
    }
    void theTopBarShowsThePictureModesIconBesideCamera()
    {
        QFETCH(RecordMode, mode);
        QFETCH(PalvoIcon, icon);
        PipWorld w;
        w.r.rig.mode.set(mode);
        QCOMPARE(w.pip->modeIcon()->icon(), icon);
        QVERIFY(w.pip->modeIcon()->isVisibleTo(w.pip.get()));
        QCOMPARE(w.pip->titleLabel()->text(), QStringLiteral("Camera"));
        // The icon leads the label; neither covers the other.
        const QRect iconBox(w.pip->modeIcon()->mapTo(w.pip.get(), QPoint()), w.pip->modeIcon()->size());
        QVERIFY(iconBox.right() < w.pip->titleLabel()->geometry().left());
        QVERIFY(!w.pip->micPulse()->isVisibleTo(w.pip.get()));
    }

    void theSoundBarsMicrophonePulsesOnlyWhileRecording()
    {
        PipWorld w;
        w.r.setting("recording_countdown_seconds", "0");
        w.r.rig.mode.set(RecordMode::audioOnly);
        // Setting the mode changes the stored choice; the recorder is switched by this call of its
        // own.
        w.r.settle(w.r.recorder().applyRecordMode(RecordMode::audioOnly));
        AnimatedPulse *pulse = w.pip->micPulse();
        QVERIFY(pulse->isVisibleTo(w.pip.get()));
        QVERIFY(!w.pip->modeIcon()->isVisibleTo(w.pip.get()));
        QCOMPARE(w.pip->micIcon()->icon(), PalvoIcon::micOff);
        QVERIFY(!pulse->isPulsing());
        QCOMPARE(w.pip->titleLabel()->text(), QStringLiteral("Sound only"));

        w.r.settle(w.r.recorder().startRecording());
        QCOMPARE(w.r.recorder().state().status, CameraStatus::recording);
        QCOMPARE(w.pip->micIcon()->icon(), PalvoIcon::mic);
        QCOMPARE(w.pip->titleLabel()->text(), QStringLiteral("Recording sound"));
        QVERIFY(pulse->isPulsing());
        // Driven by hand: 900 ms up to 1.2 times, 900 ms back.
        QVariantAnimation *a = pulse->animation();
        QCOMPARE(a->duration(), 1800);
        // A running animation would move on between setCurrentTime and the reading of the scale.
        a->pause();
        // 450 ms is half of the way up, so 1.1, and 1350 ms half of the way back. At 1799 ms an
        // even fall leaves about 1.0002, well within the tolerance of 0.002.
        for (auto [ms, scale] : {std::pair{0, 1.0}, {450, 1.1}, {900, 1.2}, {1350, 1.1}, {1799, 1.0}}) {
            a->setCurrentTime(ms);
            QVERIFY2(qAbs(pulse->currentScale() - scale) < 0.002, qPrintable(QString::number(ms)));
        }
        // Leaves the pulse at its largest, so the last check fails if stopping does not reset the
        // scale.
        a->setCurrentTime(900);

        // Gives the take a length of one second on the test's clock before it is stopped.
        w.r.rig.clock.advanceMs(1000);
        w.r.settle(w.r.recorder().stopRecording());
        QCOMPARE(w.r.recorder().state().status, CameraStatus::ready);
        QCOMPARE(w.pip->micIcon()->icon(), PalvoIcon::micOff);
        QVERIFY(!pulse->isPulsing());
        QCOMPARE(pulse->currentScale(), 1.0); // back at rest, not frozen mid-pulse
    }

    void theModeSheetStoresAndAppliesOnlyANewMode()
    {
        PipWorld w;
        RecordModeButton *button = w.pip->modeButton();
        QCOMPARE(button->toolTip(), QStringLiteral("Camera only — How to record"));
        button->click();
        QVERIFY(button->sheet());
        // A bottom sheet of the window, sliding up to stand on its bottom edge.
        SheetBarrier *barrier = button->sheetBarrier();
        QCOMPARE(barrier->placement(), SheetBarrier::Placement::bottom);
        // Jumps to the end of the slide, since the sheet's place is final only there.
        barrier->slide()->setCurrentTime(SheetBarrier::kSlideMs);
        // QRect's bottom is the last row inside it, so 599 for a height of 600.
        QCOMPARE(button->sheet()->geometry().bottom(), w.window.height() - 1);
        QVERIFY(button->sheet()->choices()[0]->isChecked());
        button->sheet()->choices()[0]->click(); // the same mode
        QTRY_VERIFY(!button->sheet());
        // One camera was created at the start. Applying a mode creates another, so the count shows
        // whether a choice was applied.
        QCOMPARE(w.r.rig.camera.created.size(), 1);

        // Dismissed, by a press beside it or by Escape: nothing changes.
        button->click();
        // Near the top left corner, well away from the sheet at the bottom.
        QTest::mouseClick(button->sheetBarrier(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!button->sheet());
        button->click();
        QTest::keyClick(button->sheetBarrier(), Qt::Key_Escape);
        QTRY_VERIFY(!button->sheet());
        QCOMPARE(w.r.rig.mode.value(), RecordMode::videoOnly);
        QCOMPARE(w.r.rig.camera.created.size(), 1);

        button->click();
        button->sheet()->choices()[1]->click();
        QTRY_COMPARE(w.r.rig.camera.created.size(), 2);
        QCOMPARE(w.r.rig.mode.value(), RecordMode::videoWithAudio);
        QCOMPARE(w.r.rig.camera.created.last(), QStringLiteral("Integrated Webcam audio=1"));

        w.r.setting("recording_countdown_seconds", "0");
        // The new camera has to be ready before a take can start on it.
        QTRY_COMPARE(w.r.recorder().state().status, CameraStatus::ready);
        w.r.settle(w.r.recorder().startRecording());
        QVERIFY(!button->isEnabled()); // off while a take runs
    }
};

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(TstCameraPip)
#include "tst_camera_pip.moc"
