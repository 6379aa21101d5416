/*
 * Keeps slow or silent connections from holding worker threads. One polling thread waits on the
 * sockets of unfinished requests and reads each header block into memory within size and time
 * limits; only a whole block goes to a worker, which runs the HTTP library on it through a Stream
 * that replays the bytes read ahead and then reads the body from the socket. Afterwards the
 * connection is closed, kept for a short while to drop remaining input, or given back to the
 * polling thread for its next request. The two server classes at the end pass their accepted
 * sockets into this cycle, and stop() has to join the threads before a server is destroyed.
 */
#include "connection_guard.h"

#include "store.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace palvo::service {

namespace {

// Per thread, because a request is processed on a single worker from start to end. serve() clears
// it before each request, so a wish left by one connection can't close the next one on the same
// thread.
thread_local bool t_closeAfterResponse = false;

constexpr std::size_t kChunk = 16 * 1024;
constexpr std::size_t kMaxDropped = 64u << 20; // input read and thrown away while closing
constexpr int64_t kLingerMs = 2000;
constexpr int kTickMs = 100;
constexpr int kBacklog = 1024;
constexpr std::size_t kMaxBodyWaits = 256; // threads beyond the pool that wait on a body

struct Settings {
    int64_t idleMs = 5000;
    int64_t readMs = 30000;
    int64_t writeMs = 30000;
    std::size_t maxRequests = 100;
};

// Waits until fd can be read or written; false on time-out, error or a closed peer for writing.
bool waitFor(int fd, short events, int64_t timeoutMs)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(timeoutMs, INT_MAX)));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the time ran out, a negative value a failure other than an interrupting
        // signal.
        if (n <= 0)
            return false;
        // Only waits for writing treat a hang-up as failure. For reading, the caller is told to go
        // on, so that it can fetch bytes still queued and then see the end of the stream or the
        // error itself.
        if (events == POLLOUT && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
        return true;
    }
}

// Leaves ip and port untouched when a lookup fails. The numeric flags keep getnameinfo() from
// asking a name server, which could block the worker.
void addressOf(int fd, bool peer, std::string &ip, int &port)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    if (rc != 0)
        return;
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr *>(&addr), len, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV)
        == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// Builds a complete answer without the library, for requests that never reach it. The message goes
