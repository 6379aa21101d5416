#pragma once

#include "service_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

// Small helpers shared by the service tests.
namespace ServiceTest {

inline QJsonObject change(const QString &type, const QString &id, const QString &updatedAt,
                          const QJsonObject &payload = {})
{
    QJsonObject c{{"type", type}, {"id", id}, {"updatedAt", updatedAt}, {"deviceUid", "body-device"}};
    if (!payload.isEmpty())
        c["payload"] = payload;
    return c;
}

inline ServiceFixture::Reply push(ServiceFixture &svc, const QString &token, const QJsonArray &changes)
{
    return svc.post("/api/sync/changes", QJsonObject{{"changes", changes}}, token);
}

inline QJsonObject snapshot(ServiceFixture &svc, const QString &token)
{
    return svc.get("/api/sync/snapshot", token).json();
}

inline qint64 version(ServiceFixture &svc, const QString &token)
{
    return svc.get("/api/sync/version", token).json().value("version").toInteger(-1);
}

// The entry of a snapshot array whose `key` equals `id`, or an empty object.
inline QJsonObject entry(const QJsonObject &snap, const QString &array, const QString &id,
                         const QString &key = "id")
{
    for (const auto &v : snap.value(array).toArray())
        if (v.toObject().value(key).toString() == id)
            return v.toObject();
    return {};
}

// One text value from the service's SQLite file, read beside the running service.
inline QString storeValue(const ServiceFixture &svc, const QString &sql, const QString &arg = {})
{
    sqlite3 *db = nullptr;
    QString out;
    const QByteArray file = (svc.storeDir() + "/service.sqlite").toUtf8();
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        const QByteArray q = sql.toUtf8(), a = arg.toUtf8();
        if (sqlite3_prepare_v2(db, q.constData(), -1, &st, nullptr) == SQLITE_OK) {
            if (!arg.isNull())
                sqlite3_bind_text(st, 1, a.constData(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// Runs one statement on the service's SQLite file beside the running service; true when it ran.
inline bool storeExec(const ServiceFixture &svc, const QString &sql)
{
    sqlite3 *db = nullptr;
    const QByteArray file = (svc.storeDir() + "/service.sqlite").toUtf8();
    bool ok = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(db, 10000);
        ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return ok;
}

inline int rowCount(const ServiceFixture &svc, const QString &table)
{
    return storeValue(svc, "SELECT count(*) FROM " + table).toInt();
}

// The service's memory in KiB from /proc: its peak (VmHWM) or its present size (VmRSS).
inline qint64 memoryKb(qint64 pid, const QByteArray &field = "VmHWM:")
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

// One HTTP/1.1 request as bytes.
inline QByteArray httpRequest(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                              const QList<QByteArray> &headers = {})
{
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto &h : headers)
        out += h + "\r\n";
    if (!body.isEmpty() || method == "POST" || method == "PUT")
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

// A plain socket to the service from a chosen loopback address, for what a well-behaved client
// never does: slow, endless or broken requests, and requests from other addresses of 127.0.0.0/8.
class RawConnection {
public:
    struct Answer {
        int status = 0; // 0: none arrived
        QByteArray head, body;
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };

    explicit RawConnection(quint16 port, const char *from = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &src.sin_addr);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
        m_connected = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&src), sizeof src) == 0
            && ::connect(m_fd, reinterpret_cast<sockaddr *>(&dst), sizeof dst) == 0;
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return m_connected; }

    // All of it, or false once the service has closed the connection.
    bool send(const QByteArray &data)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::send(m_fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // The next answer (its Content-Length read whole); status 0 when none came within hangMs.
    Answer answer(int hangMs = 20000)
    {
        Answer a;
        for (;;) {
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end >= 0) {
                a.head = m_in.left(end + 4);
                qsizetype length = 0;
                for (const QByteArray &line : a.head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (m_in.size() >= end + 4 + length) {
                    a.body = m_in.mid(end + 4, length);
                    m_in.remove(0, end + 4 + length);
                    a.status = a.head.mid(9, 3).toInt();
                    return a;
                }
            }
            if (!readSome(hangMs))
                return a;
        }
    }

    // Whether the service closed the connection within hangMs (end of stream or reset).
    bool closedWithin(int hangMs)
    {
        while (readSome(hangMs)) {
        }
        return m_closed;
    }

    // No end of stream has arrived so far.
    bool stillOpen()
    {
        while (!m_closed && readSome(0)) {
        }
        return !m_closed;
    }

private:
    bool readSome(int timeoutMs)
    {
        if (m_closed)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        m_in.append(buf, n);
        return true;
    }

    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    QByteArray m_in;
};

} // namespace ServiceTest
