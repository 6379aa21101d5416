// Spoken commands over a real controller with the fake engine and a hand-driven clock.
#include "../player_fakes.h"

#include "features/player/model/voice_command_handler.h"
#include "test_clips.h"

#include <QTest>

// Lets the enum travel in a QVariant, which QTest's data columns need. It has to stand outside the
// namespace and before the first use as a column.
Q_DECLARE_METATYPE(VoiceCommand)

namespace {

// Puts the handler over a real controller whose engine and timers are fakes. The camera actions
// only write to a list, so a test reads player effects from engine() and camera effects from
// `camera`. The handler is declared after the fixture and so is destroyed before the controller
// and timers it was given.
struct VoiceRig
{
    PlayerFixture f;
    bool panelOpen = false;
    QStringList camera;
    // The answer the handler is waiting for from the camera. It is empty when nothing waits, or
    // once the waiting context is gone.
    std::function<void(bool)> ready;
    std::unique_ptr<VoiceCommandHandler> handler;

    // Brings the player to 3000 of 6000 ms with the given speed and playing state, then forgets
    // the calls this took. It returns false if the controller did not get there, so callers check
    // the result before they give a command.
    bool start(bool playing, double speed = 1.0)
    {
        f.addLocal(1, TestClips::practice6s());
        f.addLocal(2, TestClips::practice6s());
        f.make().loadSession(std::nullopt, 1);
        // The engine answers nothing by itself: the open has to be finished by hand before length,
        // position and playing state are reported.
        f.media->finishOpen();
        f.media->reportDuration(6000);
        f.media->reportPosition(3000);
        f.controller->setSpeed(speed);
        f.media->reportPlaying(playing);
        VoiceCameraActions actions;
        // Read at each question, so a test may still change `panelOpen` after start().
        actions.panelOpen = [this] { return panelOpen; };
        actions.openPanel = [this] {
            camera << QStringLiteral("open");
            // Opening takes effect at once, so the handler's next look at the panel sees it open.
            panelOpen = true;
        };
        actions.whenReady = [this](QObject *context, std::function<void(bool)> done) {
            camera << QStringLiteral("wait");
            // Ties the stored answer to the context: when the context is destroyed the answer is
            // dropped, as a callback bound to it would be. The handler already exists whenever
            // this runs, because only its commands lead here.
            QObject::connect(context, &QObject::destroyed, handler.get(), [this] { ready = nullptr; });
            ready = std::move(done);
        };
        actions.startRecording = [this] { camera << QStringLiteral("start"); };
        actions.stopRecording = [this] { camera << QStringLiteral("stop"); };
        handler = std::make_unique<VoiceCommandHandler>(*f.controller, f.timers, std::move(actions));
        // The rate call from setSpeed() and the calls of the load would otherwise be counted as
        // the command's own.
        f.media->calls.clear();
        return f.state().video.has_value() && f.state().isPlaying == playing;
    }
    // What the engine was asked, minus the volume and property traffic.
    QStringList engine() const
    {
        // Keeps the order of the calls, since "seek 0" before "play" is part of what the tests
        // check. Seek and rate match by prefix because their value follows in the same string.
        QStringList out;
        for (const QString &c : f.media->calls)
            if (c == QLatin1String("play") || c == QLatin1String("pause") || c.startsWith(QLatin1String("seek")) ||
                c.startsWith(QLatin1String("rate")))
                out << c;
        return out;
    }
};

} // namespace

class TestVoiceCommandHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachCommandIsOneAction_data()
    {
        QTest::addColumn<VoiceCommand>("command");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QStringList>("engine");
        // Play and stop are not toggles: asked for the state the player is already in, they send
        // nothing.
        QTest::newRow("play while playing") << VoiceCommand::play << true << 1.0 << QStringList();
        QTest::newRow("play while paused") << VoiceCommand::play << false << 1.0 << QStringList{"play"};
        QTest::newRow("stop while paused") << VoiceCommand::stop << false << 1.0 << QStringList();
        QTest::newRow("stop while playing") << VoiceCommand::stop << true << 1.0 << QStringList{"pause"};
        // Going back to the start also starts a paused player; while playing the seek alone is
        // enough.
        QTest::newRow("again while paused") << VoiceCommand::again << false << 1.0 << QStringList{"seek 0", "play"};
        QTest::newRow("again while playing") << VoiceCommand::again << true << 1.0 << QStringList{"seek 0"};
        QTest::newRow("restart while paused") << VoiceCommand::restart << false << 1.0 << QStringList{"seek 0", "play"};
        QTest::newRow("faster at 1.95") << VoiceCommand::faster << true << 1.95 << QStringList{"rate 2"};
        QTest::newRow("slower at 0.25") << VoiceCommand::slower << true << 0.25 << QStringList{"rate 0.2"};
        QTest::newRow("speed reset") << VoiceCommand::speedReset << true << 1.5 << QStringList{"rate 1"};
        // 3000 - 10000 would be -7000, so the seek stops at 0.
        QTest::newRow("back 10") << VoiceCommand::seekBack10 << true << 1.0 << QStringList{"seek 0"};
        // 3000 + 10000 would be 13000, so the seek stops at the reported length, 6000.
        QTest::newRow("forward 10") << VoiceCommand::seekForward10 << true << 1.0 << QStringList{"seek 6000"};
    }
    void eachCommandIsOneAction()
    {
        QFETCH(VoiceCommand, command);
        QFETCH(bool, playing);
        QFETCH(double, speed);
        VoiceRig rig;
        QVERIFY(rig.start(playing, speed));
        rig.handler->handle(command);
        QTEST(rig.engine(), "engine");
    }

    void stateCommandsChangeThePlayer()
    {
        // One rig serves all the steps, so each command acts on the state the one before has left.
        VoiceRig rig;
        QVERIFY(rig.start(true));
        rig.handler->handle(VoiceCommand::loopOne);
        QCOMPARE(rig.f.state().loopMode, LoopMode::one);
        rig.handler->handle(VoiceCommand::loopNone);
        QCOMPARE(rig.f.state().loopMode, LoopMode::none);
        rig.handler->handle(VoiceCommand::mirror);
        QVERIFY(rig.f.state().mirrored);
        rig.handler->handle(VoiceCommand::fromHere);
        // 3000 is the position start() reported; the mark comes from there and not from the
        // command.
        QCOMPARE(rig.f.state().abRange.a, std::optional<qint64>(3000));
        rig.handler->handle(VoiceCommand::clearAb);
        QVERIFY(!rig.f.state().abRange.a);
    }

    // In pause mode the wake paused the player and the attention is resuming it
    // when the command comes: the command acts on the resumed playback.
    void afterAPausingWakeTheCommandWaitsForTheResumedPlayback_data()
    {
        QTest::addColumn<VoiceCommand>("command");
        // Whether the engine confirms the resumed playback. If it does not, only the time limit
        // releases the command.
        QTest::addColumn<bool>("resumeReported");
        QTest::addColumn<bool>("endsPlaying");
        QTest::newRow("stop") << VoiceCommand::stop << true << false;
        QTest::newRow("play") << VoiceCommand::play << true << true;
        QTest::newRow("again") << VoiceCommand::again << true << true;
        QTest::newRow("stop, resume never reported") << VoiceCommand::stop << false << false;
        QTest::newRow("play, resume never reported") << VoiceCommand::play << false << true;
    }
    void afterAPausingWakeTheCommandWaitsForTheResumedPlayback()
    {
        QFETCH(VoiceCommand, command);
        QFETCH(bool, resumeReported);
        VoiceRig rig;
        QVERIFY(rig.start(true));
        // Told while the player still plays. The pause that follows is what makes the next command
        // wait.
        rig.handler->wakeHeard();
        rig.f.controller->pause(); // the attention
        rig.f.media->reportPlaying(false);
        rig.f.controller->play(); // the command resolved: playback comes back
        // Drops the resume's own "play", so that engine() shows only what the command does.
        rig.f.media->calls.clear();
        rig.handler->handle(command);
        QVERIFY(rig.engine().isEmpty()); // waits for the report
        if (resumeReported) {
            rig.f.media->reportPlaying(true);
        } else {
            // One microsecond short of the limit the command must still be held; the next one
            // releases it.
            rig.f.timers.advanceUs(VoiceCommandHandler::kResumeWaitUs - 1);
            QVERIFY(rig.engine().isEmpty());
            rig.f.timers.advanceUs(1);
        }
        // The engine reports what it was asked.
        if (rig.engine().endsWith(QStringLiteral("pause")))
            rig.f.media->reportPlaying(false);
        else if (rig.engine().endsWith(QStringLiteral("play")))
            rig.f.media->reportPlaying(true);
        QTEST(rig.f.state().isPlaying, "endsPlaying");
        // Nothing is left waiting.
        rig.f.timers.advanceUs(VoiceCommandHandler::kResumeWaitUs);
        QCOMPARE(rig.f.timers.activeCount(), 0);
    }

    void withoutAWakeOrInDuckModeCommandsActAtOnce()
    {
        VoiceRig rig;
        QVERIFY(rig.start(true));
        // No pause follows this wake, so there is no resume to wait for and stop goes through at
        // once.
        rig.handler->wakeHeard(); // duck mode: the player keeps playing
        rig.handler->handle(VoiceCommand::stop);
        QCOMPARE(rig.engine(), QStringList{"pause"});
        // The controller takes its playing state from the engine's reports. Without this one it
        // would still count as playing, and play would send nothing.
        rig.f.media->reportPlaying(false);
        rig.f.media->calls.clear();
        rig.handler->handle(VoiceCommand::play);
        QCOMPARE(rig.engine(), QStringList{"play"});
    }

    void cameraCommands_data()
    {
        QTest::addColumn<bool>("panelOpen");
        QTest::addColumn<VoiceCommand>("command");
        QTest::addColumn<int>("readyAnswer"); // -1 none, 0 failed, 1 ready
        QTest::addColumn<QStringList>("camera");
        QTest::newRow("open while closed") << false << VoiceCommand::cameraOpen << -1 << QStringList{"open"};
        QTest::newRow("open while open") << true << VoiceCommand::cameraOpen << -1 << QStringList();
        QTest::newRow("start while open") << true << VoiceCommand::cameraStart << -1 << QStringList{"start"};
        // A closed panel turns one command into three steps, and recording starts only on a
        // positive answer.
        QTest::newRow("start while closed, ready") << false << VoiceCommand::cameraStart << 1
                                                   << QStringList{"open", "wait", "start"};
        QTest::newRow("start while closed, failed") << false << VoiceCommand::cameraStart << 0
                                                    << QStringList{"open", "wait"};
        QTest::newRow("start while closed, never ready") << false << VoiceCommand::cameraStart << -1
                                                         << QStringList{"open", "wait"};
        QTest::newRow("stop") << true << VoiceCommand::cameraStop << -1 << QStringList{"stop"};
    }
    void cameraCommands()
    {
        QFETCH(bool, panelOpen);
        QFETCH(VoiceCommand, command);
        QFETCH(int, readyAnswer);
        VoiceRig rig;
        QVERIFY(rig.start(false));
        rig.panelOpen = panelOpen;
        rig.handler->handle(command);
        if (readyAnswer >= 0) {
            // These rows need an answer to be awaited; calling an empty function would throw.
            QVERIFY(rig.ready);
            rig.ready(readyAnswer == 1);
        } else if (rig.ready) {
            // After the limit a late answer starts nothing.
            rig.f.timers.advanceUs(VoiceCommandHandler::kCameraReadyWaitUs);
            // No event loop runs in this test, so an object released with deleteLater() would stay
            // alive. Delivering the deferred deletes by hand lets its destruction clear `ready`.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (rig.ready)
                rig.ready(true);
        }
        QTEST(rig.camera, "camera");
    }
};

QTEST_GUILESS_MAIN(TestVoiceCommandHandler)
#include "tst_voice_command_handler.moc"
