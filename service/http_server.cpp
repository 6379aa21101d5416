/*
 * Runs an HTTP or HTTPS server on cpp-httplib and turns its raw requests into checked calls for
 * the registered handlers. A request passes the pre-routing hook (test log, holds, faults, length
 * check), then dispatch, which checks UTF-8, sign-in and the JSON body before the handler runs,
 * then the post-routing hook, which logs the answer and applies a stall. The two hooks share
 * thread-local state, so both must run on the worker that serves the request. The order of calls
 * is bind, which fills the base address, then run, which blocks, with stop coming from another
 * thread. The rate limiter stands apart, behind its own mutex.
 */
#include "http_server.h"

#include "connection_guard.h"
#include "text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <regex>
#include <thread>
#include <utility>

namespace palvo::service {

namespace {

// The stall of the current request, handed from pre- to post-routing (same worker thread).
thread_local std::optional<int64_t> t_stallAfter;
// Log number of the current request, passed from pre- to post-routing like the stall. 0 means
// there is no entry to fill in, and logAnswer then appends a new one.
thread_local uint64_t t_logArrival = 0;
std::atomic<bool> g_stopping{false};

// Polls every 50 ms, 600 times at most, so a stop of the server frees the worker within one step
// instead of after the full 30 s.
void hold(httplib::DataSink &sink)
{
    // A stalled answer stays open until the client gives up, the server stops or 30 s pass.
    for (int i = 0; i < 600 && !g_stopping && sink.is_writable(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Works on its own copy and calls itself once per nesting level, so callers must bound the depth
// first, as maskedRequest does. A listed key loses its whole value, whatever its type:
// {"a":{"token":[1,2]}} becomes {"a":{"token":"***"}}.
Json maskJson(Json value)
{
    static const char *secret[] = {"password", "passphrase", "token", "code", "newPassword", "ticket"};
    if (value.is_object()) {
        for (auto &[key, v] : value.items()) {
            if (std::find(std::begin(secret), std::end(secret), key) != std::end(secret))
                v = "***";
            else
                v = maskJson(v);
        }
    } else if (value.is_array()) {
        for (auto &v : value)
            v = maskJson(v);
    }
    return value;
}

// Browser routes answer errors as pages; the rest as JSON.
bool isPage(const std::string &path)
{
    // rfind(x, 0) == 0 is a prefix test. So /api/sync/x gets JSON, while /api/auth/oauth/x and any
    // path outside /api/ get a page.
    return path.rfind("/api/", 0) != 0 || path.rfind("/api/auth/oauth/", 0) == 0;
}

// dispatch calls this before anything else, so handlers can store or echo the path and parameters
// without meeting invalid UTF-8.
bool validParams(const httplib::Request &req)
{
    if (!isValidUtf8(req.path))
        return false;
    for (const auto &[key, value] : req.params)
        if (!isValidUtf8(key) || !isValidUtf8(value))
            return false;
    return true;
}

// Wording for error messages; is_number covers whole numbers and fractions alike.
const char *typeName(const Json &v)
{
    return v.is_string() ? "a text" : v.is_number() ? "a number" : v.is_boolean() ? "true or false"
        : v.is_array()   ? "a list"
        : v.is_object()  ? "an object"
                         : "null";
}

// Returns the exception instead of throwing it, so the throw stays visible at the caller. dispatch
// turns it into a 400 with this text, for example: "count" must be a number.
BadRequest wrongType(const char *key, const char *wanted)
{
    return BadRequest(std::string("\"") + key + "\" must be " + wanted + ".");
}

} // namespace

// The prefix is compared with its exact case and must be followed by something: a bare "Bearer "
// gives the empty string, which dispatch treats as not signed in.
std::string Call::bearer() const
{
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (header.size() > prefix.size() && header.compare(0, prefix.size(), prefix) == 0)
        return header.substr(prefix.size());
    return {};
}

// A missing key and an explicit null both give nullopt; a value of another type throws, so a
// caller's default cannot hide a client's mistake. The other getters below follow the same rule.
std::optional<std::string> Call::text(const char *key) const
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw wrongType(key, "a text");
    return it->get<std::string>();
}

std::optional<int64_t> Call::integer(const char *key) const
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    // Tested before is_number_integer, which is true for unsigned values too. Without this branch
    // a value above INT64_MAX would turn negative in the conversion.
    if (it->is_number_unsigned()) {
        if (it->get<uint64_t>() > uint64_t(INT64_MAX))
            throw wrongType(key, "a smaller number");
        return static_cast<int64_t>(it->get<uint64_t>());
    }
    if (it->is_number_integer())
        return it->get<int64_t>();
    if (!it->is_number_float())
        throw wrongType(key, "a number");
    // Numbers written as 1e3 or 2.0 arrive as floating point and are accepted. The bound of 9.0e18
    // lies below 2^63 (about 9.22e18), so the cast stays in range; NaN and infinity are refused
    // first because casting them is undefined. Fractions are cut towards zero: 2.9 gives 2, -2.9
    // gives -2.
    const double v = it->get<double>();
    if (!std::isfinite(v) || std::fabs(v) > 9.0e18)
        throw wrongType(key, "a smaller number");
    return static_cast<int64_t>(v);
}

// Nothing is converted: 1 or "true" is refused, not read as true.
std::optional<bool> Call::flag(const char *key) const
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        throw wrongType(key, "true or false");
    return it->get<bool>();
}

// The pointer leads into body, so it holds as long as this Call lives and body is not changed.
// nullptr means the list was not given, which differs from a given but empty list; the jitter
// route relies on that difference.
const Json *Call::array(const char *key) const
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return nullptr;
    if (!it->is_array())
        throw BadRequest(std::string("\"") + key + "\" must be a list, not " + typeName(*it) + ".");
    return &*it;
}

