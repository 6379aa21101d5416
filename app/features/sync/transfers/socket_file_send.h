#pragma once

// File bytes sent into a connected socket straight from the page cache, past
// the socket class and its buffer, so a cached video is not copied through
// this process. Only while the socket's own buffer is empty: the bytes would
// overtake what it holds. UI thread.

#include <QFuture>

#include <functional>

class QObject;
class QTcpSocket;

namespace SocketFileSend {

enum class Outcome {
    sent,       // `bytes` went out
    full,       // the kernel buffer takes nothing now: wait for writable()
    gone,       // the connection failed, or the file holds fewer bytes
    unsupported // this platform or file cannot: send through the socket class
};

struct Result
{
    Outcome outcome = Outcome::unsupported;
    qint64 bytes = 0;
};

// Sends at most `length` bytes of the file from `position`.
Result send(QTcpSocket &socket, int fileDescriptor, qint64 position, qint64 length);

// True once the socket's kernel buffer takes bytes again, false when it goes.
QFuture<bool> writable(QTcpSocket *socket);

// A wait on socket events: the first `settle` ends `future` with its value and
// deletes `context` later; false when `context` goes first.
struct Wait
{
    QFuture<bool> future;
    std::function<void(bool)> settle;
};
Wait waitWithin(QObject *context);

} // namespace SocketFileSend
