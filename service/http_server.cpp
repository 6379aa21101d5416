#include "http_server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <regex>
#include <thread>

namespace palvo::service {

namespace {

// The stall of the current request, handed from pre- to post-routing (same worker thread).
thread_local std::optional<int64_t> t_stallAfter;
std::atomic<bool> g_stopping{false};

void hold(httplib::DataSink &sink)
{
    // A stalled answer stays open until the client gives up, the server stops or 30 s pass.
    for (int i = 0; i < 600 && !g_stopping && sink.is_writable(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

Json maskJson(Json value)
{
    static const char *secret[] = {"password", "passphrase", "token", "code", "newPassword"};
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

} // namespace

void Call::json(int status, const Json &value)
{
    res.status = status;
    res.set_content(value.dump(), "application/json");
}

void Call::error(int status, const std::string &message) { json(status, Json{{"error", message}}); }

void Call::html(int status, const std::string &page)
{
    res.status = status;
    res.set_content(page, "text/html; charset=utf-8");
}

Json maskedRequest(const httplib::Request &req)
{
    Json headers = Json::object();
    for (const auto &[name, value] : req.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (lower == "authorization")
            headers[lower] = value.rfind("Bearer ", 0) == 0 ? "Bearer ***" : "***";
        else if (lower == "x-passphrase-hash" || lower == "cookie")
            headers[lower] = "***";
        else
            headers[lower] = value;
    }
    Json query = Json::object();
    for (const auto &[key, value] : req.params)
        query[key] = (key == "t" || key == "token" || key == "sig" || key == "nonce") ? "***" : value;
    Json body;
    if (!req.body.empty()) {
        const auto type = req.get_header_value("Content-Type");
        if (type.find("application/x-www-form-urlencoded") != std::string::npos) {
            body = std::regex_replace(req.body, std::regex("(password|nonce)=[^&]*"), "$1=***");
        } else {
            auto parsed = Json::parse(req.body, nullptr, false);
            body = parsed.is_discarded() ? Json("<" + std::to_string(req.body.size()) + " bytes>")
                                         : maskJson(parsed);
        }
    }
    return Json{{"method", req.method}, {"path", req.path}, {"query", query}, {"headers", headers},
                {"body", body}};
}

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

std::optional<TestControl::Fault> TestControl::takeFault(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    auto it = m_faults.find(path);
    if (it == m_faults.end())
        return std::nullopt;
    Fault fault = it->second;
    if (it->second.count > 0 && --it->second.count == 0)
        m_faults.erase(it);
    return fault;
}

void TestControl::log(const httplib::Request &req, const httplib::Response &res)
{
    if (req.path.rfind("/api/test/", 0) == 0)
        return;
    Json entry = maskedRequest(req);
    entry["status"] = res.status;
    std::lock_guard lock(m_mutex);
    m_log.push_back(std::move(entry));
    if (m_log.size() > 2000)
        m_log.pop_front();
}

Json TestControl::logEntries() const
{
    std::lock_guard lock(m_mutex);
    return Json(std::vector<Json>(m_log.begin(), m_log.end()));
}

void TestControl::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

void RateLimiter::prune(std::deque<int64_t> &times)
{
    const int64_t from = m_clock.now() - m_window;
    while (!times.empty() && times.front() <= from)
        times.pop_front();
}

bool RateLimiter::blocked(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    auto &times = m_misses[key];
    prune(times);
    return static_cast<int>(times.size()) >= m_max;
}

void RateLimiter::miss(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    auto &times = m_misses[key];
    prune(times);
    times.push_back(m_clock.now());
}

bool isLoopbackHost(const std::string &host)
{
    if (host == "localhost" || host == "::1" || host == "[::1]")
        return true;
    in_addr addr{};
    return inet_pton(AF_INET, host.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

bool isSafeId(const std::string &id)
{
    static const std::regex re("[A-Za-z0-9_-]{1,64}");
    return std::regex_match(id, re);
}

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

HttpServer::HttpServer(const Options &options, Clock &clock) : m_testControl(options.testControl), m_clock(clock)
{
    if (!options.certFile.empty() && !options.keyFile.empty()) {
        m_server = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
        m_tls = true;
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    install();
}

HttpServer::~HttpServer() = default;

void HttpServer::install()
{
    auto &s = *m_server;
    s.set_payload_max_length(static_cast<std::size_t>(kMaxUpload) + 1);
    s.set_read_timeout(30);
    s.set_write_timeout(30);
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(1000); // a streaming client asks for many ranges on one connection

    s.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        // Byte ranges are ours to answer (only files take them); the library's own would slice
        // any body, errors included.
        const_cast<httplib::Request &>(req).ranges.clear();
        t_stallAfter.reset();
        if (m_testControl) {
            if (auto fault = m_control.takeFault(req.path)) {
                if (fault->delayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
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
        if (hasBody && req.path.rfind("/blob/", 0) != 0) {
            const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
            const std::string lengthText = req.get_header_value("Content-Length");
            const auto length = lengthText.empty() ? 0ull : std::strtoull(lengthText.c_str(), nullptr, 10);
            if (chunked || length > kMaxJsonBody) {
                res.status = chunked ? 411 : 413;
                res.set_header("Connection", "close");
                res.set_content(Json{{"error", "The request body is too large."}}.dump(), "application/json");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    s.set_post_routing_handler([](const httplib::Request &, httplib::Response &res) {
        if (!t_stallAfter)
            return;
        const auto limit = static_cast<std::size_t>(*t_stallAfter);
        t_stallAfter.reset();
        if (!res.content_provider_) {
            auto body = std::make_shared<std::string>(std::move(res.body));
            res.body.clear();
            std::string type = res.get_header_value("Content-Type");
            res.headers.erase("Content-Type");
            res.set_content_provider(body->size(), type,
                                     [body, limit](std::size_t off, std::size_t len, httplib::DataSink &sink) {
                                         const std::size_t end = std::min(off + len, limit);
                                         if (off < end)
                                             sink.write(body->data() + off, end - off);
                                         if (off + len > limit) {
                                             hold(sink);
                                             return false;
                                         }
                                         return true;
                                     });
            return;
        }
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

    s.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        std::cerr << "[Service] " << req.method << ' ' << req.path << " failed: " << what << std::endl;
        res.status = 500;
        res.set_content(Json{{"error", "internal error"}}.dump(), "application/json");
    });

    if (m_testControl) {
        s.set_logger([this](const httplib::Request &req, const httplib::Response &res) { m_control.log(req, res); });
        post("/api/test/faults", Auth::None, [this](Call &c) {
            TestControl::Fault f;
            f.status = c.body.value("status", 0);
            f.delayMs = c.body.value("delayMs", 0);
            f.stallAfter = c.body.value("stallAfterBytes", int64_t(-1));
            f.count = c.body.value("count", 1);
            const std::string path = c.body.value("path", "");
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
        post("/api/test/clock", Auth::None, [this](Call &c) {
            m_clock.advance(c.body.value("advanceSec", int64_t(0)));
            c.json(200, Json{{"now", m_clock.now()}});
        });
    }
}

void HttpServer::dispatch(const httplib::Request &req, httplib::Response &res, Auth auth, const Handler &handler)
{
    Call call{req, res, Json::object(), std::nullopt, baseUrl(req)};
    if (auth == Auth::Bearer) {
        const std::string header = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        if (header.size() > prefix.size() && header.compare(0, prefix.size(), prefix) == 0 && m_auth)
            call.caller = m_auth(header.substr(prefix.size()));
        if (!call.caller)
            return call.error(401, "Please sign in again.");
    }
    if (req.method == "POST" && !req.body.empty()) {
        const auto type = req.get_header_value("Content-Type");
        if (type.find("application/x-www-form-urlencoded") == std::string::npos) {
            call.body = Json::parse(req.body, nullptr, false);
            if (call.body.is_discarded() || !call.body.is_object())
                return call.error(400, "The request body must be a JSON object.");
        }
    }
    handler(call);
}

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

int HttpServer::bind(const std::string &host, int port)
{
    if (!m_server->is_valid())
        return -1;
    m_host = host;
    if (port == 0) {
        m_port = m_server->bind_to_any_port(host);
    } else {
        m_port = m_server->bind_to_port(host, port) ? port : -1;
    }
    return m_port;
}

bool HttpServer::run() { return m_server->listen_after_bind(); }

void HttpServer::stop()
{
    g_stopping = true;
    m_server->stop();
}

std::string HttpServer::baseUrl(const httplib::Request &req) const
{
    static const std::regex hostRe(R"([A-Za-z0-9.\-]+(:[0-9]{1,5})?|\[[0-9A-Fa-f:]+\](:[0-9]{1,5})?)");
    const std::string scheme = m_tls ? "https://" : "http://";
    const std::string host = req.get_header_value("Host");
    if (!host.empty() && std::regex_match(host, hostRe))
        return scheme + host;
    const bool v6 = m_host.find(':') != std::string::npos;
    return scheme + (v6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
}

} // namespace palvo::service

namespace palvo::service {
std::string simplePage(const std::string &title, const std::string &bodyHtml)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(title)
        + "</title><meta name=\"viewport\" content=\"width=device-width\"></head><body><h1>" + htmlEscape(title)
        + "</h1>\n" + bodyHtml + "\n</body></html>\n";
}
} // namespace palvo::service
