#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QThreadPool;

// Runs jobs one at a time, in the order posted, on a pool thread. Its owner may
// go at any moment without waiting: the jobs not started are dropped, and the
// running one finishes on its thread with what it holds; its answers to the
// owner are then dropped. Post from the owner's thread.
class SerialWorker
{
public:
    // What a running job holds of its owner: a way back that closes when the owner goes.
    class Line
    {
    public:
        virtual ~Line() = default;
        virtual bool ownerGone() const = 0;
        // Runs `step` on the owner's thread, unless the owner went first.
        virtual void answer(std::function<void()> step) = 0;
    };
    using Job = std::function<void(Line &line)>;

    // `pool` must outlive the jobs; when null, a pool for such jobs that lasts the
    // process and is not Qt's global one (whose threads the UI thread's painting uses).
    explicit SerialWorker(QObject *owner, QThreadPool *pool = nullptr);
    ~SerialWorker(); // never waits for the running job
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    void post(Job job);

    struct State;

private:
    std::shared_ptr<State> m_state;
};
