#pragma once

#include "core/time/clock.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

enum class WakeAttentionMode { duckVolume, pause };

// What the wake attention does to the player.
struct WakeAttentionPlayer
{
    std::function<std::optional<double>()> readVolume; // 0 to 100; none: unknown
    std::function<QFuture<void>(double volume)> setVolume;
    std::function<bool()> isPlaying;
    std::function<QFuture<void>()> pause;
    std::function<QFuture<void>()> play;
};

// Makes room for a spoken command: at the wake word the player pauses or its
// volume drops, and comes back when the command arrives or after
// `restoreSeconds` without one. One per player page. UI thread.
class WakeAttention : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDebounceUs = 200'000;

    WakeAttention(WakeAttentionPlayer player, WakeAttentionMode mode, int duckPercent, int restoreSeconds,
                  Clock &clock, QObject *parent = nullptr);
    // Gives back what a held wake took, without waiting.
    ~WakeAttention() override;

    // Pause or duck, then arm the restore timer. A second wake while one is held
    // only restarts the timer; one within 200 ms of the last is ignored.
    QFuture<void> onWakeDetected();
    // Cancels the timer and restores at once; awaited before each command.
    QFuture<void> onCommandResolved();

    bool held() const { return m_savedVolume.has_value() || m_wasPlaying.has_value(); }

private:
    void scheduleAutoEnd();
    QFuture<void> restoreNow();

    WakeAttentionPlayer m_player;
    WakeAttentionMode m_mode;
    int m_duckPercent;
    int m_restoreSeconds;
    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_timer;
    std::optional<double> m_savedVolume;
    std::optional<bool> m_wasPlaying;
    std::optional<qint64> m_lastWakeUs;
    bool m_busy = false;
};
