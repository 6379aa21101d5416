/*
 * Runs posted jobs on one background thread: post() and stop() change the queue and the stop flag
 * under one mutex and wake loop(), which leaves only when stopping and out of jobs.
 */
#include "db_worker.h"

#include <chrono>

// The thread member is declared last, so the mutex and the queue exist before loop() touches them.
DbWorker::DbWorker() : m_thread([this] { loop(); }) {}

DbWorker::~DbWorker()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool DbWorker::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void DbWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
}

void DbWorker::loop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping and drained
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        const auto start = std::chrono::steady_clock::now();
        job();
        const qint64 us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        qint64 longest = m_longestUs.load();
        // A failed exchange reloads longest, so this ends once the stored value is at least us.
        while (us > longest && !m_longestUs.compare_exchange_weak(longest, us)) {
        }
    }
}