// -1 writes the JSON on one line. The replace handler matters because the default one throws on
// invalid UTF-8, which would turn a readable answer into a 500.
void Call::json(int status, const Json &value)
{
    res.status = status;
    // Texts stored before they were checked may hold invalid bytes: they are mended, not refused.
    res.set_content(value.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void Call::error(int status, const std::string &message) { json(status, Json{{"error", message}}); }

// The page goes out as it is; whoever builds it must have escaped the texts in it.
void Call::html(int status, const std::string &page)
{
    res.status = status;
    res.set_content(page, "text/html; charset=utf-8");
}

// Takes plain text and escapes it for a page itself, so callers must not escape it first. Code
// that needs JSON on every path, such as the 401 in dispatch, calls error() instead.
void Call::fail(int status, const std::string &message)
{
    if (isPage(req.path))
        return html(status, simplePage("Request not accepted", "<p>" + htmlEscape(message) + "</p>"));
    error(status, message);
}

// Builds one log entry with secrets replaced by ***. Names repeated among headers or parameters
// share one key, so the last one read stays. An empty body is logged as null.
Json maskedRequest(const httplib::Request &req)
{
    Json headers = Json::object();
    for (const auto &[name, value] : req.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        // The scheme is kept for a bearer header, so the log still shows whether a token was sent;
        // other schemes are masked whole.
        if (lower == "authorization")
            headers[lower] = value.rfind("Bearer ", 0) == 0 ? "Bearer ***" : "***";
        else if (lower == "x-passphrase-hash" || lower == "cookie")
            headers[lower] = "***";
        else
            headers[lower] = value;
    }
    Json query = Json::object();
    for (const auto &[key, value] : req.params)
        query[key] = (key == "t" || key == "token" || key == "sig" || key == "nonce" || key == "ticket") ? "***" : value;
    Json body;
    if (!req.body.empty()) {
        const auto type = req.get_header_value("Content-Type");
        if (type.find("application/x-www-form-urlencoded") != std::string::npos) {
            // $1 keeps the field name, and a value ends at the next &: "user=a&password=b" becomes
            // "user=a&password=***". The names are not anchored, so a longer name that ends in one
            // of them is masked as well.
            body = std::regex_replace(req.body, std::regex("(password|nonce|t)=[^&]*"), "$1=***");
        } else if (jsonDepth(req.body) > kMaxLoggedDepth) {
            // The depth is measured on the raw text, before parsing, because maskJson recurses
            // once per level.
            body = "<" + std::to_string(req.body.size()) + " bytes, nested deeper than "
                + std::to_string(kMaxLoggedDepth) + " levels>";
        } else {
            // With exceptions off, a body that is not JSON comes back as discarded and just its
            // size is logged, for example "<12 bytes>".
            auto parsed = Json::parse(req.body, nullptr, false);
            body = parsed.is_discarded() ? Json("<" + std::to_string(req.body.size()) + " bytes>")
                                         : maskJson(parsed);
        }
    }
    return Json{{"method", req.method}, {"path", req.path}, {"query", query}, {"headers", headers},
                {"body", body}};
}

// Each path has one fault at a time: a second one for the same path replaces the first, along with
// what was left of its count.
void TestControl::addFault(const std::string &path, const Fault &fault)
{
    std::lock_guard lock(m_mutex);
    m_faults[path] = fault;
}

void TestControl::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

// Each call uses up one turn. With count 2, the first call leaves 1, the second reaches 0 and
// erases the fault, the third finds nothing. A count of 0 or less is not counted down, so that
// fault stays until clearFaults.
std::optional<TestControl::Fault> TestControl::takeFault(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    auto it = m_faults.find(path);
    if (it == m_faults.end())
        return std::nullopt;
    // Copied before the erase below, which destroys the stored one.
    Fault fault = it->second;
    if (it->second.count > 0 && --it->second.count == 0)
        m_faults.erase(it);
    return fault;
}

// Requests to the test routes are left out, so reading the log does not add to it; they return 0.
uint64_t TestControl::logArrival(const httplib::Request &req)
{
    if (req.path.rfind("/api/test/", 0) == 0)
        return 0;
    // Masked before the lock is taken, so parsing and regex work on one request does not hold up
    // the others.
    Json entry = maskedRequest(req);
    std::lock_guard lock(m_mutex);
    m_log.emplace_back(++m_arrivals, std::move(entry));
    if (m_log.size() > 2000)
        m_log.pop_front();
    // Read while the lock is still held, so it is the number given to this request and not to a
    // later one.
    return m_arrivals;
}

// Puts the finished entry in the place of the arrival's, so the log keeps the order of arrival
// even when answers overtake each other.
void TestControl::logAnswer(uint64_t arrival, const httplib::Request &req, const httplib::Response &res)
{
    if (req.path.rfind("/api/test/", 0) == 0)
        return;
    // Built anew, not patched: the library reads the body after the pre-routing hook, so the
    // arrival entry was made without it.
    Json entry = maskedRequest(req);
    entry["status"] = res.status;
    std::lock_guard lock(m_mutex);
    // Searched from the newest end, where a request just served is likely to be. With arrival 0
    // the loop does not run at all.
    for (auto it = m_log.rbegin(); arrival != 0 && it != m_log.rend(); ++it) {
        if (it->first == arrival) {
            it->second = std::move(entry);
            return;
        }
    }
    // Refused before routing, or its arrival already pushed out of the log.
    m_log.emplace_back(++m_arrivals, std::move(entry));
    if (m_log.size() > 2000)
        m_log.pop_front();
}

// Copies the entries under the lock, oldest first, and leaves out the arrival numbers.
Json TestControl::logEntries() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Json> out;
    out.reserve(m_log.size());
    for (const auto &[arrival, entry] : m_log)
        out.push_back(entry);
    return Json(std::move(out));
}

// The arrival counter is not reset. A request still being served when the log is cleared therefore
// cannot match a newer entry's number; its answer is appended instead.
void TestControl::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

// The caller must hold m_mutex. Times are appended in clock order, so the oldest is in front and
// the loop can stop at the first one still inside. A try leaves exactly one window after it was
// made: with a window of 60, one made at 100 counts at 159 and is gone at 160.
void RateLimiter::prune(std::deque<int64_t> &times)
{
    const int64_t from = m_clock.now() - m_window;
    while (!times.empty() && times.front() <= from)
        times.pop_front();
}

// A sliding window: true records the try, false records nothing, so repeated calls while blocked
// do not lengthen the wait.
bool RateLimiter::take(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    auto &times = m_tries[key];
    prune(times);
    if (static_cast<int>(times.size()) >= m_max)
        return false;
    times.push_back(m_clock.now());
    return true;
}

// Takes back the newest try of the key, for an attempt that should not count after all. An unknown
// key is ignored, and a key left without tries is removed from the map.
void RateLimiter::giveBack(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    auto it = m_tries.find(key);
    if (it == m_tries.end() || it->second.empty())
        return;
    it->second.pop_back();
    if (it->second.empty())
        m_tries.erase(it);
}

// Tells how long until the oldest try leaves the window. With a window of 60, the oldest at 100
// and now 130, the result is 100 + 60 - 130 + 1 = 31. When there is room already the answer is 1;
// the test for empty also keeps front() from an empty queue if m_max is 0.
int64_t RateLimiter::retryAfter(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    auto &times = m_tries[key];
    prune(times);
    if (static_cast<int>(times.size()) < m_max || times.empty())
        return 1;
    return std::max<int64_t>(1, times.front() + m_window - m_clock.now() + 1);
}

// take and retryAfter create an entry for each key they are asked about, so the map would keep
// growing without this. erase returns the next position, which keeps the loop valid while it
// removes.
void RateLimiter::sweep()
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_tries.begin(); it != m_tries.end();) {
        prune(it->second);
        it = it->second.empty() ? m_tries.erase(it) : std::next(it);
    }
}

