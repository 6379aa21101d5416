/*
 * Runs spoken commands on the player and the camera hooks, holding back those that would act too
 * early. wakeHeard notes whether playback ran; handle uses that note once, and if the player has
 * since paused it stores a play-dependent command until the player reports playing or the wait
 * runs out. A second command first releases the stored one, so commands keep their spoken order.
 * Starting the camera has its own wait, for the recorder of a panel just opened.
 */
#include "voice_command_handler.h"

#include "features/player/model/player_controller.h"

#include "core/time/clock.h"

#include <algorithm>

VoiceCommandHandler::VoiceCommandHandler(PlayerController &player, Clock &timers, VoiceCameraActions camera,
                                         QObject *parent)
    : QObject(parent), m_player(player), m_timers(timers), m_camera(std::move(camera))
{
}

VoiceCommandHandler::~VoiceCommandHandler() { disconnect(m_resumed); }

void VoiceCommandHandler::wakeHeard() { m_playingAtWake = m_player.state().isPlaying; }

void VoiceCommandHandler::handle(VoiceCommand command)
{
    // A command before a pending one has waited its turn: the pending one goes first.
    if (m_waiting) {
        auto pending = std::exchange(m_waiting, nullptr);
        disconnect(m_resumed);
        m_resumeWait.reset();
        pending();
    }
    const bool dependsOnPlaying = command == VoiceCommand::play || command == VoiceCommand::stop ||
                                  command == VoiceCommand::again || command == VoiceCommand::restart;
    // Reading the note also clears it, whatever the command, so one wake affects only the next
    // command: after a wake during playback, "faster" runs at once and a following "stop" doesn't
    // wait.
    const bool resumeDue = std::exchange(m_playingAtWake, false) && !m_player.state().isPlaying;
    if (!dependsOnPlaying || !resumeDue) {
        perform(command);
        return;
    }
    // The wake paused a playing player and the attention is resuming it.
    m_waiting = [this, command] { perform(command); };
    // Shared by the signal and the timeout: whichever comes first ends both waits and empties
    // m_waiting, so the command runs once.
    const auto go = [this] {
        disconnect(m_resumed);
        m_resumeWait.reset();
        if (auto run = std::exchange(m_waiting, nullptr))
            run();
    };
    m_resumed = connect(&m_player, &PlayerController::changed, this, [go](const PlayerState &s) {
        if (s.isPlaying)
            go();
    });
    m_resumeWait = m_timers.singleShot(kResumeWaitUs, go);
}

void VoiceCommandHandler::perform(VoiceCommand command)
{
    const PlayerState &state = m_player.state();
    // Copied before any seek, so again and restart decide on the state the command found and
    // toggle only a paused player.
    const bool playing = state.isPlaying;
    // Keeps the result within 0.2 to 2.0: "faster" at 1.95 gives 2.0, not 2.05.
    const auto speed = [&](double delta) { m_player.setSpeed(std::clamp(state.speed + delta, 0.2, 2.0)); };
    switch (command) {
    case VoiceCommand::play:
        if (!playing)
            m_player.togglePlay();
        break;
    case VoiceCommand::stop:
        if (playing)
            m_player.togglePlay();
        break;
    case VoiceCommand::again:
    case VoiceCommand::restart:
        m_player.seekTo(0);
        if (!playing)
            m_player.togglePlay();
        break;
    case VoiceCommand::faster:
        speed(0.1);
        break;
    case VoiceCommand::slower:
        speed(-0.1);
        break;
    case VoiceCommand::fromHere:
        m_player.markAbStart();
        break;
    case VoiceCommand::toHere:
        m_player.markAbEnd();
        break;
    case VoiceCommand::clearAb:
        m_player.clearAb();
        break;
    case VoiceCommand::next:
        m_player.next();
        break;
    case VoiceCommand::previous:
        m_player.previous();
        break;
    case VoiceCommand::mirror:
        m_player.toggleMirror();
        break;
    case VoiceCommand::speedReset:
        m_player.setSpeed(1.0);
        break;
    case VoiceCommand::seekBack10:
        m_player.seekRelative(-10'000);
        break;
    case VoiceCommand::seekBack20:
        m_player.seekRelative(-20'000);
        break;
    case VoiceCommand::seekBack30:
        m_player.seekRelative(-30'000);
        break;
    case VoiceCommand::seekForward10:
        m_player.seekRelative(10'000);
        break;
    case VoiceCommand::loopNone:
        m_player.setLoopMode(LoopMode::none);
        break;
    case VoiceCommand::loopOne:
        m_player.setLoopMode(LoopMode::one);
        break;
    case VoiceCommand::loopAll:
        m_player.setLoopMode(LoopMode::all);
        break;
    case VoiceCommand::cameraOpen:
        if (m_camera.panelOpen && m_camera.openPanel && !m_camera.panelOpen())
            m_camera.openPanel();
        break;
    case VoiceCommand::cameraStart:
        // With the panel already open, or either panel hook missing, recording starts directly.
        if (m_camera.panelOpen && m_camera.openPanel && !m_camera.panelOpen()) {
            m_camera.openPanel();
            // The panel's recorder starts up first; a start before that would be lost.
            startWhenReady();
        } else if (m_camera.startRecording) {
            m_camera.startRecording();
        }
        break;
    case VoiceCommand::cameraStop:
        if (m_camera.stopRecording)
            m_camera.stopRecording();
        break;
    }
}

void VoiceCommandHandler::startWhenReady()
{
    if (!m_camera.whenReady || !m_camera.startRecording)
        return;
    // Replaces the context of an earlier wait, whose answer then can't come any more.
    m_readyContext = std::make_unique<QObject>();
    const auto end = [this] {
        m_readyWait.reset();
        // Possibly from within a call made to it.
        if (m_readyContext)
            m_readyContext.release()->deleteLater();
    };
    // Armed before whenReady is called, since an answer given inside that call would otherwise
    // find no wait and be dropped; after 10 s without one, nothing is recorded.
    m_readyWait = m_timers.singleShot(kCameraReadyWaitUs, end);
    m_camera.whenReady(m_readyContext.get(), [this, end](bool ready) {
        if (!m_readyWait)
            return; // waited long enough already
        end();
        if (ready)
            m_camera.startRecording();
    });
}
