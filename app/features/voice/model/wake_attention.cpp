/*
 * Lowers or pauses a player at the wake word and undoes that when a command resolves or a timer
 * runs out. A saved volume or was-playing flag marks a wake as held, and restoring empties both.
 * The busy flag spans the asynchronous player call, so wakes arriving during it are dropped.
 */
#include "wake_attention.h"

#include <algorithm>
#include <stdexcept>

WakeAttention::WakeAttention(WakeAttentionPlayer player, WakeAttentionMode mode, int duckPercent, int restoreSeconds,
                             Clock &clock, QObject *parent)
    : QObject(parent), m_player(std::move(player)), m_mode(mode), m_duckPercent(duckPercent),
      m_restoreSeconds(restoreSeconds), m_clock(clock)
{
}

WakeAttention::~WakeAttention()
{
    // The timer goes first so it cannot fire into a dying object. The player's futures are
    // dropped, since continuations bound to this object could not finish.
    m_timer.reset();
    const std::optional<double> saved = std::exchange(m_savedVolume, std::nullopt);
    const std::optional<bool> wasPlaying = std::exchange(m_wasPlaying, std::nullopt);
    if (saved && m_player.setVolume)
        m_player.setVolume(*saved);
    if (wasPlaying.value_or(false) && m_player.play)
        m_player.play();
}

QFuture<void> WakeAttention::onWakeDetected()
{
    if (m_busy)
        return QtFuture::makeReadyFuture();
    m_busy = true;
    const qint64 now = m_clock.nowUs();
    const bool debounced = m_lastWakeUs && now - *m_lastWakeUs < kDebounceUs;
    // Debounced wakes move this time too. The debounce matters just after a restore: a wake at 0
    // ms, its command at 100 ms and another wake at 150 ms leaves the player alone.
    m_lastWakeUs = now;
    if (held()) {
        scheduleAutoEnd();
        m_busy = false;
        return QtFuture::makeReadyFuture();
    }
    if (debounced) {
        m_busy = false;
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> step = QtFuture::makeReadyFuture();
    if (m_mode == WakeAttentionMode::pause) {
        // False is stored as well: it still counts as held, but resumes nothing.
        m_wasPlaying = m_player.isPlaying();
        if (*m_wasPlaying)
            step = m_player.pause();
    } else {
        const std::optional<double> volume = m_player.readVolume();
        if (!volume) {
            m_busy = false;
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("no volume")));
        }
        m_savedVolume = volume;
        // A volume of 80 ducked to 30 percent becomes 24.
        step = m_player.setVolume(std::clamp(*volume * m_duckPercent / 100.0, 0.0, 100.0));
    }
    return step.then(this, [this] {
                   scheduleAutoEnd();
                   m_busy = false;
               })
        .onFailed(this, [this, step]() mutable {
            m_busy = false;
            step.waitForFinished(); // passes the player's error on
        });
}

void WakeAttention::scheduleAutoEnd()
{
    // A negative delay would never fire and leave the player paused or ducked.
    const qint64 delayUs = qint64(std::max(0, m_restoreSeconds)) * 1'000'000;
    m_timer = m_clock.singleShot(delayUs, [this] {
        auto done = std::move(m_timer);
        restoreNow();
    });
}

QFuture<void> WakeAttention::restoreNow()
{
    // Emptied before the player is called, so a second restore finds nothing to undo.
    const std::optional<double> saved = std::exchange(m_savedVolume, std::nullopt);
    const std::optional<bool> wasPlaying = std::exchange(m_wasPlaying, std::nullopt);
    QFuture<void> volume = saved ? m_player.setVolume(*saved) : QtFuture::makeReadyFuture();
    const bool resume = wasPlaying.value_or(false);
    // A failed volume change must not keep playback from resuming, and no player error reaches the
    // caller.
    return volume.onFailed([] {})
        .then(this,
              [this, resume] {
                  if (resume && !m_player.isPlaying())
                      return m_player.play();
                  return QtFuture::makeReadyFuture();
              })
        .unwrap()
        .onFailed([] {});
}

QFuture<void> WakeAttention::onCommandResolved()
{
    m_timer.reset();
    return restoreNow();
}
