/*
 * Runs PalvoApiClient against three kinds of peer: a ServiceFixture that logs the requests it
 * gets, a RawServer that stalls or dawdles, and a port that refuses. The tests judge the client by
 * its response, by what the service logged and by the debug lines it wrote. One fixture serves the
 * whole class, so its log grows from test to test and counts are compared before and after.
 * initTestCase has to come first, because it starts the fixture and sets the address that the URL
 * builders use.
 */
#include "network_test_support.h"

#include "core/config/service_config.h"
#include "core/network/palvo_api.h"
#include "core/network/palvo_api_client.h"
#include "service_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {
// A loopback server that misbehaves on purpose.
class RawServer : public QObject
{
public:
    // Silent never writes a byte, StallInBody stops after the start of the body, and Trickle sends
    // a whole body one byte at a time.
    enum class Mode { Silent, StallInBody, Trickle };
    explicit RawServer(Mode mode) : m_mode(mode)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api/x").arg(m_server.serverPort()); }
    // Counts both quotes: a quote, ten x and a quote make 12 bytes, which is a complete JSON
    // string.
    static constexpr int kTrickleBytes = 12;

private:
    void answer(QTcpSocket *socket)
    {
        socket->readAll();
        // readyRead can fire more than once for one request, so the socket remembers that it was
        // answered; a second status line would spoil the body.
        if (m_mode == Mode::Silent || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        if (m_mode == Mode::StallInBody) {
            // Promises 100 bytes and sends 5, then leaves the connection open, so only the
            // client's own time limit can end the request.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"a\":");
            return;
        }
        socket->write(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ")
                      + QByteArray::number(kTrickleBytes) + "\r\n\r\n");
        // The timer belongs to the socket and stops with it, so no byte is written to a connection
        // that is gone.
        auto *timer = new QTimer(socket);
        // The count must outlive this call and change inside a lambda that is not mutable, hence a
        // shared pointer.
        auto sent = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent] {
            socket->write(*sent == 0 ? "\"" : (*sent == kTrickleBytes - 1 ? "\"" : "x"));
            if (++*sent == kTrickleBytes)
                timer->stop();
        });
        // Twelve ticks of 40 ms make about 480 ms, above the 300 ms limit the test sets, while
        // each gap stays far below it.
        timer->start(40); // the whole body takes longer than the client's silence limit
    }
    Mode m_mode;
    QTcpServer m_server;
};


// Turns an optional into text, so that results of different types fit the one QString column of
// pureFunctions. A missing value reads "none".
QString show(const std::optional<QJsonObject> &o)
{
    return o ? QString::fromUtf8(QJsonDocument(*o).toJson(QJsonDocument::Compact)) : QStringLiteral("none");
}
QString show(const std::optional<QString> &s) { return s ? *s : QStringLiteral("none"); }

PalvoResponse withBody(const QString &body) { return PalvoResponse{200, body, {}}; }
PalvoResponse withHeader(const QString &name, const QString &value) { return PalvoResponse{200, {}, {{name, value}}}; }
} // namespace

class TestPalvoApiClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> m_service;

    // Searches from the newest entry back, since earlier tests may have called the same path. An
    // empty object comes back when there is none, so a missing request shows up as missing values.
    QJsonObject lastLogged(const QString &path)
    {
        const QJsonArray log = m_service->requestLog();
        for (qsizetype i = log.size() - 1; i >= 0; --i)
            if (log.at(i).toObject().value("path").toString() == path)
                return log.at(i).toObject();
        return {};
    }
    int loggedCount(const QString &path)
    {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const QJsonValue &v : m_service->requestLog())
            n += v.toObject().value("path").toString() == path;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = std::make_unique<ServiceFixture>();
        // A failure here makes Qt Test skip all the tests of the class, so none of them runs
        // without a service.
        QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
        // The slash is added on purpose: the first row of pureFunctions expects
        // ApiConfig::baseUrl() to drop it. Otherwise the built addresses would contain "//api".
        qputenv("PALVO_SERVICE_URL", m_service->baseUrl().toString().toUtf8() + "/");
    }

    // The functions are called while the rows are built, after initTestCase has set the service
    // address; the test itself only compares two strings.
    void pureFunctions_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        const QString base = m_service->baseUrl().toString();
        QTest::newRow("base without trailing slash") << ApiConfig::baseUrl() << base;
        QTest::newRow("json object") << show(withBody(R"({"a":1,"b":[true]})").asJsonMap()) << R"({"a":1,"b":[true]})";
        // Valid JSON that is not an object gives no map, just like an empty or broken body.
        QTest::newRow("json array") << show(withBody("[1,2]").asJsonMap()) << "none";
        QTest::newRow("json text") << show(withBody(R"("x")").asJsonMap()) << "none";
        QTest::newRow("empty body") << show(withBody("").asJsonMap()) << "none";
        QTest::newRow("invalid body") << show(withBody("{oops").asJsonMap()) << "none";
        QTest::newRow("last-modified lower") << show(withHeader("last-modified", "Tue, 1 Dec").lastModified())
                                             << "Tue, 1 Dec";
        QTest::newRow("Last-Modified capitalised") << show(withHeader("Last-Modified", "Wed").lastModified()) << "Wed";
        QTest::newRow("no last-modified") << show(withHeader("etag", "x").lastModified()) << "none";
        // An absent id leaves its parameter out altogether, and the space in "dev 1" becomes a
        // plus.
        QTest::newRow("oauth device only") << PalvoApi::oauthStart("google", std::nullopt, QStringLiteral("dev 1"))
                                           << base + "/api/auth/oauth/google/start?platform=windows&deviceUid=dev+1";
        // & turns into %26 and = into %3D, so an id cannot end its parameter early or start
        // another one.
        QTest::newRow("oauth both, encoded")
            << PalvoApi::oauthStart("line", QStringLiteral("u&1"), QStringLiteral("d=2"))
            << base + "/api/auth/oauth/line/start?platform=windows&anonymousUid=u%261&deviceUid=d%3D2";
        QTest::newRow("oauth none") << PalvoApi::oauthStart("apple", std::nullopt, std::nullopt)
                                    << base + "/api/auth/oauth/apple/start?platform=windows";
        QTest::newRow("video url light") << PalvoApi::videoUrl("v1", true) << base + "/api/videos/v1/url?q=light";
        QTest::newRow("video url") << PalvoApi::videoUrl("v1") << base + "/api/videos/v1/url";
        QTest::newRow("thumb") << PalvoApi::videoThumb("v1") << base + "/api/videos/v1/thumb";
        QTest::newRow("upload complete") << PalvoApi::uploadComplete("u") << base + "/api/uploads/u/complete";
        QTest::newRow("revoke") << PalvoApi::deviceRevoke("d") << base + "/api/devices/d/revoke";
        QTest::newRow("share") << ApiConfig::shareInfo("t") << base + "/api/shares/t";
        QTest::newRow("manifest") << ApiConfig::shareManifest("t") << base + "/api/shares/t/manifest";
        auto allowed = [](const char *url) { return ServiceConfig::isAllowedAddress(QUrl(url)) ? "yes" : "no"; };
        QTest::newRow("https anywhere") << allowed("https://api.example.com/x") << "yes";
        QTest::newRow("http loopback v4") << allowed("http://127.0.0.1:9/x") << "yes";
        QTest::newRow("http loopback v6") << allowed("http://[::1]:9/x") << "yes";
        QTest::newRow("http localhost") << allowed("http://localhost:9/x") << "yes";
        QTest::newRow("http elsewhere") << allowed("http://api.example.com/x") << "no";
        // A private network address counts as elsewhere: plain http is for loopback only. The next
        // row shows that loopback alone is not enough when the scheme is another one.
        QTest::newRow("http lan") << allowed("http://192.168.1.5/x") << "no";
        QTest::newRow("other scheme") << allowed("ftp://127.0.0.1/x") << "no";
    }
    void pureFunctions()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void requestHeaders_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<RequestHeaders>("callerHeaders");
        QTest::addColumn<QString>("accept");
        QTest::addColumn<QString>("authorization"); // as the service logs it; empty: absent
        QTest::newRow("defaults, no token") << QString() << RequestHeaders{} << "application/json" << QString();
        QTest::newRow("caller accept replaces") << QString() << RequestHeaders{{"Accept", "text/plain"}}
                                                << "text/plain" << QString();
        // A token from the provider wins over an authorization header passed by the caller,
        // whatever its scheme.
        QTest::newRow("token replaces caller authorization")
            << "tok" << RequestHeaders{{"authorization", "Basic abc"}} << "application/json" << "Bearer ***";
        QTest::newRow("empty token adds none") << QString() << RequestHeaders{{"x-extra", "1"}} << "application/json"
                                               << QString();
    }
    void requestHeaders()
    {
        QFETCH(QString, token);
        QFETCH(RequestHeaders, callerHeaders);
        QFETCH(QString, accept);
        QFETCH(QString, authorization);
        // The optional always holds a value here, even for the rows without a token, so the client
        // has to treat an empty string as no token.
        PalvoApiClient client([token] { return std::optional<QString>(token); });
        const PalvoResponse r = awaitFuture(client.getJson(m_service->url("/api/auth/providers"), callerHeaders));
        QCOMPARE(r.status, 200);
        const QJsonObject headers = lastLogged("/api/auth/providers").value("headers").toObject();
        QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/json"));
        QCOMPARE(headers.value("accept").toString(), accept);
        // A header that was not sent reads as an empty string, which is how the rows express
        // "absent".
        QCOMPARE(headers.value("authorization").toString(), authorization);
    }

    void bearerTokenReachesTheService()
    {
        const QString token = m_service->newDeviceAccount().value("token").toString();
        PalvoApiClient client([token] { return std::optional<QString>(token); });
        const PalvoResponse me = awaitFuture(client.getJson(m_service->url("/api/auth/me")));
        QCOMPARE(me.status, 200);
        QCOMPARE(me.asJsonMap()->value("provider").toString(), QStringLiteral("anonymous"));
        // 16 is the length of "application/json", so a charset after it does not matter.
        QCOMPARE(me.headers.value("content-type").left(16), QStringLiteral("application/json"));
    }

    void requestBodies()
    {
        PalvoApiClient client;
        awaitFuture(client.postJson(m_service->url("/api/auth/email/request-reset")));
        QCOMPARE(lastLogged("/api/auth/email/request-reset").value("body").toObject(), QJsonObject());
        // The comparison above would also pass for a missing body, because toObject() then gives
        // an empty object too; this line tells the two apart.
        QVERIFY(lastLogged("/api/auth/email/request-reset").value("body").isObject()); // "{}", not nothing

        awaitFuture(client.postJson(m_service->url("/api/auth/email/request-reset"),
                                    QJsonObject{{"email", "a@b.cd"}}));
        QCOMPARE(lastLogged("/api/auth/email/request-reset").value("body").toObject(),
                 (QJsonObject{{"email", "a@b.cd"}}));
        // The text is JSON already. Had the client encoded it again as a JSON string, toObject()
        // would be empty and the email missing.
        awaitFuture(client.postText(m_service->url("/api/auth/email/request-reset"), R"({"email":"t@b.cd"})"));
        QCOMPARE(lastLogged("/api/auth/email/request-reset").value("body").toObject().value("email").toString(),
                 QStringLiteral("t@b.cd"));

        awaitFuture(client.getJson(m_service->url("/api/auth/providers")));
        QVERIFY(lastLogged("/api/auth/providers").value("body").isNull());
    }

    void noAnswerIsStatusZero_data()
    {
        QTest::addColumn<int>("kind"); // 0 refused, 1 no status line, 2 stalled body
        QTest::newRow("refused connection") << 0;
        QTest::newRow("no status line in time") << 1;
        QTest::newRow("body stalls") << 2;
    }
    void noAnswerIsStatusZero()
    {
        QFETCH(int, kind);
        // Stays null for the refused case; otherwise it keeps the server alive until the test
        // ends.
        std::unique_ptr<RawServer> raw;
        RefusingPort refusing;
        QString url = refusing.baseUrl() + "/api/auth/providers";
        if (kind > 0) {
            raw = std::make_unique<RawServer>(kind == 1 ? RawServer::Mode::Silent : RawServer::Mode::StallInBody);
            url = raw->url();
        }
        LogCapture log;
        // 300 ms ends both stalls long before awaitFuture gives up after 20 seconds.
        PalvoApiClient client({}, {}, ApiClientOptions{.inactivityTimeoutMs = 300});
        const PalvoResponse r = awaitFuture(client.getJson(url));
        QCOMPARE(r.status, 0);
        // In the stalled case a 200 and the first 5 bytes had already been sent. None of that may
        // show: an answer cut short looks the same as no answer.
        QCOMPARE(r.body, QString());
        QVERIFY(r.headers.isEmpty());
        QVERIFY2(log.hasPrefix("[PalvoApiClient] GET " + url + " failed: "), qPrintable(log.all()));
    }

    void flowingBodyIsNotCut()
    {
        RawServer raw(RawServer::Mode::Trickle);
        // The limit is the same as for the stalled bodies, but here a byte comes about every 40
        // ms. The body passes only if the limit measures silence and not the total time.
        PalvoApiClient client({}, {}, ApiClientOptions{.inactivityTimeoutMs = 300});
        const PalvoResponse r = awaitFuture(client.getJson(raw.url()));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.size(), RawServer::kTrickleBytes);
    }

    void thirdFailureInARowRenewsTheConnection_data()
    {
        QTest::addColumn<QStringList>("steps"); // "fail" or "500"
        QTest::addColumn<int>("renewals");
        QTest::newRow("three failures") << QStringList{"fail", "fail", "fail"} << 1;
        // Two failures, an answer, two failures: the count goes 1, 2, 0, 1, 2 and never reaches
        // three. A 500 is an answer too, so it resets the count like a success.
        QTest::newRow("an answer resets") << QStringList{"fail", "fail", "500", "fail", "fail"} << 0;
        // The count starts again after a renewal, so the third and the sixth failure each renew;
        // without that, the fourth and fifth would renew as well.
        QTest::newRow("six failures") << QStringList{"fail", "fail", "fail", "fail", "fail", "fail"} << 2;
    }
    void thirdFailureInARowRenewsTheConnection()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, renewals);
        RefusingPort refusing;
        const QString dead = refusing.baseUrl() + "/api/auth/providers";
        LogCapture log;
        PalvoApiClient client;
        for (const QString &step : steps) {
            if (step == "500") {
                m_service->injectFault("/api/auth/email/request-reset", {{"status", 500}, {"count", 1}});
                const PalvoResponse r = awaitFuture(client.postJson(m_service->url("/api/auth/email/request-reset")));
                QCOMPARE(r.status, 500);
            } else {
                QCOMPARE(awaitFuture(client.postJson(dead)).status, 0);
            }
        }
        QCOMPARE(log.count("[PalvoApiClient] 3 回続けて失敗。接続を掴み直す"), renewals);
        // The renewed client still works.
        QCOMPARE(awaitFuture(client.getJson(m_service->url("/api/auth/providers"))).status, 200);
    }

    void unauthorizedRunsTheHookFirst_data()
    {
        QTest::addColumn<bool>("hookFails");
        QTest::newRow("hook succeeds") << false;
        QTest::newRow("hook fails") << true;
    }
    void unauthorizedRunsTheHookFirst()
    {
        QFETCH(bool, hookFails);
        QStringList events;
        // Gives back a future that is still open and ends it from the event loop, so a client that
        // did not wait for the hook would put "caller" before "hook done".
        auto hook = [&events, hookFails]() -> QFuture<void> {
            events.append("hook started");
            // QPromise can only be moved, and both this function and the timer's lambda need it,
            // hence the shared pointer.
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            QTimer::singleShot(0, [promise, &events, hookFails] {
                events.append("hook done");
                if (hookFails)
                    promise->setException(std::make_exception_ptr(std::runtime_error("hook broke")));
                promise->finish();
            });
            return promise->future();
        };
        LogCapture log;
        PalvoApiClient client([] { return std::optional<QString>("not-a-token"); }, hook);
        QFuture<PalvoResponse> answer = client.getJson(m_service->url("/api/auth/me"));
        // Attached before the wait, so it notes the moment at which a caller gets the answer.
        answer.then([&events](const PalvoResponse &) { events.append("caller"); });
        const PalvoResponse r = awaitFuture(answer);
        // The 401 and its body reach the caller even when the hook fails; the hook's error only
        // ends up in the log.
        QCOMPARE(r.status, 401);
        QVERIFY(r.asJsonMap().has_value() && r.asJsonMap()->contains("error"));
        QTRY_COMPARE(events, (QStringList{"hook started", "hook done", "caller"}));
        QCOMPARE(log.hasPrefix("[PalvoApiClient] onUnauthorized failed: hook broke"), hookFails);
        // A 401 is an answer, so the line for a failed request must not appear.
        QVERIFY(!log.hasPrefix("[PalvoApiClient] GET"));
    }

    void sharedGetThroughTheClient()
    {
        const int before = loggedCount("/api/auth/providers");
        PalvoApiClient client;
        // Both requests start before either is awaited, so the second is made while the first is
        // still open.
        QFuture<PalvoResponse> a = client.getJson(m_service->url("/api/auth/providers"));
        QFuture<PalvoResponse> b = client.getJson(m_service->url("/api/auth/providers?x=1"));
        QCOMPARE(awaitFuture(a).status, 200);
        QCOMPARE(awaitFuture(b).body, a.result().body);
        QCOMPARE(loggedCount("/api/auth/providers"), before + 1);
    }

    void droppedClientStillCompletes()
    {
        const int before = loggedCount("/api/auth/providers");
        auto client = std::make_unique<PalvoApiClient>();
        QFuture<PalvoResponse> pending = client->getJson(m_service->url("/api/auth/providers"));
        // The client goes before the event loop has run again, with the answer still to come. The
        // future has to complete all the same, and the log must show that the request went out
        // exactly once.
        client.reset();
        QCOMPARE(awaitFuture(pending).status, 200);
        QCOMPARE(loggedCount("/api/auth/providers"), before + 1);
    }

    void addressesOutsideTheRulesAreRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("plain http elsewhere") << "http://api.example.com/api/auth/providers";
        QTest::newRow("http on the lan") << "http://10.0.0.1/api/auth/providers";
    }
    void addressesOutsideTheRulesAreRefused()
    {
        QFETCH(QString, url);
        LogCapture log;
        PalvoApiClient client;
        // No event loop runs between these calls and the check below, so a finished future means
        // that the client answered within the call itself.
        QFuture<PalvoResponse> get = client.getJson(url);
        QFuture<PalvoResponse> post = client.postJson(url);
        QVERIFY(get.isFinished() && post.isFinished()); // answered without going out
        QCOMPARE(get.result().status, 0);
        QCOMPARE(post.result().status, 0);
        QCOMPARE(log.count("[PalvoApiClient] GET " + url + " refused: only https, or http to this computer"), 1);
        // Text that is no address at all throws at once, whereas a well-formed but forbidden
        // address gives status 0.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, client.getJson(QStringLiteral("not an address")));
    }
};

QTEST_GUILESS_MAIN(TestPalvoApiClient)
#include "tst_palvo_api_client.moc"