bool isLoopbackHost(const std::string &host)
{
    if (host == "localhost" || host == "::1" || host == "[::1]")
        return true;
    in_addr addr{};
    return inet_pton(AF_INET, host.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

// The whole text must match, so the empty string, dots, slashes and anything above 64 characters
// are refused.
bool isSafeId(const std::string &id)
{
    static const std::regex re("[A-Za-z0-9_-]{1,64}");
    return std::regex_match(id, re);
}

// One pass over the input, so the & of an inserted entity is not escaped again. Both kinds of
// quotes are covered, which lets the result stand inside attribute values too. UTF-8 bytes pass
// unchanged.
std::string htmlEscape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string normalPublicUrl(const std::string &url)
{
    static const std::regex re(R"((https?)://([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?/?)");
    std::smatch m;
    if (!std::regex_match(url, m, re))
        return {};
    std::string host = m[2];
    std::transform(host.begin(), host.end(), host.begin(), ::tolower);
    return std::string(m[1]) + "://" + host + std::string(m[3]);
}

HttpServer::HttpServer(const Options &options, Clock &clock)
    : m_testControl(options.testControl), m_clock(clock), m_publicUrl(options.publicUrl)
{
    const ConnectionLimits limits;
    if (!options.certFile.empty() && !options.keyFile.empty()) {
        auto server = std::make_unique<GuardedTlsServer>(clock, limits, options.certFile.c_str(), options.keyFile.c_str());
        // widenBacklog belongs to the guarded classes and not to the library's base class, so it
        // is bound here while the concrete type is known. The raw pointer is taken before the move
        // and stays right, since the move hands over ownership without moving the server itself.
        m_widenBacklog = [s = server.get()] { s->widenBacklog(); };
        m_server = std::move(server);
        m_tls = true;
    } else {
        auto server = std::make_unique<GuardedServer>(clock, limits);
        m_widenBacklog = [s = server.get()] { s->widenBacklog(); };
        m_server = std::move(server);
    }
    install();
}

HttpServer::~HttpServer() = default;

// Sets the library's limits and hooks, then the test routes if test control is on. Called from the
// constructor, so all of it is in place before the server can listen.
void HttpServer::install()
{
    auto &s = *m_server;
    s.set_payload_max_length(static_cast<std::size_t>(kMaxUpload) + 1);
    s.set_read_timeout(30);
    s.set_write_timeout(30);
    s.set_keep_alive_timeout(5); // an idle kept connection closes after 5 s
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(1000); // a streaming client asks for many ranges on one connection

    // Returning Handled skips the routes and sends res as filled in here; the post-routing hook
    // still sees that answer.
    s.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        // Byte ranges are ours to answer (only files take them); the library's own would slice
        // any body, errors included.
        const_cast<httplib::Request &>(req).ranges.clear();
        // Workers serve many requests, so a stall left over from an earlier one would otherwise
        // hit this one.
        t_stallAfter.reset();
        if (m_testControl) {
            // Logged before any wait, so a test can see that a request has arrived while it is
            // still delayed or held.
            t_logArrival = m_control.logArrival(req);
            if (const int ms = m_holds.jitterMs(req.path); ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            if (heldAndDropped(req, RequestHolds::Stage::Request)) {
                res.status = 503;
                res.set_header("Connection", "close");
                res.set_content(Json{{"error", "dropped by the test"}}.dump(), "application/json");
                return httplib::Server::HandlerResponse::Handled;
            }
            // The parts of a fault combine. A delay alone slows the request and lets the real
            // handler answer; a stall is stored for the post-routing hook; a status above 0
            // replaces the answer.
            if (auto fault = m_control.takeFault(req.path)) {
                if (fault->delayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
                // 0 is a real limit, a stall before the first body byte; negative means none.
                if (fault->stallAfter >= 0)
                    t_stallAfter = fault->stallAfter;
                if (fault->status > 0) {
                    res.status = fault->status;
                    res.set_header("Connection", "close");
                    res.set_content(Json{{"error", "injected fault"}}.dump(), "application/json");
                    return httplib::Server::HandlerResponse::Handled;
                }
            }
        }
        const bool hasBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
        if (hasBody) {
            const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
            const std::string lengthText = req.get_header_value("Content-Length");
            const bool blob = req.path.rfind("/blob/", 0) == 0;
            // Blob uploads are exempt from the JSON limit and meet just the library's payload
            // limit set above. A number too big for the type becomes the largest value, so it is
            // still refused.
            const auto length = lengthText.empty() ? 0ull : std::strtoull(lengthText.c_str(), nullptr, 10);
            // Without a length the library would read until the client stops, however long that is.
            if (chunked || lengthText.empty() || (!blob && length > kMaxJsonBody)) {
                res.status = chunked || lengthText.empty() ? 411 : 413;
                // The body has not been read, so its bytes would be taken for the next request if
                // the connection were kept.
                res.set_header("Connection", "close");
                res.set_content(Json{{"error", chunked || lengthText.empty() ? "The request needs a Content-Length."
                                                                            : "The request body is too large."}}
                                    .dump(),
                                "application/json");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Runs for refusals as well as for handler answers. The order matters: drop, log, close, then
    // the stall, which replaces the body with a provider.
    s.set_post_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        // Held before it is logged, so that a held answer is not on the log yet.
        if (m_testControl && heldAndDropped(req, RequestHolds::Stage::Answer)) {
            // The handler has already run here, so this drop loses the answer but keeps its
            // effects. A drop at the Request stage prevents both.
            res.status = 503;
            res.body.clear();
            // A streamed answer would otherwise keep its provider next to the new body, and the
            // stall code below would pick the provider.
            res.content_provider_ = nullptr;
            res.set_header("Connection", "close");
            res.set_content(Json{{"error", "dropped by the test"}}.dump(), "application/json");
        }
        // Logged before the first byte goes out: a client that has its answer finds
        // its request on the log.
        if (m_testControl)
            m_control.logAnswer(std::exchange(t_logArrival, 0), req, res);
        // Passes the header on to the connection guard, which decides whether the connection is
        // kept; the refusals and drops above depend on it.
        if (res.get_header_value("Connection") == "close")
            closeConnectionAfterResponse();
        if (!t_stallAfter)
            return;
        const auto limit = static_cast<std::size_t>(*t_stallAfter);
        t_stallAfter.reset();
        // A plain body becomes a provider of the same full size, so the client is promised
        // everything and gets only part. With 1000 bytes and a limit of 300 it is told 1000,
        // receives 300 and waits. A body no longer than the limit is sent whole.
        if (!res.content_provider_) {
            // Shared ownership, because the lambda is copied and runs after this hook has
            // returned.
            auto body = std::make_shared<std::string>(std::move(res.body));
            res.body.clear();
            // Copied out before the erase. set_content_provider adds the header again, and without
            // the erase the answer would carry it twice.
            std::string type = res.get_header_value("Content-Type");
            res.headers.erase("Content-Type");
            res.set_content_provider(body->size(), type,
                                     [body, limit](std::size_t off, std::size_t len, httplib::DataSink &sink) {
                                         const std::size_t end = std::min(off + len, limit);
                                         if (off < end)
                                             sink.write(body->data() + off, end - off);
                                         if (off + len > limit) {
                                             hold(sink);
                                             // false tells the library that the body failed, which
                                             // ends the answer short of its promised length.
                                             return false;
                                         }
                                         return true;
                                     });
            return;
        }
        // An existing provider is wrapped and each piece cut at the limit: with 300 allowed and
        // off 200, at most 100 more bytes are asked for. The check on off first also keeps limit -
        // off from wrapping below zero.
        auto inner = res.content_provider_;
        res.content_provider_ = [inner, limit](std::size_t off, std::size_t len, httplib::DataSink &sink) {
            // The library calls again from where the last piece ended, until the limit is reached.
            if (off >= limit) {
                hold(sink);
                return false;
            }
            return inner(off, std::min(len, limit - off), sink);
        };
    });

    // Catches what dispatch lets through, which is everything but BadRequest. The reason goes to
    // the error stream and the client gets a fixed text, so internal details stay out of the
    // answer.
    s.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
        std::string what;
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
            what = "unknown";
        }
        std::cerr << "[Service] " << req.method << ' ' << repairUtf8(req.path) << " failed: " << what << std::endl;
        res.status = 500;
        res.set_content(Json{{"error", "internal error"}}.dump(), "application/json");
    });

    if (m_testControl) {
        post("/api/test/faults", Auth::None, [this](Call &c) {
            TestControl::Fault f;
            f.status = static_cast<int>(c.integer("status").value_or(0));
            // Clamped while still 64 bits wide, so a huge value becomes 600000 (ten minutes)
            // instead of wrapping in the cast to int.
            f.delayMs = static_cast<int>(std::clamp<int64_t>(c.integer("delayMs").value_or(0), 0, 600000));
            f.stallAfter = c.integer("stallAfterBytes").value_or(-1);
            f.count = static_cast<int>(c.integer("count").value_or(1));
            const std::string path = c.text("path", "");
            if (path.empty())
                return c.error(400, "path is required");
            m_control.addFault(path, f);
            c.json(200, Json{{"status", "ok"}});
        });
        post("/api/test/faults/clear", Auth::None, [this](Call &c) {
            m_control.clearFaults();
            c.json(200, Json{{"status", "ok"}});
        });
        get("/api/test/log", Auth::None, [this](Call &c) { c.json(200, Json{{"requests", m_control.logEntries()}}); });
        post("/api/test/log/clear", Auth::None, [this](Call &c) {
            m_control.clearLog();
            c.json(200, Json{{"status", "ok"}});
        });
        installRaceControl();
        // The hook runs after the clock has moved, so whatever it triggers already sees the new
        // time.
        post("/api/test/clock", Auth::None, [this](Call &c) {
            m_clock.advance(c.integer("advanceSec").value_or(0));
            if (m_clockHook)
                m_clockHook();
            c.json(200, Json{{"now", m_clock.now()}});
        });
    }
}

// Blocks the calling worker in wait() until the hold lets it go; true means the request or answer
// is to be dropped. Test routes are exempt, since a held release call could not free anything.
bool HttpServer::heldAndDropped(const httplib::Request &req, RequestHolds::Stage stage)
{
    if (!m_holds.armed() || req.path.rfind("/api/test/", 0) == 0)
        return false;
    // The caller is worked out here because the Request stage comes before dispatch does so. An
    // unknown or missing token leaves the ids as they start, and the request still goes to wait().
    Caller caller;
    const std::string header = req.get_header_value("Authorization");
    if (m_auth && header.rfind("Bearer ", 0) == 0 && header.size() > 7)
        if (const auto known = m_auth(header.substr(7)))
            caller = *known;
    return m_holds.wait(req.method, req.path, caller.userUid, caller.deviceUid, stage) == RequestHolds::Outcome::Drop;
}

// Holds and seeded delays for races between devices; see RequestHolds.
void HttpServer::installRaceControl()
{
    // Adds a rule and answers with its id, which the release route needs. Filters left out are
    // passed as empty texts, and entries of notDevices that are not texts are skipped.
    post("/api/test/holds", Auth::None, [this](Call &c) {
        RequestHolds::Rule rule;
        rule.path = c.text("path", "");
        rule.method = c.text("method", "");
        rule.userUid = c.text("userUid", "");
        rule.deviceUid = c.text("deviceUid", "");
        rule.nth = static_cast<int>(std::clamp<int64_t>(c.integer("nth").value_or(1), 1, 100000));
        if (const Json *others = c.array("notDevices"))
            for (const Json &d : *others)
                if (d.is_string())
                    rule.notDevices.push_back(d.get<std::string>());
        const std::string stage = c.text("stage", "request");
        // heldAndDropped passes test routes by, so a rule for one could not take effect.
        if (rule.path.empty() || rule.path.rfind("/api/test/", 0) == 0)
            return c.error(400, "path is required and must not be a test route");
        if (stage != "request" && stage != "answer")
            return c.error(400, "stage is request or answer");
        rule.stage = stage == "answer" ? RequestHolds::Stage::Answer : RequestHolds::Stage::Request;
        c.json(200, Json{{"id", m_holds.add(rule)}});
    });
    get("/api/test/holds", Auth::None, [this](Call &c) { c.json(200, Json{{"holds", m_holds.list()}}); });
    // Without "drop" the held request goes on as normal; with it the client gets the 503 from the
    // hooks.
    post("/api/test/holds/release", Auth::None, [this](Call &c) {
        const auto id = c.integer("id");
        if (!id || !m_holds.release(static_cast<uint64_t>(*id), c.flag("drop").value_or(false)))
            return c.error(404, "no such hold");
        c.json(200, Json{{"status", "ok"}});
    });
    post("/api/test/holds/clear", Auth::None, [this](Call &c) {
        m_holds.clear();
        c.json(200, Json{{"status", "ok"}});
    });
    post("/api/test/jitter", Auth::None, [this](Call &c) {
        std::vector<std::string> prefixes;
        // A given list is used even when empty; the default prefix applies only when the key is
        // missing or null.
        if (const Json *given = c.array("prefixes")) {
            for (const Json &p : *given)
                if (p.is_string())
                    prefixes.push_back(p.get<std::string>());
        } else {
            prefixes.push_back("/api/sync/");
        }
        const int maxMs = static_cast<int>(std::clamp<int64_t>(c.integer("maxMs").value_or(0), 0, 10000));
        m_holds.setJitter(static_cast<uint64_t>(c.integer("seed").value_or(0)), maxMs, std::move(prefixes));
        c.json(200, Json{{"status", "ok"}});
    });
}

// The checks run from cheap to costly: sign-in comes before the body is parsed, so an unknown
// caller causes no JSON work.
void HttpServer::dispatch(const httplib::Request &req, httplib::Response &res, Auth auth, const Handler &handler)
{
    // The body starts as an empty object, so the getters find no key, and no error, on a GET, an
    // empty POST or a form.
    Call call{req, res, Json::object(), std::nullopt, m_base};
    if (!validParams(req))
        return call.fail(400, "The address is not valid UTF-8.");
    if (auth == Auth::Bearer) {
        const std::string token = call.bearer();
        if (!token.empty() && m_auth)
            call.caller = m_auth(token);
        // Also refuses when no m_auth is set: a Bearer route stays closed until sign-in is wired
        // up.
        if (!call.caller)
            return call.error(401, "Please sign in again.");
    }
    if (req.method == "POST" && !req.body.empty()) {
        const auto type = req.get_header_value("Content-Type");
        // Form posts are left unparsed here; the library puts their fields into req.params, which
        // validParams has already checked.
        if (type.find("application/x-www-form-urlencoded") == std::string::npos) {
            // Measured on the text, so a deeply nested body is refused before a tree is built for
            // it.
            if (jsonDepth(req.body) > kMaxJsonDepth)
                return call.error(400, "The request body is nested too deeply.");
            call.body = Json::parse(req.body, nullptr, false);
            // A list or a bare number is valid JSON too, but the getters look values up by key.
            if (call.body.is_discarded() || !call.body.is_object())
                return call.error(400, "The request body must be a JSON object.");
        }
    }
    try {
        handler(call);
    } catch (const BadRequest &e) {
        call.fail(400, e.what());
    }
}

// Each request goes through dispatch, so no handler runs without its checks. The lambda keeps
// this, so the object must stay in place while the server runs.
void HttpServer::get(const std::string &pattern, Auth auth, Handler handler)
{
    m_server->Get(pattern, [this, auth, handler = std::move(handler)](const httplib::Request &req,
                                                                     httplib::Response &res) {
        dispatch(req, res, auth, handler);
    });
}

void HttpServer::post(const std::string &pattern, Auth auth, Handler handler)
{
    m_server->Post(pattern, [this, auth, handler = std::move(handler)](const httplib::Request &req,
                                                                      httplib::Response &res) {
        dispatch(req, res, auth, handler);
    });
}

// Returns the port in use or -1. Port 0 lets the system choose a free one, which is why the base
// address is built from bound and not from port.
int HttpServer::bind(const std::string &host, int port)
{
    if (!m_server->is_valid())
        return -1;
    int bound = port == 0 ? m_server->bind_to_any_port(host) : (m_server->bind_to_port(host, port) ? port : -1);
    if (bound < 0)
        return -1;
    // Needs the socket that the bind has just opened.
    m_widenBacklog();
    if (!m_publicUrl.empty()) {
        m_base = m_publicUrl;
    } else {
        const bool v6 = host.find(':') != std::string::npos;
        m_base = std::string(m_tls ? "https://" : "http://") + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(bound);
    }
    return bound;
}

// Blocks until the server ends. A stop that came first makes it return false without listening.
// m_runEnded is set on either path, because stop() may be waiting for it.
bool HttpServer::run()
{
    const bool served = !g_stopping && m_server->listen_after_bind();
    m_runEnded = true;
    return served;
}

// The flag goes up first, so stalled answers end and a run() not yet begun will not listen; then
// held requests are let go, so their workers can finish. run() must have been called or be on its
// way, since the wait below ends through it alone.
void HttpServer::stop()
{
    g_stopping = true;
    m_holds.stop();
    // The server ignores a stop that comes before its loop runs, so a signal taken
    // between bind and listen would be lost: wait until the loop runs or run() ended.
    while (!m_server->is_running() && !m_runEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_server->stop();
}

// The title is escaped here, but bodyHtml goes in as markup, so callers must escape any text in
// it, as fail() does.
std::string simplePage(const std::string &title, const std::string &bodyHtml)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(title)
        + "</title><meta name=\"viewport\" content=\"width=device-width\"></head><body><h1>" + htmlEscape(title)
        + "</h1>\n" + bodyHtml + "\n</body></html>\n";
}

} // namespace palvo::service
