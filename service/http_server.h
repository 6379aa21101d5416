#pragma once

#include "store.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace palvo::service {

using Json = nlohmann::json;

struct Caller {
    std::string userUid;
    std::string deviceUid;
};

// Answers a bearer token with its account and device, or nothing (Accounts implements it).
using Authenticator = std::function<std::optional<Caller>(const std::string &bearer)>;

// One request as the route handlers see it.
struct Call {
    const httplib::Request &req;
    httplib::Response &res;
    Json body;                   // the JSON object of a POST body ({} when there is none)
    std::optional<Caller> caller; // set on routes that need the token
    std::string base;            // scheme://host:port the client used

    std::string match(std::size_t i) const { return req.matches[i]; }
    std::string peer() const { return req.remote_addr; }
    void json(int status, const Json &value);
    void error(int status, const std::string &message);
    void html(int status, const std::string &page);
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
    void log(const httplib::Request &req, const httplib::Response &res);
    Json logEntries() const;
    void clearLog();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Fault> m_faults;
    std::deque<Json> m_log;
};

// Masks what must never appear in a log: bearer tokens, passwords, passphrase hashes, link tokens.
Json maskedRequest(const httplib::Request &req);

// Counts misses per key inside a sliding window; in memory, per process.
class RateLimiter {
public:
    RateLimiter(int maxMisses, int64_t windowSecs, const Clock &clock)
        : m_max(maxMisses), m_window(windowSecs), m_clock(clock) {}
    bool blocked(const std::string &key);
    void miss(const std::string &key);

private:
    void prune(std::deque<int64_t> &times);
    int m_max;
    int64_t m_window;
    const Clock &m_clock;
    std::mutex m_mutex;
    std::map<std::string, std::deque<int64_t>> m_misses;
};

enum class Auth { None, Bearer };

class HttpServer {
public:
    struct Options {
        std::string certFile; // TLS when both are given
        std::string keyFile;
        bool testControl = false;
    };

    HttpServer(const Options &options, Clock &clock);
    ~HttpServer();

    void setAuthenticator(Authenticator auth) { m_auth = std::move(auth); }

    using Handler = std::function<void(Call &)>;
    void get(const std::string &pattern, Auth auth, Handler handler);
    void post(const std::string &pattern, Auth auth, Handler handler);
    // Raw routes for bodies that must not sit in memory.
    httplib::Server &raw() { return *m_server; }

    int bind(const std::string &host, int port); // the port, or -1
    bool run();
    void stop();
    bool tls() const { return m_tls; }
    std::string baseUrl(const httplib::Request &req) const;

    static constexpr std::size_t kMaxJsonBody = 4u << 20;
    static constexpr int64_t kMaxUpload = int64_t(8) << 30;

private:
    void install();
    void dispatch(const httplib::Request &req, httplib::Response &res, Auth auth, const Handler &handler);

    std::unique_ptr<httplib::Server> m_server;
    bool m_tls = false;
    bool m_testControl = false;
    Clock &m_clock;
    Authenticator m_auth;
    TestControl m_control;
    std::string m_host;
    int m_port = 0;
};

bool isLoopbackHost(const std::string &host);
bool isSafeId(const std::string &id); // [A-Za-z0-9_-]{1,64}
std::string htmlEscape(const std::string &text);

} // namespace palvo::service

namespace palvo::service {
// A plain page of the stand-in (confirmation, reset, sign-in forms); body is trusted HTML.
std::string simplePage(const std::string &title, const std::string &bodyHtml);
} // namespace palvo::service
