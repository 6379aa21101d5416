#include "core/time/clock.h"

#include <QPointer>
#include <QTimer>

namespace {

class QtTimer : public ClockTimer
{
public:
    QtTimer(QObject *parent, qint64 us, bool periodic, std::function<void()> fire) : m_timer(new QTimer(parent))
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
        if (QTimer *t = m_timer.data())
            release(t);
    }

    static void release(QTimer *t)
    {
        t->stop();
        t->disconnect();
        t->deleteLater();
    }

private:
    QPointer<QTimer> m_timer; // null once the clock went
};

struct TimerHolder : QObject
{
    using QObject::QObject;
    std::unique_ptr<ClockTimer> timer;
};

} // namespace

QtClock::QtClock() : m_pending(std::make_unique<QObject>()) { m_clock.start(); }

QtClock::~QtClock()
{
    // The clock may go from within one of its own timeouts, so the timers go later.
    for (QTimer *t : m_pending->findChildren<QTimer *>(Qt::FindDirectChildrenOnly)) {
        t->setParent(nullptr);
        QtTimer::release(t);
    }
}

qint64 QtClock::nowUs() const { return m_clock.nsecsElapsed() / 1000; }

std::unique_ptr<ClockTimer> QtClock::singleShot(qint64 delayUs, std::function<void()> fire)
{
    return std::make_unique<QtTimer>(m_pending.get(), delayUs, false, std::move(fire));
}

std::unique_ptr<ClockTimer> QtClock::periodic(qint64 periodUs, std::function<void()> fire)
{
    return std::make_unique<QtTimer>(m_pending.get(), periodUs, true, std::move(fire));
}

void QtClock::post(std::function<void()> run) { QTimer::singleShot(0, m_pending.get(), std::move(run)); }

Clock &QtClock::process()
{
    static QtClock *clock = new QtClock;
    return *clock;
}

void singleShotWhileAlive(Clock &clock, QObject *owner, qint64 delayUs, std::function<void()> fire)
{
    auto *holder = new TimerHolder(owner);
    holder->timer = clock.singleShot(delayUs, [self = QPointer<QObject>(holder), fire = std::move(fire)] {
        fire(); // may destroy the owner, and the holder with it
        delete self.data();
    });
}
