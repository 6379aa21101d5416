#pragma once

#include "core/scope/scope.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>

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

// QTimer (precise) and a monotonic clock.
class QtClock : public Clock
{
public:
    QtClock();
    qint64 nowUs() const override;
    std::unique_ptr<ClockTimer> singleShot(qint64 delayUs, std::function<void()> fire) override;
    std::unique_ptr<ClockTimer> periodic(qint64 periodUs, std::function<void()> fire) override;
    void post(std::function<void()> run) override;

private:
    QElapsedTimer m_clock;
};

// The scope's clock; tests override it with a fake one.
inline const Provider<Clock> clockProvider{[](Scope &) { return std::make_unique<QtClock>(); }};
