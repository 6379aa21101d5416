/*
 * Lets a test stop chosen requests and let them go later. A request's thread calls wait, which
 * moves the matching rule from armed to held and sleeps until release, clear, stop or the time
 * limit ends the hold. Those calls change the shared entries under one mutex and wake all
 * sleepers, and each sleeper looks up its own entry again. The random delays share the mutex but
 * not the rules.
 */
#include "request_holds.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace palvo::service {

namespace {

const char *stateName(int state)
{
    // The order must match the State enum, whose value is the index.
    static const char *names[] = {"armed", "held", "released", "dropped", "done"};
    return names[state];
}

} // namespace

uint64_t RequestHolds::add(const Rule &rule)
{
    std::lock_guard lock(m_mutex);
    Entry e;
    // Ids start at 1, which leaves 0 free to mean "no rule" in wait.
    e.id = ++m_nextId;
    e.rule = rule;
    e.rule.nth = std::max(1, rule.nth);
    m_entries.push_back(std::move(e));
    return m_nextId;
}

bool RequestHolds::armed() const
{
    std::lock_guard lock(m_mutex);
    for (const Entry &e : m_entries)
        if (e.state == State::Armed)
            return true;
    return false;
}

RequestHolds::Outcome RequestHolds::wait(const std::string &method, const std::string &path, const std::string &userUid,
                                         const std::string &deviceUid, Stage stage)
{
    std::unique_lock lock(m_mutex);
    uint64_t id = 0;
    for (Entry &e : m_entries) {
        const Rule &r = e.rule;
        if (e.state != State::Armed || r.stage != stage || r.path != path || (!r.method.empty() && r.method != method)
            || (!r.userUid.empty() && r.userUid != userUid) || (!r.deviceUid.empty() && r.deviceUid != deviceUid)
            || std::find(r.notDevices.begin(), r.notDevices.end(), deviceUid) != r.notDevices.end())
            continue;
        // Each matching request counts once per rule it reaches. With nth 3 the first two pass on
        // to the later rules and the third is held. Rules after the one that holds it do not count
        // it.
        if (++e.seen < r.nth)
            continue;
        e.state = State::Held;
        e.heldDevice = deviceUid;
        id = e.id;
        break;
    }
    if (id == 0)
        return Outcome::Go;
    m_changed.notify_all();
    // The entry is looked up by id each time, because during the sleep add may move the vector's
    // elements and clear may remove them; a kept pointer would dangle.
    const auto entry = [&]() -> Entry * {
        for (Entry &e : m_entries)
            if (e.id == id)
                return &e;
        return nullptr;
    };
    // The mutex is free during the sleep, so release can get in. The result is false only when the
    // time ran out with the rule still held.
    const bool released = m_changed.wait_for(lock, std::chrono::seconds(kMaxHoldSecs), [&] {
        const Entry *e = entry();
        return m_stopping || !e || e->state != State::Held;
    });
    Entry *e = entry();
    if (!released)
        std::cerr << "[Service] a held " << method << ' ' << path << " was never released; it goes on" << std::endl;
    // Only a release with drop set drops the request; a cleared rule or a stopping service lets it
    // go on.
    const bool drop = e && e->state == State::Dropped && !m_stopping;
    if (e)
        e->state = State::Done;
    m_changed.notify_all();
    return drop ? Outcome::Drop : Outcome::Go;
}

// A rule that is already released, dropped or done keeps its state, and the answer is still true
// because the id exists.
bool RequestHolds::release(uint64_t id, bool drop)
{
    std::lock_guard lock(m_mutex);
    for (Entry &e : m_entries) {
        if (e.id != id)
            continue;
        // A rule released before its request came holds nothing any more.
        if (e.state == State::Armed || e.state == State::Held)
            e.state = drop ? State::Dropped : State::Released;
        m_changed.notify_all();
        return true;
    }
    return false;
}

void RequestHolds::clear()
{
    std::lock_guard lock(m_mutex);
    // Sleepers find their entry gone and take that as leave to go on.
    m_entries.clear();
    m_changed.notify_all();
}

void RequestHolds::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_changed.notify_all();
}

nlohmann::json RequestHolds::list() const
{
    std::lock_guard lock(m_mutex);
    nlohmann::json out = nlohmann::json::array();
    for (const Entry &e : m_entries)
        out.push_back({{"id", e.id},
                       {"method", e.rule.method},
                       {"path", e.rule.path},
                       {"userUid", e.rule.userUid},
                       {"deviceUid", e.rule.deviceUid},
                       {"nth", e.rule.nth},
                       {"stage", e.rule.stage == Stage::Request ? "request" : "answer"},
                       {"seen", e.seen},
                       {"state", stateName(static_cast<int>(e.state))},
                       {"heldDevice", e.heldDevice}});
    return out;
}

void RequestHolds::setJitter(uint64_t seed, int maxMs, std::vector<std::string> prefixes)
{
    std::lock_guard lock(m_mutex);
    // Seeding again restarts the sequence, so the same seed and the same order of arrivals give
    // the same delays.
    m_random.seed(seed);
    m_jitterMaxMs = std::max(0, maxMs);
    m_jitterPrefixes = std::move(prefixes);
}

int RequestHolds::jitterMs(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    if (m_jitterMaxMs <= 0)
        return 0;
    // A path that fits no prefix draws no number and so does not shift the delays of the others.
    // Both ends are possible: a maximum of 50 gives 0 to 50.
    for (const std::string &prefix : m_jitterPrefixes)
        if (path.rfind(prefix, 0) == 0)
            return static_cast<int>(std::uniform_int_distribution<int>(0, m_jitterMaxMs)(m_random));
    return 0;
}

} // namespace palvo::service