// into the JSON as it is, so pass only text that needs no escaping.
std::string plainAnswer(int status, const char *reason, const char *message)
{
    const std::string body = std::string("{\"error\":\"") + message + "\"}";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason
        + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

// Takes effect only when called on the worker thread that is processing the request, since the
// flag belongs to the thread.
void closeConnectionAfterResponse() { t_closeAfterResponse = true; }

// Owns the accepted sockets, the polling thread and the workers. Sockets enter through adopt();
// the process callback handles one request per call and says whether the connection can go on.
class ConnectionGate {
public:
    using Process = std::function<bool(httplib::Stream &, bool closeAfter, bool &closed, SSL *ssl)>;

    ConnectionGate(const Clock &clock, const ConnectionLimits &limits, SSL_CTX *tls, Process process);
    ~ConnectionGate();

    void adopt(int fd, const Settings &settings);
    void stop();

private:
    enum class Scan { More, Done, TooLarge };

    // A Conn has one owner at a time: m_incoming, m_waiting, m_jobs or the worker serving it. That
    // is why its fields need no lock; the hand-over through a queue under m_mutex makes them
    // visible to the next thread.
    struct Conn {
        int fd = -1;
        SSL *ssl = nullptr;
        Settings settings;
        bool handshaking = false;
        bool wantWrite = false;
        std::string buf;            // read ahead of the library: a header block, maybe more
        // First byte not looked at yet. Together with lineStart it lets scan() go on where it
        // stopped, so a header arriving in small pieces isn't searched again from the start.
        std::size_t scanned = 0;
        std::size_t lineStart = 0;
        bool idle = false;          // between two requests
        bool lingering = false;     // answered; input is dropped until the peer is gone
        std::size_t dropped = 0;
        // Steady-clock milliseconds at which expire() acts. Its meaning follows the state: the
        // handshake and header limit, the idle limit between requests, or the end of lingering.
        int64_t deadline = 0;
        std::size_t served = 0;

        // TLS is ended before the descriptor is closed, because SSL_shutdown() may still write its
        // closing alert to the socket.
        ~Conn()
        {
            if (ssl) {
                ::SSL_shutdown(ssl);
                ::SSL_free(ssl);
            }
            if (fd >= 0)
                ::close(fd);
        }
        void restartScan()
        {
            scanned = 0;
            lineStart = 0;
        }
    };
    using ConnPtr = std::unique_ptr<Conn>;

    class Stream;

    void pollLoop();
    void workLoop();
    void serve(ConnPtr c);
    void giveBack(ConnPtr c);
    void watch(ConnPtr c);
    void forget(Conn *c);
    void onEvent(Conn *c);
    void expire(int64_t now);
    Scan scan(Conn &c) const;
    void refuse(Conn *c, int status); // answers and closes, without reading further into memory
    void linger(ConnPtr c);           // closes after the input the peer still sends
    void rearm(Conn *c);
    // Call with m_mutex held. Threads may outnumber the pool, but a new job starts only while
    // fewer than m_poolSize of them are running.
    bool canTake() const { return !m_jobs.empty() && m_running < m_poolSize; }
    // Around a wait on a body's next bytes: another thread takes the waiting one's place.
    void leavePool();
    void rejoinPool();

    const Clock &m_clock;
    const ConnectionLimits m_limits;
    SSL_CTX *m_tls;
    Process m_process;

    int m_epoll = -1;
    int m_wake = -1;
    std::atomic<bool> m_stopping{false};
    std::unordered_map<Conn *, ConnPtr> m_waiting; // the polling thread's own
    // Open connections in every state, lingering ones included. Raised in adopt(), lowered where a
    // connection ends; moving between queues must leave it alone.
    std::atomic<std::size_t> m_count{0};

    std::mutex m_mutex;
    std::condition_variable m_workCv;
    std::deque<ConnPtr> m_incoming; // new or given back, for the polling thread
    std::deque<ConnPtr> m_jobs;     // with a whole header block, for the workers
    std::size_t m_poolSize = 8;
    std::size_t m_running = 0; // workers serving and not waiting on a body
    std::size_t m_idle = 0;    // workers waiting for a job

    std::thread m_poller;
    std::vector<std::thread> m_workers; // grows under m_mutex
};

// The library's view of one request on a connection: the bytes read ahead first, then the socket
// with the library's read and write time-outs.
class ConnectionGate::Stream : public httplib::Stream {
public:
    Stream(Conn &c, ConnectionGate &gate) : m_c(c), m_gate(gate), m_start(gate.m_clock.steadyMs()) {}

    bool is_readable() const override
    {
        // Decrypted bytes held inside the TLS layer don't make the socket readable, so they are
        // asked for before any wait.
        return m_pos < m_c.buf.size() || (m_c.ssl && ::SSL_pending(m_c.ssl) > 0) || waitBody(POLLIN);
    }
    bool is_writable() const override { return waitFor(m_c.fd, POLLOUT, m_c.settings.writeMs); }

    ssize_t read(char *ptr, size_t size) override
    {
        // Bytes read ahead are handed out first, and a short count is fine. They don't add to
        // m_received, so they earn the body no extra time.
        if (m_pos < m_c.buf.size()) {
            const std::size_t n = std::min(size, m_c.buf.size() - m_pos);
            std::memcpy(ptr, m_c.buf.data() + m_pos, n);
            m_pos += n;
            return static_cast<ssize_t>(n);
        }
        size = std::min<std::size_t>(size, INT_MAX);
        for (;;) {
            if (m_c.ssl) {
                ::ERR_clear_error();
                const int n = ::SSL_read(m_c.ssl, ptr, static_cast<int>(size));
                if (n > 0) {
                    m_received += static_cast<std::size_t>(n);
                    return n;
                }
                // SSL_get_error() also looks at the thread's error queue, hence the clearing
                // before each call: an old entry from another connection on this thread could turn
                // a plain "try again" into a failure.
                const int err = ::SSL_get_error(m_c.ssl, n);
                if (err == SSL_ERROR_ZERO_RETURN)
                    return 0;
                // TLS may need to write in order to read, so the wait follows what the layer asks
                // for and not the direction of the call. Any other error ends the read.
                if (err == SSL_ERROR_WANT_READ ? !waitBody(POLLIN)
                    : err == SSL_ERROR_WANT_WRITE ? !waitBody(POLLOUT)
                                                  : true)
                    return -1;
                continue;
            }
            const ssize_t n = ::recv(m_c.fd, ptr, size, 0);
            if (n >= 0) {
                m_received += static_cast<std::size_t>(n);
                return n;
            }
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitBody(POLLIN))
                return -1;
        }
    }

    // Sends everything or returns -1. The write time-out bounds each wait without progress, not
    // the whole answer, so a long download may take longer as long as the peer keeps accepting
    // bytes.
    ssize_t write(const char *ptr, size_t size) override
    {
        std::size_t done = 0;
        while (done < size) {
            const std::size_t piece = std::min<std::size_t>(size - done, INT_MAX);
            if (m_c.ssl) {
                ::ERR_clear_error();
                const int n = ::SSL_write(m_c.ssl, ptr + done, static_cast<int>(piece));
                if (n > 0) {
                    done += static_cast<std::size_t>(n);
                    continue;
                }
                // On a retry done hasn't moved, so SSL_write() is called again with the same
                // pointer and length, as OpenSSL expects by default.
                const int err = ::SSL_get_error(m_c.ssl, n);
                if (err == SSL_ERROR_WANT_WRITE ? !waitFor(m_c.fd, POLLOUT, m_c.settings.writeMs)
                    : err == SSL_ERROR_WANT_READ ? !waitFor(m_c.fd, POLLIN, m_c.settings.writeMs)
                                                 : true)
                    return -1;
                continue;
            }
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE that would end the process.
            const ssize_t n = ::send(m_c.fd, ptr + done, piece, MSG_NOSIGNAL);
            if (n >= 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(m_c.fd, POLLOUT, m_c.settings.writeMs))
                return -1;
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { addressOf(m_c.fd, true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { addressOf(m_c.fd, false, ip, port); }
    socket_t socket() const override { return m_c.fd; }

    std::string leftover() const { return m_c.buf.substr(std::min(m_pos, m_c.buf.size())); }

private:
    // The library reads the header block from the bytes read ahead; what comes from the socket is
    // the body. It must keep to the body's rate, and no wait may last longer than the read time-out.
    bool waitBody(short events) const
    {
        // A check without waiting first: when bytes are there already, the worker keeps its place
        // and the pool's mutex isn't touched.
        if (waitFor(m_c.fd, events, 0))
            return true;
        const ConnectionLimits &limits = m_gate.m_limits;
        // The time allowed grows with what has arrived. With bodyMs at 10000 and a rate of 1000
        // bytes a second, 50000 received bytes put the deadline 10000 + 50000 = 60000 ms after the
        // request began. The lower bound of 1 avoids a division by zero.
        const int64_t deadline = m_start + limits.bodyMs
            + static_cast<int64_t>(m_received * 1000 / std::max<std::size_t>(limits.minBodyRate, 1));
        const int64_t waitEnd = m_gate.m_clock.steadyMs() + m_c.settings.readMs;
        m_gate.leavePool();
        bool ready = false;
        // In short steps: the clock may be moved, and a stopping service ends the wait.
        for (int64_t now = m_gate.m_clock.steadyMs(); !ready && !m_gate.m_stopping && now < std::min(deadline, waitEnd);
             now = m_gate.m_clock.steadyMs())
            ready = waitFor(m_c.fd, events, std::min<int64_t>(kTickMs, std::min(deadline, waitEnd) - now));
        // Must run on each path after leavePool(), or m_running would no longer match the threads
        // at work.
        m_gate.rejoinPool();
        return ready;
    }

    Conn &m_c;
    ConnectionGate &m_gate;
    const int64_t m_start;
    std::size_t m_pos = 0;
    std::size_t m_received = 0; // body bytes from the socket
};

ConnectionGate::ConnectionGate(const Clock &clock, const ConnectionLimits &limits, SSL_CTX *tls, Process process)
    : m_clock(clock), m_limits(limits), m_tls(tls), m_process(std::move(process))
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    // Connections carry their Conn pointer here, so null tells the wake-up apart from them.
    ev.data.ptr = nullptr; // the wake-up
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
    m_poller = std::thread([this] { pollLoop(); });
    // hardware_concurrency() may return 0 when unknown; the maximum covers that. 4 cores give 8
    // workers, 16 cores give 16.
    m_poolSize = std::max(8u, std::thread::hardware_concurrency());
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_poolSize; ++i)
        m_workers.emplace_back([this] { workLoop(); });
}

ConnectionGate::~ConnectionGate()
{
    stop();
    ::close(m_epoll);
    ::close(m_wake);
}

// Only the first call does the work; a later one returns at once. Workers finish the request they
// are in, and a wait on a body ends at its next short step, so joining can take as long as the
// slowest handler.
void ConnectionGate::stop()
{
    if (m_stopping.exchange(true))
        return;
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex); // no worker is added once it is taken
        workers.swap(m_workers);
    }
    // m_stopping was set before the mutex was taken and released above. A worker that still saw it
    // false is therefore already waiting, and this wake-up reaches it.
    m_workCv.notify_all();
    if (m_poller.joinable())
        m_poller.join();
    for (auto &w : workers)
        if (w.joinable())
            w.join();
    std::lock_guard lock(m_mutex);
    m_incoming.clear();
    m_jobs.clear();
}

