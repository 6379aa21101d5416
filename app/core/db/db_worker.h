#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One thread running jobs one at a time in the order they were posted (FIFO).
// post() may be called from any thread; jobs run on the worker thread only.
// stop() lets the jobs already posted finish; later posts are dropped.
class DbWorker
{
public:
    using Job = std::function<void()>;

    DbWorker();
    DbWorker(const DbWorker &) = delete;
    DbWorker &operator=(const DbWorker &) = delete;
    ~DbWorker(); // stops and joins

    bool post(Job job); // false when stopped
    void stop();
    // The longest job since the start or the last reset, in microseconds: while
    // one runs, every reader waits behind it.
    qint64 longestJobUs() const { return m_longestUs.load(); }
    void resetLongestJob() { m_longestUs = 0; }
    bool isWorkerThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::atomic<qint64> m_longestUs{0};
    std::thread m_thread;
};
