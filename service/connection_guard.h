#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace palvo::service {

class Clock;
class ConnectionGate;

// What a connection may send before its request reaches the library, and how long it may take.
// The idle time between two requests, the read and write time-outs and the number of requests
// per connection are the library's own settings (set_keep_alive_timeout and the others).
struct ConnectionLimits {
    std::size_t maxLine = 8 * 1024;         // the request line or one header line, without its CRLF
    std::size_t maxHeaderBlock = 64 * 1024; // request line, header lines and the blank line
    int64_t headerMs = 10'000;              // the whole block, from the connection's start or its first byte
    // A body has bodyMs from its request's start, and each byte that arrives adds 1/minBodyRate s:
    // a client may be slow, but not slower than minBodyRate on average.
    int64_t bodyMs = 30'000;
    std::size_t minBodyRate = 1024; // bytes per second
    std::size_t maxConnections = 4096;
};

// The response being written asks to close its connection (Connection: close); called from a
// post-routing handler, on the worker that serves the request.
void closeConnectionAfterResponse();

// cpp-httplib servers whose connections wait for a whole header block in one polling thread,
// under ConnectionLimits, and meet a worker only with it; between two requests a kept connection
// goes back to that thread. So a slow or endless client holds neither a worker nor more memory
// than the limits; what breaks a limit answers 431 (too large) or 408 (too slow) and is closed.
// A worker that waits on a body's next bytes gives its place in the pool to another thread
// meanwhile, so stalled uploads do not keep other requests waiting.
class GuardedServer : public httplib::Server {
public:
    GuardedServer(const Clock &clock, const ConnectionLimits &limits);
    ~GuardedServer() override;
    // After the bind: room for a burst of connections waiting to be accepted (the library asks for 5).
    void widenBacklog();

private:
    bool process_and_close_socket(socket_t sock) override;
    std::unique_ptr<ConnectionGate> m_gate;
};

class GuardedTlsServer : public httplib::SSLServer {
public:
    GuardedTlsServer(const Clock &clock, const ConnectionLimits &limits, const char *certFile, const char *keyFile);
    ~GuardedTlsServer() override;
    void widenBacklog();

private:
    bool process_and_close_socket(socket_t sock) override;
    std::unique_ptr<ConnectionGate> m_gate;
};

} // namespace palvo::service