// Takes the descriptor over whatever happens: over the limit, or while stopping, it is closed
// without an answer.
void ConnectionGate::adopt(int fd, const Settings &settings)
{
    if (m_stopping || m_count >= m_limits.maxConnections) {
        ::close(fd);
        return;
    }
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->settings = settings;
    c->deadline = m_clock.steadyMs() + m_limits.headerMs;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A zero timeval switches off the socket's own time-outs. With the socket non-blocking, the
    // limits are kept by poll() and the deadlines here instead.
    const timeval none{};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (m_tls) {
        c->ssl = ::SSL_new(m_tls);
        if (!c->ssl)
            return; // closed with c
        ::SSL_set_fd(c->ssl, fd);
        ::SSL_set_accept_state(c->ssl);
        c->handshaking = true;
    }
    // Counted before the hand-over: the polling thread may drop the connection at once, and its
    // decrement must not come first.
    ++m_count;
    giveBack(std::move(c));
}

// The way back to the polling thread from any other thread. The queue is filled before the wake-up
// is written, so the woken thread finds the connection there.
void ConnectionGate::giveBack(ConnPtr c)
{
    {
        std::lock_guard lock(m_mutex);
        m_incoming.push_back(std::move(c));
    }
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
}

void ConnectionGate::rearm(Conn *c)
{
    epoll_event ev{};
    // Level-triggered: an event comes back while input is left unread. EPOLLRDHUP also reports a
    // peer that stopped sending while we wait to write.
    ev.events = (c->wantWrite ? EPOLLOUT : EPOLLIN) | EPOLLRDHUP;
    ev.data.ptr = c;
    // A connection back from a worker was taken out of epoll, so changing it fails and it is added
    // anew.
    if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c->fd, &ev) != 0)
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, c->fd, &ev);
}

