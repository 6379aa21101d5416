#pragma once

#include "features/player/model/player_page_settings.h"
#include "features/voice/model/voice_commands.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PlayerController;
class QObject;
class QWidget;

// The practice timer as the player page uses it: attached to the page's player
// while the page is shown.
class PracticeTimerLink
{
public:
    virtual ~PracticeTimerLink() = default;
    virtual void attachPlayer(PlayerController &player) = 0;
    virtual void detachPlayer() = 0;
};

// The player's five callbacks for the wake attention, in their fixed order.
struct WakeCallbacks
{
    std::function<double()> volume;
    std::function<void(double)> setVolume;
    std::function<bool()> isPlaying;
    std::function<void()> pause;
    std::function<void()> play;
};

// The page's wake attention; disposing it gives back what it lowered or paused.
class WakeAttentionHandle
{
public:
    virtual ~WakeAttentionHandle() = default;
    virtual void dispose() = 0;
    // The wake word was heard: pause or duck until a command or the time-out.
    virtual QFuture<void> onWakeDetected() = 0;
    // A command arrived: restore at once; awaited before the command is performed.
    virtual QFuture<void> onCommandResolved() = 0;
};

// Voice control as the player page uses it. Every part may be absent: then the
// page never shows listening, the help does nothing and no wake attention is made.
struct PlayerVoiceLink
{
    std::function<bool()> listening;
    // Calls `changed` (while `context` lives) whenever the voice state may have changed.
    std::function<void(QObject *context, std::function<void()> changed)> watch;
    std::function<void(QWidget *context)> showHelp;
    std::function<std::unique_ptr<WakeAttentionHandle>(const WakeSettings &, WakeCallbacks)> makeWakeAttention;
    // Call `heard` (while `context` lives) for each spoken command and each wake word.
    std::function<void(QObject *context, std::function<void(VoiceCommand)> heard)> commands;
    std::function<void(QObject *context, std::function<void()> woke)> wakeEvents;
    // Adds the voice layers above everything else on the page.
    std::function<void(QWidget *page)> addOverlays;
};
