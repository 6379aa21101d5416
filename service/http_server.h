#pragma once

#include "request_holds.h"
#include "store.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace palvo::service {

using Json = nlohmann::json;

struct Caller {
    std::string userUid;
    std::string deviceUid;
};

// Answers a bearer token with its account and device, or nothing (Accounts implements it).
using Authenticator = std::function<std::optional<Caller>(const std::string &bearer)>;

// A request that cannot be taken as sent; the route answers 400 with the message.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One request as the route handlers see it.
struct Call {
    const httplib::Request &req;
    httplib::Response &res;
    Json body;                    // the JSON object of a POST body ({} when there is none)
    std::optional<Caller> caller; // set on routes that need the token
    std::string base;             // the service's public address (scheme://host:port), never the Host header

    std::string match(std::size_t i) const { return req.matches[i]; }
    std::string peer() const { return req.remote_addr; }
    // A query or form parameter; every parameter is valid UTF-8 by the time a handler runs.
    std::string param(const char *key) const { return req.get_param_value(key); }
    // The bearer token of the Authorization header, or empty.
    std::string bearer() const;

    // Fields of the JSON body. A missing or null field gives nothing; a field of another type
    // throws BadRequest. Texts are valid UTF-8 (the parser checks them).
    std::optional<std::string> text(const char *key) const;
    std::string text(const char *key, const std::string &fallback) const { return text(key).value_or(fallback); }
    std::optional<int64_t> integer(const char *key) const;
    std::optional<bool> flag(const char *key) const;
    const Json *array(const char *key) const;

    void json(int status, const Json &value);
    void error(int status, const std::string &message);
    void html(int status, const std::string &page);
    // An error in the form the route's reader expects: a page for browser routes, else JSON.
    void fail(int status, const std::string &message);
};

// Fault injection and the request log of the test-control mode.
class TestControl {
public:
    struct Fault {
        int status = 0;           // answer this status instead
        int delayMs = 0;          // wait before answering
        int64_t stallAfter = -1;  // send this many body bytes, then stop sending
        int count = 1;            // how many requests it hits (-1: all)
    };

    void addFault(const std::string &path, const Fault &fault);
    void clearFaults();
    std::optional<Fault> takeFault(const std::string &path);
    // A request is on the log from its arrival (method, path, headers: one held by a
    // fault shows), and whole (body, status) before its answer goes out.
    uint64_t logArrival(const httplib::Request &req);
    void logAnswer(uint64_t arrival, const httplib::Request &req, const httplib::Response &res);
    Json logEntries() const;
    void clearLog();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Fault> m_faults;
    std::deque<std::pair<uint64_t, Json>> m_log;
    uint64_t m_arrivals = 0;
};

// Masks what must never appear in a log: bearer tokens, passwords, passphrase hashes, link tokens.
// A body nested deeper than kMaxLoggedDepth is logged as its size only.
Json maskedRequest(const httplib::Request &req);
constexpr std::size_t kMaxLoggedDepth = 64;

// Counts tries per key inside a sliding window; in memory, per process. A try is taken before the
// work it guards (a slow hash, a lookup), so that parallel requests get no more than the limit.
class RateLimiter {
public:
    RateLimiter(int maxTries, int64_t windowSecs, const Clock &clock)
        : m_max(maxTries), m_window(windowSecs), m_clock(clock) {}
    // Takes one try for key; false (and nothing taken) when the window holds the limit already.
    bool take(const std::string &key);
    // Gives a try back: it succeeded and does not count.
    void giveBack(const std::string &key);
    // Seconds until the next try would be taken (at least 1).
    int64_t retryAfter(const std::string &key);
    // Forgets keys whose tries have all left the window.
    void sweep();

private:
    void prune(std::deque<int64_t> &times);
    int m_max;
    int64_t m_window;
    const Clock &m_clock;
    std::mutex m_mutex;
    std::map<std::string, std::deque<int64_t>> m_tries;
};

enum class Auth { None, Bearer };

class HttpServer {
public:
    struct Options {
        std::string certFile; // TLS when both are given
        std::string keyFile;
        bool testControl = false;
        std::string publicUrl; // the address links are made of; else the one it listens on
    };

    HttpServer(const Options &options, Clock &clock);
    ~HttpServer();

    void setAuthenticator(Authenticator auth) { m_auth = std::move(auth); }
    // Runs after each move of the test clock (test-control mode), before the move is answered.
    void setClockHook(std::function<void()> hook) { m_clockHook = std::move(hook); }

    using Handler = std::function<void(Call &)>;
    void get(const std::string &pattern, Auth auth, Handler handler);
    void post(const std::string &pattern, Auth auth, Handler handler);
    // Raw routes for bodies that must not sit in memory.
    httplib::Server &raw() { return *m_server; }

    int bind(const std::string &host, int port); // the port, or -1
    bool run();
    void stop();
    bool tls() const { return m_tls; }
    const std::string &baseUrl() const { return m_base; }

    static constexpr std::size_t kMaxJsonBody = 4u << 20;
    static constexpr std::size_t kMaxJsonDepth = 64;
    static constexpr int64_t kMaxUpload = int64_t(8) << 30;

private:
    void install();
    void dispatch(const httplib::Request &req, httplib::Response &res, Auth auth, const Handler &handler);
    void installRaceControl();
    // The test's hold on this request at `stage`, if any; true when it is to be dropped.
    bool heldAndDropped(const httplib::Request &req, RequestHolds::Stage stage);

    std::unique_ptr<httplib::Server> m_server;
    std::atomic<bool> m_runEnded{false};
    std::function<void()> m_widenBacklog;
    bool m_tls = false;
    bool m_testControl = false;
    Clock &m_clock;
    Authenticator m_auth;
    std::function<void()> m_clockHook;
    TestControl m_control;
    RequestHolds m_holds;
    std::string m_publicUrl;
    std::string m_base;
};

bool isLoopbackHost(const std::string &host);
bool isSafeId(const std::string &id); // [A-Za-z0-9_-]{1,64}
std::string htmlEscape(const std::string &text);
// scheme://host[:port] with nothing after it; the normal form, or empty when it is not one.
std::string normalPublicUrl(const std::string &url);

// A plain page of the stand-in (confirmation, reset, sign-in forms); body is trusted HTML.
std::string simplePage(const std::string &title, const std::string &bodyHtml);

} // namespace palvo::service
