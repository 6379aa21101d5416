/*
 * Measures event-loop stalls by the lateness of a periodic timer: turn() stores each firing's
 * excess, and report() summarises a sorted copy.
 */
#include "stall_monitor.h"

#include "clock.h"

#include <algorithm>
#include <cmath>

StallMonitor::StallMonitor(Clock &clock, qint64 periodUs) : m_clock(clock), m_periodUs(periodUs)
{
    reset();
}

StallMonitor::~StallMonitor() = default;

void StallMonitor::reset()
{
    m_stallsUs.clear();
    m_lastUs = m_clock.nowUs();
    // Assigning the new timer destroys the old one, which cancels it.
    m_timer = m_clock.periodic(m_periodUs, [this] { turn(); });
}

void StallMonitor::turn()
{
    const qint64 now = m_clock.nowUs();
    // With a 2000 us period, a firing 5000 us after the last stores 3000; an early one stores 0.
    m_stallsUs.append(std::max<qint64>(0, now - m_lastUs - m_periodUs));
    m_lastUs = now;
}

StallMonitor::Report StallMonitor::report() const
{
    Report r;
    // A stall still going on (the loop has not turned since) counts as far as it went.
    QVector<qint64> stalls = m_stallsUs;
    const qint64 open = m_clock.nowUs() - m_lastUs - m_periodUs;
    if (open > 0)
        stalls.append(open);
    r.turns = int(m_stallsUs.size());
    if (stalls.isEmpty())
        return r;
    std::sort(stalls.begin(), stalls.end());
    r.longestUs = stalls.last();
    // 50 samples give rank 50, so index 49, the longest.
    const auto rank = qsizetype(std::ceil(0.99 * double(stalls.size())));
    r.p99Us = stalls[std::clamp<qsizetype>(rank - 1, 0, stalls.size() - 1)];
    return r;
}
