/*
 * Takes the recorder from opening a camera through countdown, take and save, and through the
 * failures on the way, checking its state, the listed clips and the files on disk. The usual path
 * is to store the settings, make the recorder ready with initialize() or applyRecordMode(), start,
 * advance the fake clock and stop, either directly or by pausing the player. Settings come before
 * the start that reads them. Waiting on a future is enough where the work ends with it; effects
 * that arrive later are polled.
 */
#include "../camera_rig.h"

#include "features/camera/camera_providers.h"
#include "shell/seams.h"
#include "shell/startup_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

class TstCameraRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theCountdownSettingSetsTheWait_data()
    {
        QTest::addColumn<QString>("stored"); // "<none>": absent
        QTest::addColumn<QList<int>>("shown");
        // Text that is no number counts as absent and gives the same five seconds; zero is a valid
        // value and means no countdown.
        QTest::newRow("absent") << "<none>" << QList<int>{5, 4, 3, 2, 1};
        QTest::newRow("zero starts at once") << "0" << QList<int>{};
        QTest::newRow("not a number") << "abc" << QList<int>{5, 4, 3, 2, 1};
        QTest::newRow("two") << "2" << QList<int>{2, 1};
    }
    void theCountdownSettingSetsTheWait()
    {
        QFETCH(QString, stored);
        QFETCH(QList<int>, shown);
        CameraRig r;
        if (stored != "<none>")
            r.setting("recording_countdown_seconds", stored);
        r.settle(r.recorder().initialize());
        QCOMPARE(r.recorder().state().status, CameraStatus::ready);
        QList<int> seen;
        connect(&r.recorder(), &CameraRecorderNotifier::changed, this, [&](const CameraRecorderState &s) {
            // The state can change for other reasons during one second, so a repeated number is
            // taken once and the list holds just the distinct steps.
            if (s.countdownRemaining && (seen.isEmpty() || seen.last() != *s.countdownRemaining))
                seen << *s.countdownRemaining;
        });
        // This finishes once the countdown is running, not when the take begins, which is why the
        // clock can be stepped afterwards.
        r.settle(r.recorder().startRecording());
        // With "2" the recorder is still ready at 2, and after one second still ready at 1; the
        // next second starts the take. With "0" the loop is skipped and the take must begin
        // without the clock moving.
        for (int i = 0; i < shown.size(); ++i) {
            QCOMPARE(r.recorder().state().status, CameraStatus::ready); // not yet
            r.rig.clock.advanceMs(1000);
        }
        QTRY_COMPARE(r.recorder().state().status, CameraStatus::recording);
        // The countdown goes from 1 straight to empty, so a 0 is never shown.
        QCOMPARE(seen, shown);
        QVERIFY(!r.recorder().state().countdownRemaining);
        QVERIFY(r.player->state().isPlaying); // the video plays during the take
    }

    void theCameraIsChosenByStoredNameThenFrontThenFirst_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<CameraDescription>>("cameras");
        QTest::addColumn<int>("chosen");
        const CameraDescription usb{"USB", CameraLensDirection::external};
        const CameraDescription front{"Face", CameraLensDirection::front};
        const CameraDescription back{"Rear", CameraLensDirection::back};
        QTest::newRow("stored name") << "Rear" << QList<CameraDescription>{usb, front, back} << 2;
        // A front camera sits at index 1, yet index 0 is expected: the front rule applies only
        // when no name is stored.
        QTest::newRow("stored name gone: first") << "Old" << QList<CameraDescription>{usb, front, back} << 0;
        QTest::newRow("nothing stored: first front") << "" << QList<CameraDescription>{usb, front, back} << 1;
        QTest::newRow("no front: first") << "" << QList<CameraDescription>{usb, back} << 0;
    }
    void theCameraIsChosenByStoredNameThenFrontThenFirst()
    {
        QFETCH(QString, stored);
        QFETCH(QList<CameraDescription>, cameras);
        QFETCH(int, chosen);
        CameraRig r(cameras);
        // An empty name stands for a key that was never written, not for a stored empty string.
        if (!stored.isEmpty())
            r.setting("selected_camera_name", stored);
        r.settle(r.recorder().initialize());
        QCOMPARE(r.recorder().state().selectedCameraIndex, chosen);
        // One entry means no other camera was opened on the way to the chosen one. The rig's
        // starting mode takes no sound, hence audio=0.
        QCOMPARE(r.rig.camera.created, QStringList{cameras[chosen].name + " audio=0"});
    }

    void selectingAndSwitchingCameras()
    {
        CameraRig r(QList<CameraDescription>{{"A", CameraLensDirection::front}, {"B", CameraLensDirection::back}});
        r.settle(r.recorder().initialize());
        // An unknown name changes neither the selection nor the stored setting, so a good choice
        // is not overwritten by a bad one.
        r.settle(r.recorder().selectCameraByName("Nope"));
        QCOMPARE(r.recorder().state().selectedCameraIndex, 0);
        QCOMPARE(await(r.dbf.db->getSetting("selected_camera_name")).value(), std::nullopt);
        r.settle(r.recorder().switchCamera());
        QCOMPARE(r.recorder().state().selectedCameraIndex, 1);
        QCOMPARE(r.recorder().state().status, CameraStatus::ready);
        // The name may reach the database after switchCamera() has finished, so it is polled.
        QTRY_COMPARE(await(r.dbf.db->getSetting("selected_camera_name")).value(), std::optional<QString>("B"));
        QCOMPARE(r.rig.camera.created, QStringList({"A audio=0", "B audio=0"}));

        // During a take the camera stays.
        r.setting("recording_countdown_seconds", "0");
        // With a zero countdown the take is already running when this finishes.
        r.settle(r.recorder().startRecording());
        QCOMPARE(r.recorder().state().status, CameraStatus::recording);
        r.settle(r.recorder().switchCamera());
        QCOMPARE(r.recorder().state().selectedCameraIndex, 1);
        // The count shows that no camera was opened and then dropped; the index alone would not
        // tell.
        QCOMPARE(r.rig.camera.created.size(), 2);
    }

    void noCameraAndFailuresShowAsErrorsAndTheNextChangeClearsThem()
    {
        CameraRig r(QList<CameraDescription>{});
        r.settle(r.recorder().initialize());
        QCOMPARE(r.recorder().state().status, CameraStatus::error);
        QCOMPARE(r.recorder().state().errorMessage, std::optional<QString>("palvo:err:no_camera"));

        // The list is read again on each try, so a camera plugged in later is found by the same
        // recorder.
        r.rig.camera.cameras = {{"A", CameraLensDirection::front}};
        r.rig.camera.switches.initFails = true;
        // An error state does not count as ready, so initialize() runs again instead of being
        // skipped.
        r.settle(r.recorder().initialize()); // the retry
        QCOMPARE(r.recorder().state().errorMessage, std::optional<QString>("camera could not be opened"));
        r.rig.camera.switches.initFails = false;
        r.settle(r.recorder().initialize());
        QCOMPARE(r.recorder().state().status, CameraStatus::ready);
        // Success has to clear the old message too, not just the status.
        QCOMPARE(r.recorder().state().errorMessage, std::nullopt);

        // Set only after the camera is open, so that the failure comes from the start of the take
        // and not from opening.
        r.rig.camera.switches.startFails = true;
        r.setting("recording_countdown_seconds", "0");
        r.settle(r.recorder().startRecording());
        QCOMPARE(r.recorder().state().status, CameraStatus::error);
        QCOMPARE(r.recorder().state().errorMessage, std::optional<QString>("recording could not start"));
    }

    void aThreeSecondTakeIsSavedAsAClipOfItsLength()
    {
        CameraRig r;
        r.setting("recording_countdown_seconds", "0");
        r.settle(r.recorder().initialize());
        // The take must remember this position as its start on the video.
        r.media->reportPosition(12345);
        r.player->play();
        r.settle(r.recorder().startRecording()); // pauses, then the take plays the video
        QCOMPARE(r.recorder().state().status, CameraStatus::recording);
        QVERIFY(r.player->state().isPlaying);
        // The video moves on by 655 ms while the clock below moves by 3000. The clip must keep
        // 12345 as its start and take its length from the clock, so a mix-up of the two shows.
        r.media->reportPosition(13000);
        r.rig.clock.advanceMs(3000);
        // Emptied so that the seek and play looked for below can only come from the replay, not
        // from the start of the take.
        r.media->calls.clear();
        r.player->pause(); // pausing ends the take
        // A pause hands back no future to wait on, and saving runs a real process, so the result
        // is polled with a long limit.
        QTRY_VERIFY_WITH_TIMEOUT(r.recorder().state().lastRecordingPath.has_value(), 20000);
        QTRY_COMPARE(r.chunks->chunks().size(), 1);

        const QString saved = *r.recorder().state().lastRecordingPath;
        QCOMPARE(QFileInfo(saved).absolutePath(), r.rig.recordings());
        QVERIFY(QRegularExpression("^rec_\\d{13}\\.mp4$").match(QFileInfo(saved).fileName()).hasMatch());
        const RecordingChunk clip = r.chunks->chunks().first();
        QCOMPARE(clip.filePath, saved);
        QCOMPARE(clip.videoStartMs, 12345);
        QCOMPARE(clip.durationMs, 3000);
        const double decoded = probe(saved, "v:0", "duration").toDouble();
        // The file may be off by one frame, 33.3 ms at 30 frames a second, plus 1 ms for rounding:
        // about 2.966 to 3.034 seconds passes. A failed probe reads as 0 and fails here.
        QVERIFY2(qAbs(decoded * 1000 - clip.durationMs) <= 1000.0 / 30 + 1, qPrintable(QString::number(decoded)));
        QCOMPARE(probe(saved, "a:0", "codec_name"), QString()); // camera only: no sound
        // The camera's own file is gone once copied.
        QCOMPARE(r.rig.camera.tempFiles.size(), 1);
        QVERIFY(!QFile::exists(r.rig.camera.tempFiles.first()));
        // Replayed from where the take began.
        QTRY_VERIFY(r.media->calls.contains("seek 12345"));
        // Seeking after play would show a moment of the wrong place first.
        QVERIFY(r.media->calls.indexOf("seek 12345") < r.media->calls.lastIndexOf("play"));
        QCOMPARE(r.recorder().state().status, CameraStatus::ready);
    }

    void soundOnlyTakes()
    {
        CameraRig r;
        r.setting("recording_countdown_seconds", "0");
        r.rig.mode.set(RecordMode::audioOnly);
        // The mode is set first and then applied, in that order in all these tests. Applying it
        // replaces initialize() here, since sound alone needs no camera.
        r.settle(r.recorder().applyRecordMode(RecordMode::audioOnly));
        QCOMPARE(r.recorder().state().status, CameraStatus::ready);
        // Ready does not imply a camera: code that uses controller() must expect null in this
        // mode.
        QVERIFY(!r.recorder().controller());
        r.settle(r.recorder().startRecording());
        QCOMPARE(r.recorder().state().status, CameraStatus::recording);
        r.rig.clock.advanceMs(2000);
        r.settle(r.recorder().stopRecording());
        QTRY_COMPARE(r.chunks->chunks().size(), 1);
        const QString saved = r.chunks->chunks().first().filePath;
        QVERIFY(saved.endsWith(".m4a"));
        QCOMPARE(probe(saved, "a:0", "codec_name"), QStringLiteral("aac"));
        QCOMPARE(probe(saved, "a:0", "profile"), QStringLiteral("LC"));
        QCOMPARE(probe(saved, "a:0", "sample_rate"), QStringLiteral("44100"));
        QCOMPARE(probe(saved, "a:0", "channels"), QStringLiteral("2"));
        // The kind given to addChunk() must reach the stored row, as later reads depend on it and
        // not on the file's ending.
        QCOMPARE(await(r.dbf.db->customSelect("SELECT kind FROM recording_chunks")).value().first().value("kind"),
                 QVariant("audio"));
    }

    void soundOnlyFailures_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("microphone refused") << true;
        QTest::newRow("no file at stop") << false;
    }
    void soundOnlyFailures()
    {
        QFETCH(bool, refused);
        CameraRig r;
        r.setting("recording_countdown_seconds", "0");
        r.rig.mode.set(RecordMode::audioOnly);
        r.settle(r.recorder().applyRecordMode(RecordMode::audioOnly));
        // The two switches are opposites, so each row has exactly one failure.
        r.rig.camera.switches.micRefused = refused;
        r.rig.camera.switches.audioLeavesNoFile = !refused;
        r.settle(r.recorder().startRecording());
        if (refused) {
            QCOMPARE(r.recorder().state().status, CameraStatus::error);
            QCOMPARE(r.recorder().state().errorMessage, std::optional<QString>("palvo:err:no_mic"));
            // The refusal is noticed before the sound recorder is started, so nothing is left
            // running.
            QVERIFY(!r.rig.audio.calls.contains("start"));
        } else {
            r.rig.clock.advanceMs(1000);
            r.settle(r.recorder().stopRecording());
            // A take without a file ends quietly: the recorder is ready for the next one instead
            // of showing an error.
            QCOMPARE(r.recorder().state().status, CameraStatus::ready);
        }
        QVERIFY(r.chunks->chunks().isEmpty()); // a clip is added before the stop completes
    }

    void aCountdownIsCancelledByStopAndByPausingButNotByItsOwnPause()
    {
        CameraRig r;
        r.settle(r.recorder().initialize());
        r.player->play();
        r.settle(r.recorder().startRecording()); // its own pause comes before the count
        // Nothing is stored, so the count starts at five. Had the recorder's own pause counted as
        // the user's, this would be empty.
        QCOMPARE(r.recorder().state().countdownRemaining, std::optional<int>(5));
        r.rig.clock.advanceMs(1000);
        QCOMPARE(r.recorder().state().countdownRemaining, std::optional<int>(4));
        r.settle(r.recorder().stopRecording());
        QCOMPARE(r.recorder().state().countdownRemaining, std::nullopt);
        // Ten seconds is more than the whole countdown, so a timer left running would have started
        // a take by now.
        r.rig.clock.advanceMs(10000);
        QCOMPARE(r.recorder().state().status, CameraStatus::ready);

        // Playing and pausing the video during a countdown cancels it.
        r.settle(r.recorder().startRecording());
        // The video was paused by the first start, so it has to play before a pause is a change.
        // The engine reports at once, so the cancel is seen without waiting.
        r.player->play();
        r.player->pause();
        QCOMPARE(r.recorder().state().countdownRemaining, std::nullopt);
        r.rig.clock.advanceMs(10000);
        QCOMPARE(r.recorder().state().status, CameraStatus::ready);
    }

    void initializeIgnoresTheModeAndIsSkippedOnceReady()
    {
        CameraRig r;
        r.rig.mode.set(RecordMode::audioOnly);
        r.settle(r.recorder().initialize());
        // The mode is sound only, and still a camera is opened, with sound on.
        QCOMPARE(r.rig.camera.created, QStringList{"Integrated Webcam audio=1"});
        r.settle(r.recorder().applyRecordMode(RecordMode::audioOnly));
        // Applying the mode lets the camera go, while the recorder stays ready.
        QVERIFY(!r.recorder().controller());
        r.settle(r.recorder().initialize());
        // Being ready is what makes this call do nothing, even though no camera is held.
        QCOMPARE(r.rig.camera.created.size(), 1);
        r.rig.mode.set(RecordMode::videoWithAudio);
        r.settle(r.recorder().applyRecordMode(RecordMode::videoWithAudio));
        QCOMPARE(r.rig.camera.created.last(), QStringLiteral("Integrated Webcam audio=1"));
        r.rig.mode.set(RecordMode::videoOnly);
        // Sound is fixed when a camera is made, so turning it off takes a new one.
        r.settle(r.recorder().applyRecordMode(RecordMode::videoOnly));
        QCOMPARE(r.rig.camera.created.last(), QStringLiteral("Integrated Webcam audio=0"));
        QCOMPARE(r.recorder().state().status, CameraStatus::ready);
    }

    // The window's close and the installer hand-off stop takes through this seam.
    void theAppsCameraSeamStopsTheScopesTake()
    {
        CameraRig r;
        r.setting("recording_countdown_seconds", "0");
        // Declared after the rig and so destroyed before it: the recorder it will own goes while
        // the rig's database still exists.
        Scope scope;
        installAppServices(scope);
        QVERIFY(!scope.get(cameraSeamProvider).isRecording()); // no recorder made: none is
        // Asking whether a take runs must not create a recorder as a side effect.
        QVERIFY(!scope.peek(cameraRecorderProvider));
        // Has to come before the first get of the recorder. It moves the recorder out of the rig,
        // so it can work only once, and r.recorder() must not be used from here on.
        scope.override(cameraRecorderProvider, [&r](Scope &) { return std::move(r.rig.recorder); });
        CameraRecorderNotifier &recorder = scope.get(cameraRecorderProvider);
        r.settle(recorder.initialize());
        r.settle(recorder.startRecording());
        CameraSeam &seam = scope.get(cameraSeamProvider);
        QVERIFY(seam.isRecording());
        r.rig.clock.advanceMs(1500);
        r.settle(seam.stopRecording());
        QVERIFY(!seam.isRecording());
        // No polling: the seam's future ends only after the clip is added, so a caller that closes
        // the app after it loses nothing.
        QCOMPARE(r.chunks->chunks().size(), 1);
        QCOMPARE(r.chunks->chunks().first().durationMs, 1500);
    }
};

QTEST_MAIN(TstCameraRecorder)
#include "tst_camera_recorder.moc"
