/*
 * Provides waits that end exactly once, used to learn when a connected socket takes bytes again.
 * writable() puts a write notifier under the socket and lets waitWithin() tie the future to that
 * notifier's life, so readiness, disconnection and destruction of the socket all finish it.
 */
#include "socket_file_send.h"

#include <QPromise>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <memory>

namespace SocketFileSend {

Wait waitWithin(QObject *context)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // Covers a context destroyed before anyone settled, which would otherwise leave the future
    // open for good.
    QObject::connect(context, &QObject::destroyed, [promise] {
        if (!promise->future().isFinished()) {
            promise->addResult(false);
            promise->finish();
        }
    });
    auto settle = [promise, context](bool value) {
        // The first result wins. This also guards the pointer below: once the context is destroyed
        // the future is already finished, so it is not touched.
        if (promise->future().isFinished())
            return;
        promise->addResult(value);
        promise->finish();
        context->deleteLater();
    };
    return {promise->future(), settle};
}

QFuture<bool> writable(QTcpSocket *socket)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
        return QtFuture::makeReadyFuture(false);
    // The socket class keeps its own write notifier off while its buffer is
    // empty, so this one is the only one watching.
    auto *notifier = new QSocketNotifier(socket->socketDescriptor(), QSocketNotifier::Write, socket);
    const Wait wait = waitWithin(notifier);
    const auto settle = [notifier, settle = wait.settle](bool value) {
        // A write notifier keeps firing while the kernel buffer has room, and deletion comes only
        // later, so it is switched off at once.
        notifier->setEnabled(false);
        settle(value);
    };
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [settle] { settle(true); });
    QObject::connect(socket, &QAbstractSocket::disconnected, notifier, [settle] { settle(false); });
    return wait.future;
}

} // namespace SocketFileSend
