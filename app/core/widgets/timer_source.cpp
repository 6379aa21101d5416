/*
 * Runs each callback once from a Qt event-loop timer, kept in a hash by id until it fires or is
 * cancelled.
 */
#include "timer_source.h"

#include <QTimer>

QtTimerSource::~QtTimerSource() { qDeleteAll(m_timers); }

TimerSource::Id QtTimerSource::start(int ms, std::function<void()> fire)
{
    const Id id = ++m_next;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, fire = std::move(fire)] {
        // Taken out before fire() runs, so a cancel of this id, or the end of the source, inside
        // the callback does not delete the timer while it is still emitting.
        if (QTimer *t = m_timers.take(id))
            t->deleteLater();
        fire();
    });
    m_timers.insert(id, timer);
    timer->start(ms);
    return id;
}

void QtTimerSource::cancel(Id id)
{
    if (QTimer *t = m_timers.take(id))
        delete t;
}
