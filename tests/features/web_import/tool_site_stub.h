/*
 * Serves scripted HTTP replies on loopback from construction on. A test fills answers, hands url()
 * to the code under test and can read the targets asked for in requests. Each connection's bytes
 * collect in m_buffers until the blank line that ends the header; then serve replies and closes.
 * This needs a running event loop.
 */
#pragma once

// A loopback stand-in for the tools' release host: answers each path with its
// scripted status and body (404 for any other path).

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

struct ToolStubAnswer
{
    int status = 200;
    QByteArray body;
};

class ToolSiteStub : public QObject
{
public:
    QHash<QByteArray, ToolStubAnswer> answers;
    QList<QByteArray> requests;

    ToolSiteStub()
    {
        // Port 0 lets the system pick a free port, which url() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        // For "GET /a HTTP/1.1" the second part is "/a", the key looked up in answers.
        const QByteArray target = buffer.split(' ').value(1);
        buffer.clear();
        requests << target;
        const ToolStubAnswer answer = answers.value(target, ToolStubAnswer{404, "not here"});
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Length: "
                      + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
