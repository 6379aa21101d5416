/*
 * Connects to the running instance's socket and exchanges one request for one answer at a time.
 * find() returns a peer only after the program check, and that peer owns the descriptor from then
 * on. Sockets are non-blocking, so waiting happens in poll, with one deadline covering both
 * sending and receiving.
 */
#include "hand_over_client.h"

#include "hand_over_protocol.h"
#include "peer_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(const std::string &path)
{
    sockaddr_un addr{};
    // A path as long as sun_path is refused as well, which leaves room for the terminating zero
    // that the cleared structure supplies.
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        errno = path.empty() ? ENOENT : ENAMETOOLONG; // never a stale EAGAIN for isListening
        return -1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // Local connects finish at once or fail (refused, missing, backlog full).
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        // close() may change errno, and isListening decides by the value connect left.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Rounds down to whole milliseconds, so 1.9 ms becomes 1. A passed deadline gives 0, because a
// negative time-out would make poll wait without limit.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

class SocketPeer : public SingleInstance::Peer
{
public:
    explicit SocketPeer(int fd) : m_fd(fd) {}
    ~SocketPeer() override { ::close(m_fd); }

    bool ping(std::chrono::milliseconds timeout) override
    {
        return exchange(HandOver::encode(HandOver::Type::Ping), HandOver::Type::Pong, timeout);
    }

    bool handOver(const std::string &link, std::chrono::milliseconds timeout) override
    {
        std::string frame = HandOver::encode(HandOver::Type::Link, link);
        if (frame.empty()) {
            // Too long for one frame: the running window still comes forward, without it.
            std::fprintf(stderr, "[Host] the link is too long to hand over (%zu bytes, at most %zu); "
                                 "bringing the running window forward without it\n",
                         link.size(), HandOver::kMaxFrame - 1);
            frame = HandOver::encode(HandOver::Type::Link);
        }
        return exchange(frame, HandOver::Type::Ack, timeout);
    }

private:
    // Sends the whole request, then judges the first complete frame that arrives: any type but the
    // expected one is a failure. The reader stays with the peer, so bytes received beyond that
    // frame are kept for the next exchange.
    bool exchange(const std::string &request, HandOver::Type answer, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        std::size_t sent = 0;
        while (sent < request.size()) {
            // A send may take only part of the request, so the loop goes on from the bytes
            // accepted. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that
            // would end the process.
            const ssize_t n = ::send(m_fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += std::size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!waitFor(POLLOUT, deadline))
                    return false;
            } else {
                return false;
            }
        }
        while (true) {
            // The reader is asked before waiting, as a whole frame may already be buffered and no
            // further bytes need follow.
            if (auto frame = m_reader.next())
                return frame->type == answer;
            if (m_reader.failed() || !waitFor(POLLIN, deadline))
                return false;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            // Zero means the other side closed the connection; EAGAIN and EINTR only lead back to
            // waiting.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return false;
            if (n > 0)
                m_reader.feed(buffer, std::size_t(n));
        }
    }

    bool waitFor(short events, Clock::time_point deadline)
    {
        while (true) {
            pollfd p{m_fd, events, 0};
            // The remaining time is worked out again on each round, so repeated signals cannot
            // stretch the deadline.
            const int r = ::poll(&p, 1, remainingMs(deadline));
            if (r > 0)
                return true;
            if (r == 0 || errno != EINTR)
                return false;
        }
    }

    int m_fd;
    HandOver::FrameReader m_reader;
};

} // namespace

PosixInstanceFinder::PosixInstanceFinder(std::string socketPath, std::string ownExecutable)
    : m_socketPath(std::move(socketPath)), m_ownExecutable(std::move(ownExecutable))
{
}

std::unique_ptr<SingleInstance::Peer> PosixInstanceFinder::find()
{
    const int fd = connectTo(m_socketPath);
    if (fd < 0)
        return nullptr;
    // Until a SocketPeer takes it over, the descriptor must be closed here by hand.
    if (!PeerCheck::isSameProgram(fd, m_ownExecutable)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SocketPeer>(fd);
}

bool PosixInstanceFinder::isListening(const std::string &socketPath)
{
    const int fd = connectTo(socketPath);
    if (fd < 0)
        return errno == EAGAIN; // backlog full: somebody is there
    ::close(fd);
    return true;
}
