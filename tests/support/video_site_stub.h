#pragma once

// A loopback stand-in for a web host: answers /oembed and
// /vi/<id>/hqdefault.jpg of the video site, or any path given its own answer,
// with scripted status and body, or never answers.

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

struct StubAnswer
{
    int status = 200;
    QByteArray body;
    bool silent = false; // keep the connection open and say nothing
    bool noLength = false; // no Content-Length: the body ends with the connection
    int stallAfter = -1;   // send this many bytes of the body, then keep the connection open
};

class VideoSiteStub : public QObject
{
public:
    StubAnswer oembed;
    StubAnswer picture{200, QByteArray("\xFF\xD8 picture", 10)};
    // Exact paths with their own answer; with any set, other paths get 404.
    QHash<QByteArray, StubAnswer> paths;
    QStringList requests;
    QList<QByteArray> heads; // each request's line and headers, as received

    VideoSiteStub()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    int count(const QByteArray &path) const { return int(requests.count(QString::fromUtf8(path))); }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QByteArray target = buffer.split(' ').value(1);
        heads << buffer.left(buffer.indexOf("\r\n\r\n"));
        buffer.clear();
        requests << QString::fromUtf8(target);
        const StubAnswer answer = !paths.isEmpty() ? paths.value(target, StubAnswer{404, "not here"})
                                  : target.startsWith("/oembed") ? oembed
                                                                 : picture;
        if (answer.silent)
            return;
        const QByteArray length =
            answer.noLength ? QByteArray() : "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n" + length +
                      "Connection: close\r\n\r\n");
        if (answer.stallAfter >= 0) {
            socket->write(answer.body.left(answer.stallAfter));
            return;
        }
        socket->write(answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
