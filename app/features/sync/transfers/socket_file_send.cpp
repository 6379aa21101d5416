#include "socket_file_send.h"

#include <QPromise>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <memory>

namespace SocketFileSend {

QFuture<bool> writable(QTcpSocket *socket)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
        return QtFuture::makeReadyFuture(false);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // The socket class keeps its own write notifier off while its buffer is
    // empty, so this one is the only one watching.
    auto *notifier = new QSocketNotifier(socket->socketDescriptor(), QSocketNotifier::Write, socket);
    const auto settle = [promise, notifier](bool value) {
        if (promise->future().isFinished())
            return;
        notifier->setEnabled(false);
        promise->addResult(value);
        promise->finish();
        notifier->deleteLater();
    };
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [settle] { settle(true); });
    QObject::connect(socket, &QAbstractSocket::disconnected, notifier, [settle] { settle(false); });
    QObject::connect(notifier, &QObject::destroyed, [promise] {
        if (!promise->future().isFinished()) {
            promise->addResult(false);
            promise->finish();
        }
    });
    return promise->future();
}

} // namespace SocketFileSend
