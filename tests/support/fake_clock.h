/*
 * A clock for tests that stands still until it is advanced by hand. Timers of both kinds become
 * entries in one list, and the caller's handle cancels its entry when destroyed. Advancing steps
 * from one due time to the next, so each callback reads its own due time as the present. Posted
 * work waits in a separate queue that only runPosted empties; advancing does not touch it.
 */
#pragma once

#include "core/time/clock.h"

#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <optional>

// Time moves only when the test says so; timers fire in due order.
class FakeClock : public Clock
{
public:
    struct Entry
    {
        qint64 due = 0;
        qint64 period = 0; // 0: single shot
        std::function<void()> fire;
        bool cancelled = false;
        // Breaks ties: timers due at the same moment fire in the order they were asked for.
        quint64 seq = 0;
    };

    qint64 nowUs() const override { return m_now; }
    std::unique_ptr<ClockTimer> singleShot(qint64 delayUs, std::function<void()> fire) override
    {
        return add(delayUs, 0, std::move(fire));
    }
    std::unique_ptr<ClockTimer> periodic(qint64 periodUs, std::function<void()> fire) override
    {
        return add(periodUs, periodUs, std::move(fire));
    }
    void post(std::function<void()> run) override { m_posted.push_back(std::move(run)); }

    // Fires every timer due up to now + us, then leaves the clock there.
    void advanceUs(qint64 us)
    {
        const qint64 target = m_now + us;
        // Looked up anew each round, as a callback may add or cancel timers. A 10 ms periodic
        // timer advanced by 25 ms fires at 10 and 20, and the clock ends at 25.
        while (auto e = earliest()) {
            if (e->due > target)
                break;
            m_now = e->due;
            fire(e);
        }
        m_now = target;
    }
    void advanceMs(qint64 ms) { advanceUs(ms * 1000); }
    // Milliseconds since the clock was made, for tests that count from zero.
    qint64 elapsedMs() const { return (m_now - kStartUs) / 1000; }
    void advanceToMs(qint64 ms) { advanceUs(kStartUs + ms * 1000 - m_now); }
    // Fires the earliest timer lateUs after its due time.
    bool fireNextLate(qint64 lateUs)
    {
        auto e = earliest();
        if (!e)
            return false;
        // A timer due at 10 ms and fired 5 ms late reads 15 ms. The maximum keeps the clock from
        // going back when the timer is already overdue.
        m_now = qMax(m_now, e->due + lateUs);
        fire(e);
        return true;
    }
    std::optional<qint64> nextDueUs() const
    {
        // The cast is needed because the search also drops cancelled entries, which changes
        // nothing a caller can see.
        auto e = const_cast<FakeClock *>(this)->earliest();
        return e ? std::optional<qint64>(e->due) : std::nullopt;
    }
    int activeCount() const
    {
        return int(std::count_if(m_entries.begin(), m_entries.end(), [](const auto &e) { return !e->cancelled; }));
    }
    int postedCount() const { return int(m_posted.size()); }
    // Every delay or period asked for, in order.
    QList<qint64> requestedUs() const { return m_requested; }
    void runPosted()
    {
        while (!m_posted.empty()) {
            auto run = std::move(m_posted.front());
            // Taken off before it runs, so work it posts joins the queue and runs in this same
            // call.
            m_posted.pop_front();
            run();
        }
    }

private:
    class Handle : public ClockTimer
    {
    public:
        explicit Handle(std::weak_ptr<Entry> e) : m_entry(std::move(e)) {}
        ~Handle() override
        {
            if (auto e = m_entry.lock())
                e->cancelled = true;
        }

    private:
        // Weak, so a handle may outlive its entry or the clock.
        std::weak_ptr<Entry> m_entry;
    };

    std::unique_ptr<ClockTimer> add(qint64 delay, qint64 period, std::function<void()> fire)
    {
        m_requested.append(delay);
        auto e = std::make_shared<Entry>(Entry{m_now + delay, period, std::move(fire), false, m_seq++});
        m_entries.push_back(e);
        return std::make_unique<Handle>(e);
    }
    std::shared_ptr<Entry> earliest()
    {
        m_entries.remove_if([](const auto &e) { return e->cancelled; });
        std::shared_ptr<Entry> best;
        for (const auto &e : m_entries)
            if (!best || e->due < best->due || (e->due == best->due && e->seq < best->seq))
                best = e;
        return best;
    }
    void fire(const std::shared_ptr<Entry> &e)
    {
        // Settled before the callback runs, so a finished single shot no longer counts as active
        // from within it. A period is added to the due time, not to the present, so late firing
        // causes no drift.
        if (e->period > 0)
            e->due += e->period;
        else
            e->cancelled = true;
        auto run = e->fire; // the entry may be cancelled from within
        run();
    }

    static constexpr qint64 kStartUs = 1'000'000'000;
    qint64 m_now = kStartUs;
    quint64 m_seq = 0;
    std::list<std::shared_ptr<Entry>> m_entries;
    std::list<std::function<void()>> m_posted;
    QList<qint64> m_requested;
};
