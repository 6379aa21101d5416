/*
 * Calls back once at start, then arms one single-shot timer per beat, each armed by the beat
 * before it.
 */
#include "beat_grid.h"

#include <QtGlobal>

#include <cmath>

BeatGrid::BeatGrid(Clock &timers, std::function<void()> onBeat)
    : m_timers(timers), m_onBeat(std::move(onBeat))
{
}

qint64 BeatGrid::intervalUs(int bpm)
{
    return std::llround(60'000'000.0 / double(qMax(1, bpm)));
}

void BeatGrid::start(int bpm)
{
    ++m_generation;
    m_timer.reset();
    m_anchorUs = m_timers.nowUs();
    m_intervalUs = intervalUs(bpm);
    m_count = 0;
    m_onBeat();
    m_count = 1;
    scheduleNext();
}

void BeatGrid::stop()
{
    ++m_generation;
    m_timer.reset();
}

void BeatGrid::scheduleNext()
{
    // At 120 bpm the interval is 500000 us; if beat 2 fires 20000 late, beat 3 waits only 480000.
    // An overdue beat waits 0.
    const qint64 due = m_anchorUs + m_count * m_intervalUs;
    const qint64 wait = qMax<qint64>(0, due - m_timers.nowUs());
    m_timer = m_timers.singleShot(wait, [this] {
        const quint64 generation = m_generation;
        m_onBeat();
        if (generation != m_generation) // stopped or restarted from within the beat
            return;
        ++m_count;
        scheduleNext();
    });
}
