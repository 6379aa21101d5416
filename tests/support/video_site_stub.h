#pragma once

// A loopback stand-in for a web host: answers /oembed and
// /vi/<id>/hqdefault.jpg of the video site, or any path given its own answer,
// with scripted status and body, or never answers. Routes by exact path, by
// prefix, or through a handler that sees the whole request (for ranges).

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

struct StubAnswer
{
    int status = 200;
    QByteArray body;
    bool silent = false; // keep the connection open and say nothing
    bool noLength = false; // no Content-Length: the body ends with the connection
    int stallAfter = -1;   // send this many bytes of the body, then keep the connection open
    qint64 closeAfter = -1; // send this many bytes of the body, then close (a short body)
    QList<QPair<QByteArray, QByteArray>> headers; // more response headers
};

// One request as it came: its method, target and lower-case headers.
struct StubRequest
{
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers;
    QByteArray path() const { return target.split('?').value(0); }
};

// Serves `bytes` honouring "range: bytes=a-" and "bytes=a-b" (206, 416), the whole file otherwise.
inline StubAnswer rangedAnswer(const StubRequest &request, const QByteArray &bytes)
{
    const QByteArray range = request.headers.value("range");
    if (range.isEmpty())
        return StubAnswer{200, bytes};
    const QList<QByteArray> parts = range.mid(6).split('-');
    const qint64 start = parts.value(0).toLongLong();
    const qint64 end = parts.value(1).isEmpty() ? bytes.size() - 1 : std::min<qint64>(parts.value(1).toLongLong(), bytes.size() - 1);
    if (start >= bytes.size())
        return StubAnswer{416, {}};
    StubAnswer answer{206, bytes.mid(start, end - start + 1)};
    answer.headers.append({"Content-Range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/'
                                                + QByteArray::number(bytes.size())});
    return answer;
}

class VideoSiteStub : public QObject
{
public:
    StubAnswer oembed;
    StubAnswer picture{200, QByteArray("\xFF\xD8 picture", 10)};
    // Exact paths with their own answer; with any set, other paths get 404.
    QHash<QByteArray, StubAnswer> paths;
    // Targets starting with a prefix; tried after `paths`.
    QList<QPair<QByteArray, StubAnswer>> prefixes;
    // Asked first; none passes the request on.
    std::function<std::optional<StubAnswer>(const StubRequest &)> handler;
    QStringList requests;
    QList<StubRequest> heads;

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

    // Answers stalled after their `stallAfter` bytes each send their next `bytes`.
    void sendMore(qint64 bytes)
    {
        for (const std::shared_ptr<Held> &held : std::as_const(m_held))
            if (held->socket && !held->closed) {
                held->socket->write(held->body.mid(held->sent, bytes));
                held->sent = std::min<qint64>(held->sent + bytes, held->body.size());
            }
    }
    // Stalled answers whose client has closed the connection.
    int heldClosed() const
    {
        return int(std::count_if(m_held.begin(), m_held.end(), [](const std::shared_ptr<Held> &h) { return h->closed; }));
    }
    int count(const QByteArray &path) const { return int(requests.count(QString::fromUtf8(path))); }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        StubRequest request;
        const QList<QByteArray> lines = buffer.left(buffer.indexOf("\r\n\r\n")).split('\n');
        request.method = lines.value(0).split(' ').value(0);
        request.target = lines.value(0).split(' ').value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        // A request with a body is answered once the body is in.
        const qsizetype bodyAt = buffer.indexOf("\r\n\r\n") + 4;
        if (buffer.size() - bodyAt < request.headers.value("content-length").toLongLong())
            return;
        const QByteArray target = request.target;
        buffer.clear();
        requests << QString::fromUtf8(target);
        heads.append(request);
        const StubAnswer answer = route(request);
        if (answer.silent)
            return;
        const QByteArray length =
            answer.noLength ? QByteArray() : "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        QByteArray extra;
        for (const auto &[name, value] : answer.headers)
            extra += name + ": " + value + "\r\n";
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n" + length + extra +
                      "Connection: close\r\n\r\n");
        if (answer.stallAfter >= 0) {
            socket->write(answer.body.left(answer.stallAfter));
            auto held = std::make_shared<Held>(Held{socket, answer.body, std::min<qint64>(answer.stallAfter, answer.body.size())});
            connect(socket, &QTcpSocket::disconnected, this, [held] { held->closed = true; });
            m_held.append(held);
            return;
        }
        if (answer.closeAfter >= 0) {
            socket->write(answer.body.left(answer.closeAfter));
            socket->disconnectFromHost();
            return;
        }
        socket->write(answer.body);
        socket->disconnectFromHost();
    }

    StubAnswer route(const StubRequest &request) const
    {
        if (handler)
            if (std::optional<StubAnswer> answer = handler(request))
                return *answer;
        if (paths.contains(request.target))
            return paths.value(request.target);
        for (const auto &[prefix, answer] : prefixes)
            if (request.target.startsWith(prefix))
                return answer;
        if (!paths.isEmpty() || !prefixes.isEmpty() || handler)
            return StubAnswer{404, "not here"};
        return request.target.startsWith("/oembed") ? oembed : picture;
    }

    struct Held
    {
        QPointer<QTcpSocket> socket;
        QByteArray body;
        qint64 sent = 0;
        bool closed = false;
    };

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<std::shared_ptr<Held>> m_held;
};
