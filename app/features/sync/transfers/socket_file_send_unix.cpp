#include "socket_file_send.h"

#include <QTcpSocket>

#ifdef __linux__
#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>
#include <sys/sendfile.h>
#endif

#include <algorithm>

namespace SocketFileSend {

#ifdef __linux__

namespace {

// Each call sends what the kernel buffer takes; this only bounds the ask.
constexpr qint64 kMaxAsk = 64 * 1024 * 1024;

// sendfile(2) has no MSG_NOSIGNAL: a peer gone raises SIGPIPE, which would end
// the program. It is held back on this thread and taken if this call raised it.
ssize_t sendWithoutSigpipe(int out, int in, off_t *offset, size_t count)
{
    sigset_t pipe, previous, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t sent;
    do
        sent = ::sendfile(out, in, offset, count);
    while (sent < 0 && errno == EINTR);
    const int error = errno;
    if (sent < 0 && error == EPIPE && !alreadyPending) {
        const timespec none{0, 0};
        sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return sent;
}

} // namespace

Result send(QTcpSocket &socket, int fileDescriptor, qint64 position, qint64 length)
{
    const qintptr out = socket.socketDescriptor();
    if (out < 0 || fileDescriptor < 0 || socket.bytesToWrite() > 0)
        return {Outcome::unsupported, 0};
    off_t offset = off_t(position);
    const ssize_t sent = sendWithoutSigpipe(int(out), fileDescriptor, &offset, size_t(std::min(length, kMaxAsk)));
    if (sent > 0)
        return {Outcome::sent, qint64(sent)};
    if (sent == 0)
        return {Outcome::gone, 0}; // the file ends before its index says
    switch (errno) {
    case EAGAIN:
        return {Outcome::full, 0};
    case EINVAL:
    case ENOSYS:
    case EOVERFLOW:
        return {Outcome::unsupported, 0};
    default:
        return {Outcome::gone, 0};
    }
}

#else

Result send(QTcpSocket &, int, qint64, qint64) { return {Outcome::unsupported, 0}; }

#endif

} // namespace SocketFileSend