void ConnectionGate::watch(ConnPtr owned)
{
    // The address is taken before the owner moves into the map. The Conn itself stays where it is,
    // so the pointer can be both map key and epoll tag.
    Conn *c = owned.get();
    m_waiting.emplace(c, std::move(owned));
    rearm(c);
    // A worker gave back the start of a next request that breaks the limits already.
    if (!c->buf.empty() && !c->lingering && scan(*c) == Scan::TooLarge)
        return refuse(c, 431);
    // Bytes the TLS layer already decrypted raise no event of their own.
    if (c->ssl && !c->handshaking && ::SSL_pending(c->ssl) > 0)
        onEvent(c);
}

// Closes the connection: erasing the entry destroys the Conn. The pointer is dead afterwards, so
// callers return straight away.
void ConnectionGate::forget(Conn *c)
{
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c->fd, nullptr);
    m_waiting.erase(c);
    --m_count;
}

void ConnectionGate::pollLoop()
{
    epoll_event events[64];
    while (!m_stopping) {
        // Wakes at least every kTickMs, so deadlines and m_stopping are noticed within about 100
        // ms even when no socket stirs.
        const int n = ::epoll_wait(m_epoll, events, 64, kTickMs);
        for (int i = 0; i < n; ++i) {
            if (!events[i].data.ptr) {
                uint64_t count = 0;
                // One read resets the counter however many wake-ups were written, so the whole
                // queue has to be taken each time.
                [[maybe_unused]] auto r = ::read(m_wake, &count, sizeof count);
                std::deque<ConnPtr> incoming;
                {
                    std::lock_guard lock(m_mutex);
                    incoming.swap(m_incoming);
                }
                for (auto &c : incoming)
                    watch(std::move(c));
                continue;
            }
            Conn *c = static_cast<Conn *>(events[i].data.ptr);
            // The map is asked by pointer value alone, so a Conn that is no longer owned here is
            // never dereferenced.
            if (m_waiting.count(c))
                onEvent(c);
        }
        expire(m_clock.steadyMs());
    }
    m_count -= m_waiting.size();
    m_waiting.clear();
}

