#pragma once

#include "core/time/clock.h"

#include <functional>
#include <memory>

// Beats on a fixed grid: beat n is due at anchor + n x interval, however late a
// timer fires, so lateness never accumulates. UI thread only.
class BeatGrid
{
public:
    BeatGrid(Clock &timers, std::function<void()> onBeat);

    static qint64 intervalUs(int bpm);

    // Anchors at now, beats at once (the first beat) and schedules the next.
    void start(int bpm);
    void stop();
    bool isRunning() const { return m_timer != nullptr; }

private:
    void scheduleNext();

    Clock &m_timers;
    std::function<void()> m_onBeat;
    std::unique_ptr<ClockTimer> m_timer;
    qint64 m_anchorUs = 0;
    qint64 m_intervalUs = 0;
    qint64 m_count = 0;
    quint64 m_generation = 0;
};
