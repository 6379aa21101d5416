/*
 * Keeps pending callbacks in a map sorted by due time and then by id, so timers due at the same
 * moment fire in the order they were started.
 */
#pragma once

#include "core/widgets/timer_source.h"

#include <functional>
#include <map>
#include <utility>

// One-shot timers on a virtual clock: advanceTo() fires whatever falls due, in order.
class VirtualTimers : public TimerSource
{
public:
    int now = 0;

    Id start(int ms, std::function<void()> fire) override
    {
        const Id id = ++m_next;
        m_due.emplace(std::pair{now + ms, id}, std::move(fire));
        return id;
    }
    void cancel(Id id) override
    {
        for (auto it = m_due.begin(); it != m_due.end(); ++it)
            if (it->first.second == id) {
                m_due.erase(it);
                return;
            }
    }
    void advanceTo(int t)
    {
        while (!m_due.empty() && m_due.begin()->first.first <= t) {
            // The entry leaves the map before its callback runs, so a callback may start or cancel
            // timers; one it starts that falls due by t fires in this same call.
            auto node = m_due.extract(m_due.begin());
            now = node.key().first;
            node.mapped()();
        }
        now = t;
    }
    std::size_t pending() const { return m_due.size(); }

private:
    Id m_next = 0;
    std::map<std::pair<int, Id>, std::function<void()>> m_due;
};
