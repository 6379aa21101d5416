/*
 * Sets up one account-session stack per test and lets the test see its effects from outside:
 * secrets written and removed, requests sent, accounts switched. AuthWorld wires preferences,
 * folders and a secret store into a context, the repository on top of that and the notifier on top
 * of the repository. CannedServer stands in for the service where a test needs a particular
 * answer. The service address, the current user, the expiry hook and the switch handler belong to
 * the process, not to the world, so worlds must live one after the other.
 */
#pragma once

// The world of the account-session tests: the local service, a temporary
// support folder with INI preferences, a secret store the test can watch and
// hold, and a recorder of account switches.

#include "../../core/network/network_test_support.h"

#include "core/db/account_db.h"
#include "core/network/session_expired_hook.h"
#include "core/platform/preferences.h"
#include "core/platform/secret_store.h"
#include "core/platform/standard_folders.h"
#include "features/auth/auth_context.h"
#include "features/auth/model/auth_repository.h"
#include "features/auth/model/auth_session_notifier.h"
#include "service_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// Forwards to a memory store; records what was written; removals can be held back.
class WatchedSecretStore : public SecretStore
{
public:
    QFuture<SecretResult> read(const QString &key, const QString &hint = {}) override { return m_inner.read(key, hint); }
    QFuture<SecretResult> write(const QString &key, const QString &value) override
    {
        // Recorded before the inner store answers, so a write that fails there is listed too.
        writes.append(value);
        return m_inner.write(key, value);
    }
    QFuture<SecretResult> remove(const QString &key) override
    {
        // Counted before the hold, so a test can wait until a removal has been asked for while it
        // is still held.
        ++removals;
        if (!holdRemovals)
            return m_inner.remove(key);
        auto promise = std::make_shared<QPromise<SecretResult>>();
        promise->start();
        // The inner removal runs at release, not now: until then stored() still returns the secret
        // and the caller's future stays unfinished.
        m_held.push_back([this, key, promise] {
            SecretResult r = m_inner.remove(key).result();
            promise->addResult(r);
            promise->finish();
        });
        return promise->future();
    }
    void releaseRemovals()
    {
        // Finishing a promise can run continuations that ask for another removal. Taking the list
        // out first lets that one queue in m_held without changing the vector being walked; it
        // then waits for the next release.
        auto held = std::move(m_held);
        for (auto &f : held)
            f();
    }
    std::optional<QString> stored() const { return m_inner.peek(PalvoAccountDb::kSessionKey); }
    void setFailing(bool failing) { m_inner.setFailing(failing); }

    QStringList writes;
    int removals = 0;
    bool holdRemovals = false;

private:
    MemorySecretStore m_inner;
    std::vector<std::function<void()>> m_held;
};