void ConnectionGate::expire(int64_t now)
{
    // Collected first, because forget() erases from m_waiting and would break the loop over it.
    std::vector<Conn *> late;
    for (auto &[c, owned] : m_waiting)
        if (c->deadline <= now)
            late.push_back(c);
    for (Conn *c : late) {
        // Only a peer that has sent part of a request gets a 408. One that is idle, lingering,
        // still in its handshake or silent so far is just closed.
        if (c->lingering || c->idle || c->handshaking || c->buf.empty())
            forget(c);
        else
            refuse(c, 408);
    }
}

void ConnectionGate::onEvent(Conn *c)
{
    if (c->lingering) {
        char drop[kChunk];
        for (;;) {
            const ssize_t n = ::recv(c->fd, drop, sizeof drop, 0);
            // The total is capped at 64 MiB, which is 4096 full chunks. The linger deadline isn't
            // moved by input, so a steady sender can't hold the connection open.
            if (n > 0 && (c->dropped += static_cast<std::size_t>(n)) < kMaxDropped)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            return forget(c); // gone, failed, or sent too much
        }
    }
    if (c->handshaking) {
        ::ERR_clear_error();
        const int rc = ::SSL_do_handshake(c->ssl);
        if (rc != 1) {
            const int err = ::SSL_get_error(c->ssl, rc);
            if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
                return forget(c);
            c->wantWrite = err == SSL_ERROR_WANT_WRITE;
            return rearm(c);
        }
        // Falls through to reading, since the first request may have arrived along with the end of
        // the handshake and might raise no further event.
        c->handshaking = false;
        if (c->wantWrite) {
            c->wantWrite = false;
            rearm(c);
        }
    }
    // Never more than one read beyond the largest header block the limits allow.
    while (c->buf.size() <= m_limits.maxHeaderBlock) {
        char chunk[kChunk];
        ssize_t n = 0;
        if (c->ssl) {
            ::ERR_clear_error();
            const int rc = ::SSL_read(c->ssl, chunk, sizeof chunk);
            if (rc <= 0) {
                const int err = ::SSL_get_error(c->ssl, rc);
                if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                    if (c->wantWrite != (err == SSL_ERROR_WANT_WRITE)) {
                        c->wantWrite = err == SSL_ERROR_WANT_WRITE;
                        rearm(c);
                    }
                    break;
                }
                return forget(c);
            }
            n = rc;
        } else {
            n = ::recv(c->fd, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return forget(c);
        }
        // The first bytes of a next request swap the idle limit for the header limit. Later bytes
        // don't move the deadline, so sending one byte at a time gains nothing.
        if (c->idle) {
            c->idle = false;
            c->deadline = m_clock.steadyMs() + m_limits.headerMs;
        }
        c->buf.append(chunk, static_cast<std::size_t>(n));
        const Scan s = scan(*c);
        if (s == Scan::TooLarge)
            return refuse(c, 431);
        if (s == Scan::Done) {
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c->fd, nullptr);
            // Taken out of epoll and the map before it is queued: from the push on, a worker may
            // use it, and the polling thread must not touch it again. It stays counted in m_count.
            auto it = m_waiting.find(c);
            ConnPtr owned = std::move(it->second);
            m_waiting.erase(it);
            {
                std::lock_guard lock(m_mutex);
                m_jobs.push_back(std::move(owned));
            }
            m_workCv.notify_one();
            return;
        }
    }
    if (c->buf.size() > m_limits.maxHeaderBlock)
        refuse(c, 431);
}

