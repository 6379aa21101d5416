/*
 * Listens for later launches and answers their pings and links on the Qt event loop. Each accepted
 * socket passes the program check and then gets its own frame reader and silence timer, both of
 * which go away with it. A link leaves through the handedOver signal. Once stopped, the server
 * takes no more connections.
 */
#include "instance_server.h"

#include "hand_over_client.h"
#include "hand_over_protocol.h"
#include "peer_check.h"

#include <QLocalSocket>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <utility>

InstanceServer::InstanceServer(QString socketPath, QString ownExecutable, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_ownExecutable(ownExecutable.toStdString())
{
    // No socket options: with them Qt binds elsewhere and renames over the
    // path, which would steal the name of a live (stopped) instance. The
    // runtime folder is the user's own, and every peer is checked.
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QLocalSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

bool InstanceServer::listen()
{
    if (m_server.listen(m_socketPath))
        return true;
    // An address in use may be a socket file left by an instance that ended without removing it.
    // Only if nobody listens there is the file removed and the listen repeated; a full backlog
    // counts as a listener, so its name is kept.
    if (m_server.serverError() != QAbstractSocket::AddressInUseError
        || PosixInstanceFinder::isListening(m_socketPath.toStdString())) {
        std::fprintf(stderr, "[Host] not taking hand-overs: %s\n", qPrintable(m_server.errorString()));
        return false;
    }
    QLocalServer::removeServer(m_socketPath);
    return m_server.listen(m_socketPath);
}

void InstanceServer::stopTakingHandOvers()
{
    // Only the first call acts, so repeated close events do no harm.
    if (std::exchange(m_stopped, true))
        return;
    // Accepted sockets are children of the server, and closing it only ends listening, so they are
    // aborted one by one.
    for (QLocalSocket *socket : m_server.findChildren<QLocalSocket *>())
        socket->abort();
    m_server.close();
}

void InstanceServer::serve(QLocalSocket *socket)
{
    // A connection accepted before the stop can still be handed in here.
    if (m_stopped) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (!PeerCheck::isSameProgram(int(socket->socketDescriptor()), m_ownExecutable)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A launch that goes silent is dropped, without waiting on it.
    auto *silence = new QTimer(socket);
    silence->setSingleShot(true);
    silence->setInterval(kSilenceLimit);
    connect(silence, &QTimer::timeout, socket, &QLocalSocket::abort);
    silence->start();

    auto reader = std::make_shared<HandOver::FrameReader>();
    // The lambda shares ownership of the reader, which therefore lives as long as this connection.
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, silence, reader] {
        const QByteArray bytes = socket->readAll();
        reader->feed(bytes.constData(), std::size_t(bytes.size()));
        while (auto frame = reader->next()) {
            // Restarted for each complete frame, not for each read, so a frame trickling in byte
            // by byte still runs out of time.
            silence->start();
            if (frame->type == HandOver::Type::Ping) {
                const std::string pong = HandOver::encode(HandOver::Type::Pong);
                socket->write(pong.data(), qint64(pong.size()));
            } else if (frame->type == HandOver::Type::Link) {
                // The answer is queued before the signal runs its handlers; it confirms receipt,
                // not that the link was opened.
                const std::string ack = HandOver::encode(HandOver::Type::Ack);
                socket->write(ack.data(), qint64(ack.size()));
                Q_EMIT handedOver(QString::fromStdString(frame->payload));
            }
        }
        if (reader->failed())
            socket->abort();
    });
}
