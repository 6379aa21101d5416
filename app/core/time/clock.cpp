#include "core/time/clock.h"

#include <QTimer>

namespace {

class QtTimer : public ClockTimer
{
public:
    QtTimer(qint64 us, bool periodic, std::function<void()> fire) : m_timer(new QTimer)
    {
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!periodic);
        // Round up: firing early would put a beat before its moment.
        m_timer->setInterval(int(qMax<qint64>(0, (us + 999) / 1000)));
        QObject::connect(m_timer, &QTimer::timeout, std::move(fire));
        m_timer->start();
    }
    // Often destroyed from within its own timeout: the QTimer goes later.
    ~QtTimer() override
    {
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }

private:
    QTimer *m_timer;
};

} // namespace

QtClock::QtClock() { m_clock.start(); }

qint64 QtClock::nowUs() const { return m_clock.nsecsElapsed() / 1000; }

std::unique_ptr<ClockTimer> QtClock::singleShot(qint64 delayUs, std::function<void()> fire)
{
    return std::make_unique<QtTimer>(delayUs, false, std::move(fire));
}

std::unique_ptr<ClockTimer> QtClock::periodic(qint64 periodUs, std::function<void()> fire)
{
    return std::make_unique<QtTimer>(periodUs, true, std::move(fire));
}

void QtClock::post(std::function<void()> run) { QTimer::singleShot(0, std::move(run)); }
