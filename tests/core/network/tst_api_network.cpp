// Clients made one per operation share one kept-alive connection.
#include "network_test_support.h"

#include "core/network/api_network.h"
#include "core/network/palvo_api_client.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <utility>

namespace {

// A loopback HTTP/1.1 server that keeps every connection open and counts them.
// Each request is answered with "{}" and the cookie it would like kept.
class CountingServer : public QObject
{
public:
    CountingServer()
    {
        // No port is given, so the system picks a free one; url() reads it back, which works only
        // once the server listens.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // drained each time. accepted counts TCP connections, not requests; the difference
            // between the two is what the tests measure.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++accepted;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path); }

    int accepted = 0;
    int requests = 0;
    bool hold = false; // answers wait for release()
    void release()
    {
        // The flag falls first, so requests that arrive from now on are answered straight away.
        // The exchange empties the list before the loop, so no request is answered twice, and the
        // QPointer is null for a socket that was deleted while it waited.
        hold = false;
        for (const QPointer<QTcpSocket> &socket : std::exchange(m_held, {}))
            if (socket)
                answer(socket);
    }
    QList<QByteArray> cookies; // the Cookie header of each request, empty when none

private:
    void read(QTcpSocket *socket)
    {
        // A request may arrive split over several reads. The unfinished rest is kept as a property
        // of its own socket, so bytes of two connections never mix.
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                break;
            const QByteArray head = buffer.left(end);
            qsizetype length = 0;
            QByteArray cookie;
            for (const QByteArray &line : head.split('\n')) {
                const QByteArray l = line.trimmed();
                // Names are matched in lower case, but the value is cut from the line as sent. 15
                // is the length of "content-length:", 7 below that of "cookie:".
                if (l.toLower().startsWith("content-length:"))
                    length = l.mid(15).trimmed().toLongLong();
                if (l.toLower().startsWith("cookie:"))
                    cookie = l.mid(7).trimmed();
            }
            // The 4 is the blank line after the head: a head of 100 bytes with a body of 2 needs
            // 106. If less is there, the buffer stays whole and the next read tries again.
            if (buffer.size() < end + 4 + length)
                break;
            buffer.remove(0, end + 4 + length);
            // Counted before the hold check, so a test can see that a request has arrived while
            // its answer is still withheld.
            ++requests;
            cookies << cookie;
            if (hold)
                m_held << socket;
            else
                answer(socket);
        }
        socket->setProperty("buffer", buffer);
    }
    static void answer(QTcpSocket *socket)
    {
        // The cookie is offered every time, so a client that stored it would send it back and show
        // up in cookies. The length lets the client find the end of the body without a close,
        // which is what leaves the connection free for reuse.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nSet-Cookie: family=a; Path=/\r\n"
                      "Content-Length: 2\r\n\r\n{}");
    }
    QList<QPointer<QTcpSocket>> m_held;
    QTcpServer m_server;
};

ApiClientOptions sharing(const std::shared_ptr<ApiNetwork> &network)
{
    ApiClientOptions o;
    o.network = network;
    return o;
}

} // namespace

class TestApiNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void operationsShareOneConnection_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<int>("connections");
        // Ten requests over one shared network need one connection; ten clients with default
        // options open ten.
        QTest::newRow("one network") << true << 1;
        QTest::newRow("each its own") << false << 10;
    }
    void operationsShareOneConnection()
    {
        QFETCH(bool, shared);
        QFETCH(int, connections);
        CountingServer server;
        auto network = std::make_shared<ApiNetwork>();
        for (int i = 0; i < 10; ++i) {
            // Each operation makes its own client, as the repositories do.
            PalvoApiClient client({}, {}, shared ? sharing(network) : ApiClientOptions{});
            const QString path = QStringLiteral("/api/op/%1").arg(i);
            // Even numbers send a GET and odd ones a POST, so both kinds have to use the same
            // connection. Waiting for each answer keeps the requests one after another;
            // overlapping ones could need more connections.
            const PalvoResponse r = awaitFuture(i % 2 ? client.postJson(server.url(path)) : client.getJson(server.url(path)));
            QCOMPARE(r.status, 200);
        }
        QCOMPARE(server.requests, 10);
        QCOMPARE(server.accepted, connections);
        // Nothing the service set travels with a later request.
        QCOMPARE(server.cookies, QList<QByteArray>(10));
    }

    void threeFailuresOpenAFreshConnection()
    {
        CountingServer server;
        RefusingPort refusing;
        auto network = std::make_shared<ApiNetwork>();
        // The temporary client lives to the end of the whole statement, so it is still there while
        // awaitFuture waits. This request opens the first connection.
        QCOMPARE(awaitFuture(PalvoApiClient({}, {}, sharing(network)).getJson(server.url("/api/a"))).status, 200);
        LogCapture log;
        {
            // One client makes all three failing calls, because the failures are counted per
            // client. They go to another port, so they add nothing to server.accepted.
            PalvoApiClient failing({}, {}, sharing(network));
            for (int i = 0; i < 3; ++i)
                QCOMPARE(awaitFuture(failing.postJson(refusing.baseUrl() + "/api/x")).status, 0);
        }
        QCOMPARE(log.count("[PalvoApiClient] 3 回続けて失敗。接続を掴み直す"), 1);
        QCOMPARE(awaitFuture(PalvoApiClient({}, {}, sharing(network)).getJson(server.url("/api/b"))).status, 200);
        QCOMPARE(server.accepted, 2);
        // The request before opened the second connection; this one has to reuse it, so the
        // renewal happened once and not for every later request.
        QCOMPARE(awaitFuture(PalvoApiClient({}, {}, sharing(network)).getJson(server.url("/api/c"))).status, 200);
        QCOMPARE(server.accepted, 2);
    }

    // Failures count per client: two clients failing twice each renew nothing.
    void failuresCountPerClient()
    {
        CountingServer server;
        RefusingPort refusing;
        auto network = std::make_shared<ApiNetwork>();
        QCOMPARE(awaitFuture(PalvoApiClient({}, {}, sharing(network)).getJson(server.url("/api/a"))).status, 200);
        LogCapture log;
        // Four failures in all, but only two per client, so neither reaches three and the first
        // connection stays in use.
        for (int c = 0; c < 2; ++c) {
            PalvoApiClient failing({}, {}, sharing(network));
            for (int i = 0; i < 2; ++i)
                QCOMPARE(awaitFuture(failing.postJson(refusing.baseUrl() + "/api/x")).status, 0);
        }
        QCOMPARE(log.count("[PalvoApiClient] 3 回続けて失敗。接続を掴み直す"), 0);
        QCOMPARE(awaitFuture(PalvoApiClient({}, {}, sharing(network)).getJson(server.url("/api/b"))).status, 200);
        QCOMPARE(server.accepted, 1);
    }

    // A renewal while a request of the old connection runs lets that request end.
    void aRunningRequestOutlivesTheRenewal()
    {
        CountingServer server;
        RefusingPort refusing;
        auto network = std::make_shared<ApiNetwork>();
        PalvoApiClient slow({}, {}, sharing(network));
        server.hold = true;
        QFuture<PalvoResponse> running = slow.getJson(server.url("/api/slow"));
        // The renewal must come while the request is under way, so the test waits until the server
        // has it before the failures begin.
        QTRY_COMPARE(server.requests, 1);
        {
            PalvoApiClient failing({}, {}, sharing(network));
            for (int i = 0; i < 3; ++i)
                QCOMPARE(awaitFuture(failing.postJson(refusing.baseUrl() + "/api/x")).status, 0);
        }
        // Still open, neither answered nor aborted by the renewal; only release() lets it end.
        QVERIFY(!running.isFinished());
        server.release();
        QCOMPARE(awaitFuture(running).status, 200);
    }
};

QTEST_GUILESS_MAIN(TestApiNetwork)
#include "tst_api_network.moc"
