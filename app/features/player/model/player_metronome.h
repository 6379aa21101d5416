#pragma once

#include "player_state.h"

#include "features/metronome/model/metronome_driver.h"

#include <QObject>

#include <functional>
#include <optional>

// When the player's metronome clicks: while it is on and the open entry plays its
// content, never while an A-B countdown shows or tap sync runs (each tap clicks
// once instead). Reads the player's state after each change was shown; says when
// the shown beat flips. UI thread only.
class PlayerMetronome : public QObject
{
    Q_OBJECT

public:
    PlayerMetronome(Clock &clock, std::function<MetronomeAudio *()> audio, std::function<MetronomeSound()> sound,
                    const PlayerState &state, QObject *parent = nullptr);

    // A new entry shows: the clicks start when the metronome is on.
    void entryOpened();
    // Playing or its content changed; wasActive: content played before. Only the
    // media player's reports count every time (everyReport), the page's on a change.
    void activityChanged(bool wasActive, bool everyReport);
    // Paused at B for the return to A: the beats hold.
    void returnStarted() { m_driver.holdBeats(); }
    void returnedToA();
    // Switched on or off.
    void settingChanged();
    void tempoChanged();
    // Silent now; the setting stays.
    void stop() { m_driver.stop(); }
    // Leaving the player: silent for good.
    void release();

    void beginTapSync() { m_driver.beginTapSync(); }
    int tap(qint64 positionMs) { return m_driver.tap(positionMs); }
    QList<qint64> taps() const { return m_driver.taps(); }
    std::optional<TapSyncResult> takeTapResult() { return m_driver.takeTapResult(); }
    // Ends tap sync; the clicks come back when the entry still plays.
    void endTapSync();

Q_SIGNALS:
    // The shown beat flips; not while a countdown shows.
    void beat();

private:
    bool mayStart() const { return m_state.metronomeEnabled && !m_state.abCountdown && !m_driver.isTapSyncRunning(); }
    void start();

    const PlayerState &m_state;
    MetronomeDriver m_driver;
    bool m_released = false;
};
