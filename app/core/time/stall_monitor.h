#pragma once

#include <QVector>
#include <QtGlobal>

#include <memory>

class Clock;
class ClockTimer;

// How long the UI thread's event loop stops turning. A short periodic timer runs
// on the clock; each firing later than one period after the previous one counts
// the excess as a stall. UI thread.
class StallMonitor
{
public:
    struct Report
    {
        qint64 longestUs = 0;
        qint64 p99Us = 0; // nearest rank over every turn seen
        int turns = 0;
    };

    explicit StallMonitor(Clock &clock, qint64 periodUs = 2000);
    ~StallMonitor();

    // Forgets what was seen and starts counting from now.
    void reset();
    Report report() const;

private:
    void turn();

    Clock &m_clock;
    qint64 m_periodUs;
    std::unique_ptr<ClockTimer> m_timer;
    qint64 m_lastUs = 0;
    QVector<qint64> m_stallsUs;
};
