#pragma once

#include "core/scope/scope.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>

class QObject;

// A running timer; destroying it cancels it.
class ClockTimer
{
public:
    virtual ~ClockTimer() = default;
};

// Monotonic time and timers, injected so that tests drive them by hand.
// UI thread only.
class Clock
{
public:
    virtual ~Clock() = default;
    // Monotonic microseconds.
    virtual qint64 nowUs() const = 0;
    virtual std::unique_ptr<ClockTimer> singleShot(qint64 delayUs, std::function<void()> fire) = 0;
    virtual std::unique_ptr<ClockTimer> periodic(qint64 periodUs, std::function<void()> fire) = 0;
    // Runs on a later turn of the event loop, never within the caller.
    virtual void post(std::function<void()> run) = 0;
};

// Most delays are given in milliseconds.
constexpr qint64 usFromMs(qint64 ms) { return ms * 1000; }

// QTimer (precise) and a monotonic clock. Timers and posted calls still pending
// when the clock goes die with it.
class QtClock : public Clock
{
public:
    QtClock();
    ~QtClock() override;
    qint64 nowUs() const override;
    std::unique_ptr<ClockTimer> singleShot(qint64 delayUs, std::function<void()> fire) override;
    std::unique_ptr<ClockTimer> periodic(qint64 periodUs, std::function<void()> fire) override;
    void post(std::function<void()> run) override;

    // The process's own, for work that may outlive every owner (a request still
    // running after its client went). Never destroyed.
    static Clock &process();

private:
    QElapsedTimer m_clock;
    std::unique_ptr<QObject> m_pending; // parent of the running timers, receiver of the posts
};

// Runs `fire` once after `delayUs` unless `owner` goes first: the timer lives
// with the owner, for work nobody else keeps a handle to.
void singleShotWhileAlive(Clock &clock, QObject *owner, qint64 delayUs, std::function<void()> fire);

// The scope's clock; tests override it with a fake one.
inline const Provider<Clock> clockProvider{[](Scope &) { return std::make_unique<QtClock>(); }};
