#pragma once

#include "features/voice/model/voice_commands.h"

#include <QObject>

#include <functional>
#include <memory>

class Clock;
class ClockTimer;
class PlayerController;

// What the spoken camera commands reach: the page's camera panel and its recorder.
// Any part may be missing; that command then does nothing.
struct VoiceCameraActions
{
    std::function<bool()> panelOpen;
    // Opens the panel and leaves the queue and notes panels as they are.
    std::function<void()> openPanel;
    // Calls `done(true)` once the recorder of the panel just opened is ready, or
    // `done(false)` when it failed; never after `context` went.
    std::function<void(QObject *context, std::function<void(bool ready)> done)> whenReady;
    std::function<void()> startRecording;
    std::function<void()> stopRecording;
};

// Turns each spoken command into one player action. A command that depends on
// whether the player plays (play, stop, again, restart) first waits, up to 1 s,
// for the playback the wake attention is giving back after a wake that paused
// it, so "stop" ends paused and "play" playing. UI thread only.
class VoiceCommandHandler : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kResumeWaitUs = 1'000'000;
    static constexpr qint64 kCameraReadyWaitUs = 10'000'000;

    VoiceCommandHandler(PlayerController &player, Clock &timers, VoiceCameraActions camera,
                        QObject *parent = nullptr);
    ~VoiceCommandHandler() override;

    // A wake word was heard while the page has a wake attention.
    void wakeHeard();
    void handle(VoiceCommand command);

private:
    void perform(VoiceCommand command);
    void startWhenReady();

    PlayerController &m_player;
    Clock &m_timers;
    VoiceCameraActions m_camera;
    bool m_playingAtWake = false;
    std::unique_ptr<ClockTimer> m_resumeWait;
    QMetaObject::Connection m_resumed;
    std::function<void()> m_waiting; // the command waiting for the resumed playback
    std::unique_ptr<ClockTimer> m_readyWait;
    std::unique_ptr<QObject> m_readyContext; // dropped when the wait ends
};
