#include "serial_worker.h"

#include <QMutex>
#include <QThreadPool>

#include <deque>

struct SerialWorker::State : SerialWorker::Line, std::enable_shared_from_this<SerialWorker::State>
{
    QObject *owner; // valid while !gone; cleared under the lock before the owner goes
    QThreadPool *pool;
    mutable QMutex mutex;
    std::deque<Job> jobs;
    bool running = false;
    bool gone = false;

    State(QObject *o, QThreadPool *p) : owner(o), pool(p) {}

    bool ownerGone() const override
    {
        QMutexLocker lock(&mutex);
        return gone;
    }

    void answer(std::function<void()> step) override
    {
        // Posted under the lock: the owner cannot go in between, and what was
        // posted before it went is dropped with it.
        QMutexLocker lock(&mutex);
        if (!gone)
            QMetaObject::invokeMethod(owner, std::move(step), Qt::QueuedConnection);
    }

    void drain()
    {
        for (;;) {
            Job job;
            {
                QMutexLocker lock(&mutex);
                if (gone || jobs.empty()) {
                    running = false;
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job(*this);
        }
    }
};

namespace {
// Jobs here wait (a picture's first frame, its settle): on the global pool, which
// Qt's painting shares, two of them on a 2-core computer left the UI thread's
// paint waiting for a thread until they ended. They get a pool of their own.
QThreadPool &waitingJobsPool()
{
    static QThreadPool pool;
    return pool;
}
} // namespace

SerialWorker::SerialWorker(QObject *owner, QThreadPool *pool)
    : m_state(std::make_shared<State>(owner, pool ? pool : &waitingJobsPool()))
{
}

SerialWorker::~SerialWorker()
{
    std::deque<Job> dropped;
    QMutexLocker lock(&m_state->mutex);
    m_state->gone = true;
    m_state->owner = nullptr;
    dropped.swap(m_state->jobs);
    lock.unlock(); // what the dropped jobs hold goes outside the lock
}

void SerialWorker::post(Job job)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->jobs.push_back(std::move(job));
    if (std::exchange(m_state->running, true))
        return;
    m_state->pool->start([state = m_state] { state->drain(); });
}
