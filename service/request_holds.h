#pragma once

// Test control only: requests held at a chosen point until the test lets them
// go, and seeded random delays, so that a test can set up a race between
// devices and replay it. Nothing here runs unless the service was started with
// --test-control.

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace palvo::service {

class RequestHolds {
public:
    // Where a request waits: before its handler runs (nothing of it has taken
    // effect, its body is still unread), or with its answer made and not yet sent.
    enum class Stage { Request, Answer };

    struct Rule {
        std::string method;    // empty: any
        std::string path;      // exact
        std::string userUid;   // empty: any account
        std::string deviceUid; // empty: any caller
        std::vector<std::string> notDevices; // callers never held (the devices already there)
        int nth = 1;           // the nth matching request from now on is held
        Stage stage = Stage::Request;
    };

    // What the held request does once the wait is over.
    enum class Outcome { Go, Drop };

    uint64_t add(const Rule &rule);
    // True when some rule still waits for its request, so the caller is worth resolving.
    bool armed() const;
    // Holds the request when it is the one a rule waits for; Go at once otherwise.
    // A hold that no one releases ends after kMaxHoldSecs (the request goes on),
    // so a forgotten hold cannot keep the service from stopping.
    Outcome wait(const std::string &method, const std::string &path, const std::string &userUid,
                 const std::string &deviceUid, Stage stage);
    // False when no rule has that id.
    bool release(uint64_t id, bool drop);
    // Every hold let go (held requests go on) and every rule forgotten.
    void clear();
    // Wakes every held request for good: the service is stopping.
    void stop();
    nlohmann::json list() const;

    // Requests whose path starts with one of `prefixes` wait a random 0..maxMs
    // before their handler runs, drawn in arrival order from `seed`; maxMs 0 ends it.
    void setJitter(uint64_t seed, int maxMs, std::vector<std::string> prefixes);
    int jitterMs(const std::string &path);

    static constexpr int kMaxHoldSecs = 300;

private:
    enum class State { Armed, Held, Released, Dropped, Done };
    struct Entry {
        uint64_t id = 0;
        Rule rule;
        State state = State::Armed;
        int seen = 0;
        std::string heldDevice;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;
    uint64_t m_nextId = 0;
    bool m_stopping = false;
    std::mt19937_64 m_random;
    int m_jitterMaxMs = 0;
    std::vector<std::string> m_jitterPrefixes;
};

} // namespace palvo::service
