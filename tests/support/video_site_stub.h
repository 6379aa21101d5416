#pragma once

// A loopback stand-in for the video site: answers /oembed and
// /vi/<id>/hqdefault.jpg with scripted status and body, or never answers.

#include <QTcpServer>
#include <QTcpSocket>

struct StubAnswer
{
    int status = 200;
    QByteArray body;
    bool silent = false; // keep the connection open and say nothing
};

class VideoSiteStub : public QObject
{
public:
    StubAnswer oembed;
    StubAnswer picture{200, QByteArray("\xFF\xD8 picture", 10)};
    QStringList requests;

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

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QByteArray target = buffer.split(' ').value(1);
        requests << QString::fromUtf8(target);
        const StubAnswer &answer = target.startsWith("/oembed") ? oembed : picture;
        if (answer.silent)
            return;
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Length: " +
                      QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