// Looks for the blank line that ends the header block. For "GET / HTTP/1.1\r\n\r\n" the first line
// feed is at 15, giving length 15, or 14 without the CR; the one at 17 gives 1, or 0 without it,
// so scanned becomes 18 and the block is done. Bytes after it stay in buf for the library. Lines
// ending in a bare line feed count too.
ConnectionGate::Scan ConnectionGate::scan(Conn &c) const
{
    // Blank lines ahead of a request line are ignored, as HTTP/1.1 asks.
    if (c.scanned == 0) {
        std::size_t skip = 0;
        while (skip < c.buf.size() && (c.buf[skip] == '\r' || c.buf[skip] == '\n'))
            ++skip;
        c.buf.erase(0, skip);
    }
    for (; c.scanned < c.buf.size(); ++c.scanned) {
        if (c.buf[c.scanned] != '\n')
            continue;
        std::size_t length = c.scanned - c.lineStart;
        if (length > 0 && c.buf[c.scanned - 1] == '\r')
            --length;
        if (length > m_limits.maxLine)
            return Scan::TooLarge;
        c.lineStart = c.scanned + 1;
        if (length == 0) {
            ++c.scanned;
            return c.scanned <= m_limits.maxHeaderBlock ? Scan::Done : Scan::TooLarge;
        }
    }
    // The line still open: its CR may be its last byte so far.
    if (c.buf.size() - c.lineStart > m_limits.maxLine + 1 || c.buf.size() > m_limits.maxHeaderBlock)
        return Scan::TooLarge;
    return Scan::More;
}

// Runs on the polling thread, so the answer is tried once and never waited for. A TLS connection
// is gone on return; a plain one stays in m_waiting, lingering.
void ConnectionGate::refuse(Conn *c, int status)
{
    const std::string answer = status == 431
        ? plainAnswer(431, "Request Header Fields Too Large", "The request line or its headers are too large.")
        : plainAnswer(408, "Request Timeout", "The request did not arrive in time.");
    if (c->ssl) {
        ::ERR_clear_error();
        ::SSL_write(c->ssl, answer.data(), static_cast<int>(answer.size()));
        return forget(c);
    }
    [[maybe_unused]] auto n = ::send(c->fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Closing with unread input would reset the connection and lose the answer: the rest of the
    // input is read and dropped for a moment first.
    ::shutdown(c->fd, SHUT_WR);
    c->buf.clear();
    c->buf.shrink_to_fit();
    c->lingering = true;
    c->wantWrite = false;
    c->deadline = m_clock.steadyMs() + kLingerMs;
    rearm(c);
}

// The worker's counterpart to the end of refuse(): the connection isn't in m_waiting here, so it
// goes back through the queue instead of being armed directly.
void ConnectionGate::linger(ConnPtr c)
{
    // A body left unread (an early 413, an upload refused) would reset the connection, and the
    // answer with it: the input is read and dropped for a moment first.
    ::shutdown(c->fd, SHUT_WR);
    c->buf.clear();
    c->buf.shrink_to_fit();
    c->lingering = true;
    c->deadline = m_clock.steadyMs() + kLingerMs;
    giveBack(std::move(c));
}

void ConnectionGate::workLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_workCv.wait(lock, [this] { return m_stopping || canTake(); });
        --m_idle;
        if (m_stopping)
            return;
        ConnPtr c = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_running;
        lock.unlock();
        // Served without the lock, or no other worker could take a job meanwhile.
        serve(std::move(c));
        lock.lock();
        // The wait above checks canTake() before sleeping, so a job that was queued while the pool
        // was full is picked up here without another notify.
        --m_running;
    }
}

// With a pool of 8, all running and none idle, one leaving makes 0 + 7 < 8, so a thread is added.
// Once 8 + 256 threads exist no more are made, and waiting jobs go to whichever worker is free.
void ConnectionGate::leavePool()
{
    std::lock_guard lock(m_mutex);
    --m_running;
    // Threads beyond the pool are kept for the next wait; their number is bounded.
    if (m_idle + m_running < m_poolSize && m_workers.size() < m_poolSize + kMaxBodyWaits && !m_stopping)
        m_workers.emplace_back([this] { workLoop(); });
    else if (canTake())
        m_workCv.notify_one();
}

// Doesn't wait for a free place, so m_running can pass m_poolSize for a while. canTake() then
// holds new jobs back until enough requests have finished.
void ConnectionGate::rejoinPool()
{
    std::lock_guard lock(m_mutex);
    ++m_running;
}

