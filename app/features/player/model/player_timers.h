#pragma once

#include <QElapsedTimer>

#include <functional>
#include <memory>

// A running timer; destroying it cancels it.
class PlayerTimer
{
public:
    virtual ~PlayerTimer() = default;
};

// Time and timers of the player, injected so that tests drive them by hand.
// UI thread only.
class PlayerTimers
{
public:
    virtual ~PlayerTimers() = default;
    // Monotonic microseconds.
    virtual qint64 nowUs() const = 0;
    virtual std::unique_ptr<PlayerTimer> singleShot(qint64 delayUs, std::function<void()> fire) = 0;
    virtual std::unique_ptr<PlayerTimer> periodic(qint64 periodUs, std::function<void()> fire) = 0;
    // Runs on a later turn of the event loop, never within the caller.
    virtual void post(std::function<void()> run) = 0;
};

// QTimer (precise) and a monotonic clock.
class QtPlayerTimers : public PlayerTimers
{
public:
    QtPlayerTimers();
    qint64 nowUs() const override;
    std::unique_ptr<PlayerTimer> singleShot(qint64 delayUs, std::function<void()> fire) override;
    std::unique_ptr<PlayerTimer> periodic(qint64 periodUs, std::function<void()> fire) override;
    void post(std::function<void()> run) override;

private:
    QElapsedTimer m_clock;
};
