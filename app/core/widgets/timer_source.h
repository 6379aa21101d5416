#pragma once

#include <QHash>

#include <functional>

class QTimer;

// One-shot timers behind an interface, so views with timed behaviour can be
// driven by a virtual clock in tests. UI thread.
class TimerSource
{
public:
    using Id = int;
    virtual ~TimerSource() = default;
    virtual Id start(int ms, std::function<void()> fire) = 0;
    virtual void cancel(Id id) = 0; // unknown or fired ids are ignored
};

// The real timers on the event loop; pending ones die with the source.
class QtTimerSource final : public TimerSource
{
public:
    ~QtTimerSource() override;
    Id start(int ms, std::function<void()> fire) override;
    void cancel(Id id) override;

private:
    Id m_next = 0;
    QHash<Id, QTimer *> m_timers;
};