void ConnectionGate::serve(ConnPtr c)
{
    for (;;) {
        Stream stream(*c, *this);
        // With maxRequests at 100, the request that finds served at 99 is the last, and the
        // library is told beforehand so that its answer can say so.
        const bool closeAfter = m_stopping || c->served + 1 >= c->settings.maxRequests;
        bool closed = false;
        t_closeAfterResponse = false;
        const bool ok = m_process(stream, closeAfter, closed, c->ssl);
        ++c->served;
        if (!ok || closed || closeAfter || t_closeAfterResponse || m_stopping) {
            // Lingering needs the polling thread, so it is skipped while stopping. Failed and TLS
            // connections are closed directly as well.
            if (ok && !m_stopping && !c->ssl)
                return linger(std::move(c));
            --m_count;
            return; // the connection closes with c
        }
        // What the library didn't consume is the start of the next request. The scan restarts
        // because its positions referred to the old buffer.
        c->buf = stream.leftover();
        c->restartScan();
        const int64_t now = m_clock.steadyMs();
        c->idle = c->buf.empty();
        c->deadline = now + (c->idle ? c->settings.idleMs : m_limits.headerMs);
        if (!c->idle) {
            const Scan s = scan(*c);
            if (s == Scan::Done)
                continue; // a pipelined request, already whole
        }
        // An unfinished or oversized next request goes back too; watch() scans it again and
        // refuses it there, on the thread that may do so.
        return giveBack(std::move(c));
    }
}

namespace {
// Turns the library's seconds and microseconds into milliseconds: 5 s and 500000 us become 5500.
// At least one request is allowed per connection.
Settings settingsOf(time_t idleSec, time_t readSec, time_t readUsec, time_t writeSec, time_t writeUsec,
                    std::size_t maxRequests)
{
    Settings s;
    s.idleMs = static_cast<int64_t>(idleSec) * 1000;
    s.readMs = static_cast<int64_t>(readSec) * 1000 + readUsec / 1000;
    s.writeMs = static_cast<int64_t>(writeSec) * 1000 + writeUsec / 1000;
    s.maxRequests = std::max<std::size_t>(maxRequests, 1);
    return s;
}

// The accept loop's queue: its task hands the socket to the gate at once.
class InlineQueue : public httplib::TaskQueue {
public:
    explicit InlineQueue(std::function<void()> stop) : m_stop(std::move(stop)) {}
    // Runs the task on the accepting thread. That is fine only because the task merely registers
    // the socket with the gate and returns.
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { m_stop(); }

private:
    std::function<void()> m_stop;
};
} // namespace

// The null TLS context makes the gate skip the handshake and talk plain HTTP.
GuardedServer::GuardedServer(const Clock &clock, const ConnectionLimits &limits)
{
    m_gate = std::make_unique<ConnectionGate>(
        clock, limits, nullptr, [this](httplib::Stream &s, bool closeAfter, bool &closed, SSL *) {
            return process_request(s, closeAfter, closed, nullptr);
        });
    // The library owns the queue it gets from here and shuts it down when its accept loop ends,
    // which stops the gate as well.
    new_task_queue = [this] { return new InlineQueue([this] { m_gate->stop(); }); };
}

// The gate's callback uses this object, so its threads are joined before any part of the server is
// destroyed.
GuardedServer::~GuardedServer() { m_gate->stop(); }

// Calling listen() again on a listening socket only changes the backlog, so this must come after
// the server has bound its port.
void GuardedServer::widenBacklog() { ::listen(svr_sock_, kBacklog); }

// Despite the name nothing is processed or closed here: the gate takes the descriptor, along with
// a copy of the time-outs as they are set at this moment.
bool GuardedServer::process_and_close_socket(socket_t sock)
{
    m_gate->adopt(sock, settingsOf(keep_alive_timeout_sec_, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
                                   write_timeout_usec_, keep_alive_max_count_));
    return true;
}

GuardedTlsServer::GuardedTlsServer(const Clock &clock, const ConnectionLimits &limits, const char *certFile,
                                   const char *keyFile)
    : httplib::SSLServer(certFile, keyFile)
{
    m_gate = std::make_unique<ConnectionGate>(
        clock, limits, ssl_context(), [this](httplib::Stream &s, bool closeAfter, bool &closed, SSL *ssl) {
            // Handlers can reach the TLS session through req.ssl, as they would with the library's
            // own connection handling.
            return process_request(s, closeAfter, closed, [ssl](httplib::Request &req) { req.ssl = ssl; });
        });
    new_task_queue = [this] { return new InlineQueue([this] { m_gate->stop(); }); };
}

GuardedTlsServer::~GuardedTlsServer() { m_gate->stop(); }

void GuardedTlsServer::widenBacklog() { ::listen(svr_sock_, kBacklog); }

bool GuardedTlsServer::process_and_close_socket(socket_t sock)
{
    m_gate->adopt(sock, settingsOf(keep_alive_timeout_sec_, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
                                   write_timeout_usec_, keep_alive_max_count_));
    return true;
}

} // namespace palvo::service