// Answers every request with one fixed status and body; keeps the requests.
class CannedServer : public QObject
{
public:
    CannedServer(int status, QByteArray body) : m_status(status), m_body(std::move(body))
    {
        // No port is given, so the system picks a free one; baseUrl() reads it back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // Another answer for one path (without its query).
    void route(const QString &path, int status, const QByteArray &body) { m_routes.insert(path, {status, body}); }
    // The body of the last request of that method and path.
    QJsonObject lastBody(const QString &request) const
    {
        // paths and bodies grow together, so one index serves both. A request that was never made
        // gives an empty object.
        const qsizetype i = paths.lastIndexOf(request);
        return i < 0 ? QJsonObject() : QJsonDocument::fromJson(bodies.at(i)).object();
    }
    QStringList paths;       // "POST /api/auth/refresh"
    QList<QByteArray> bodies; // in the same order

private:
    void read(QTcpSocket *socket)
    {
        // A request may arrive in several pieces. What has come so far is kept as a property on
        // the socket, so connections don't mix.
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            socket->setProperty("buffer", buffer);
            return;
        }
        qsizetype length = 0;
        // Splitting at the line feed leaves a carriage return that trimmed() drops; 15 is the
        // length of "content-length:". Without that header the body counts as empty.
        for (const QByteArray &line : buffer.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The blank line takes 4 bytes: with end at 100 and a length of 20, the request is
        // complete at 124 bytes.
        if (buffer.size() < end + 4 + length) {
            socket->setProperty("buffer", buffer);
            return;
        }
        socket->setProperty("buffer", buffer.mid(end + 4 + length));
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        // The query is cut off, so "/a?x=1" is recorded and routed as "/a".
        const QString path = QString::fromLatin1(requestLine.value(1)).section(QLatin1Char('?'), 0, 0);
        paths.append(QString::fromLatin1(requestLine.value(0)) + QLatin1Char(' ') + path);
        bodies.append(buffer.mid(end + 4, length));
        const auto [status, body] = m_routes.value(path, {m_status, m_body});
        // The connection stays open, so Content-Length is what tells the client where the answer
        // ends.
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
                      + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    int m_status;
    QByteArray m_body;
    QHash<QString, std::pair<int, QByteArray>> m_routes;
    QTcpServer m_server;
};

// Members are declared in the order they depend on each other; destruction runs backwards, so the
// notifier goes before the repository, and the repository before the context and the stores.
struct AuthWorld
{
    QTemporaryDir dir;
    FixedStandardFolders folders{dir.path()};
    std::unique_ptr<QtPreferences> preferences;
    WatchedSecretStore secrets;
    std::optional<QString> deviceId;
    std::unique_ptr<AuthContext> context;
    std::unique_ptr<AuthRepository> repository;
    std::unique_ptr<AuthSessionNotifier> notifier;
    QList<std::optional<QString>> switches; // currentUid at each account switch
    std::function<void()> onSwitch;

    explicit AuthWorld(const QString &serviceBase, SecretStore *secretStore = nullptr)
    {
        qputenv("PALVO_SERVICE_URL", serviceBase.toUtf8());
        QDir().mkpath(folders.applicationSupport());
        preferences = std::make_unique<QtPreferences>(dir.filePath("prefs.ini"));
        PalvoAccountDb::currentUid.reset();
        SessionExpiredHook::clear();
        PalvoAccountSwitch::setHandler(this, [this] {
            switches.append(PalvoAccountDb::currentUid);
            if (onSwitch)
                onSwitch();
            return QtFuture::makeReadyFuture();
        });
        // The device id is read when the callback runs, so a test can still set deviceId after
        // building the world.
        context = std::make_unique<AuthContext>(*preferences, folders, secretStore ? *secretStore : secrets,
                                                [this] { return deviceId; });
        repository = std::make_unique<AuthRepository>(*context);
        notifier = std::make_unique<AuthSessionNotifier>(*repository);
    }
    // Runs before any member is destroyed, so the hook and the handler, which may capture this
    // world, are gone by then.
    ~AuthWorld()
    {
        SessionExpiredHook::clear();
        PalvoAccountSwitch::clearHandler(this);
        PalvoAccountDb::currentUid.reset();
    }
    // Stores a session text as an earlier run would have.
    void storeSession(const QString &json)
    {
        QVERIFY(awaitFuture(PalvoAccountDb::saveSessionJson(context->account(), json)));
        // Forgets the preparing write, so that writes lists just what the code under test stores.
        secrets.writes.clear();
    }
    // None means nothing is stored; a stored text that isn't a JSON object gives an empty object
    // instead.
    std::optional<QJsonObject> storedSession() const
    {
        const std::optional<QString> text = secrets.stored();
        if (!text)
            return std::nullopt;
        return QJsonDocument::fromJson(text->toUtf8()).object();
    }
};

inline QString sessionText(const QString &userUid, const QString &token, const QString &provider = "anonymous")
{
    // %1 is used twice: user "u-exp" gets the device id "dev-u-exp".
    return QStringLiteral(R"({"userUid":"%1","deviceUid":"dev-%1","token":"%2","email":null,"provider":"%3","emailVerified":false})")
        .arg(userUid, token, provider);
}

// Requests the service logged for a method and path.
inline QJsonArray loggedRequests(ServiceFixture &service, const QString &method, const QString &path)
{
    QJsonArray out;
    for (const QJsonValue &v : service.requestLog())
        if (v.toObject().value("method").toString() == method && v.toObject().value("path").toString() == path)
            out.append(v);
    return out;
}
