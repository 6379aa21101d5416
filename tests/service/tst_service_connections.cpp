// Connections from clients that are slow, endless or oversized, as an attacker on the same
// network would open them: real sockets against the built service.
#include "service_test_util.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace ServiceTest;

namespace {

// Counted in real time, whereas the service's own limits are reached by moving its clock with
// advanceClock().
constexpr int kHangMs = 20000; // only to fail on a hang

// A connection that sends a signed upload's head and the first bytes of its body, then stops.
std::unique_ptr<RawConnection> stalledUpload(ServiceFixture &svc, const QString &token, const QString &hash)
{
    // Only 3 of these 100000 bytes are sent, so the service is left waiting for the other 99997.
    const qint64 size = 100000;
    const QUrl url(svc.post("/api/uploads/sign",
                            {{"durationMs", 3000}, {"sizeBytes", size}, {"title", "Dance"}, {"contentHash", hash},
                             {"extension", "mp4"}},
                            token)
                       .json()
                       .value("url")
                       .toString());
    auto c = std::make_unique<RawConnection>(svc.port());
    // The request line is written by hand, so path and query must stay percent-encoded as they
    // were signed. The empty line ends the head, and "abc" is the start of the body.
    c->send("PUT " + url.path(QUrl::FullyEncoded).toUtf8() + '?' + url.query(QUrl::FullyEncoded).toUtf8()
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\nContent-Length: "
            + QByteArray::number(size) + "\r\n\r\nabc");
    return c;
}

// Whether the service has taken `count` uploads past their head (the log shows each on arrival).
bool uploadsArrived(ServiceFixture &svc, int count)
{
    // Looks at the log every 20 ms and gives up after kHangMs. It counts every PUT in the log, so
    // earlier uploads in the same fixture would count too.
    QElapsedTimer hang;
    hang.start();
    while (hang.elapsed() < kHangMs) {
        int arrived = 0;
        for (const auto &e : svc.requestLog())
            arrived += e.toObject().value("method").toString() == "PUT";
        if (arrived >= count)
            return true;
        QThread::msleep(20);
    }
    return false;
}

// With a length of 1000 a line takes 1014 bytes, or 1015 once its number has two digits. 70 lines
// make 71040 bytes, over 65536, and 60 make 60890, under it. The caller adds the empty line that
// ends the block.
QByteArray headerLines(int count, int length)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(length, 'f') + "\r\n";
    return out;
}

} // namespace

// Each test starts its own service, so clock steps and open connections belong to that test alone.
// Most tests end with, or include, an ordinary request that must still be answered.
class ServiceConnectionsTest : public QObject {
    Q_OBJECT

private slots:
    void headerLimits_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray line = "GET /version.json HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        // Around the padding the line has 31 more characters: 8300 gives 8331, over 8192, and 8100
        // in the next row gives 8131, under it.
        QTest::newRow("request line over 8 KiB")
            << QByteArray("GET /version.json?pad=" + QByteArray(8300, 'a') + " HTTP/1.1\r\n\r\n") << 431;
        QTest::newRow("request line just under 8 KiB")
            << QByteArray("GET /version.json?pad=" + QByteArray(8100, 'a') + " HTTP/1.1\r\n\r\n") << 200;
        QTest::newRow("header line over 8 KiB") << QByteArray(line + "X-Big: " + QByteArray(8300, 'b') + "\r\n\r\n") << 431;
        QTest::newRow("header block over 64 KiB") << QByteArray(line + headerLines(70, 1000) + "\r\n") << 431;
        QTest::newRow("header block just under 64 KiB") << QByteArray(line + headerLines(60, 1000) + "\r\n") << 200;
        // No line end ever comes, so the service has to refuse by the length so far instead of
        // waiting for the whole line.
        QTest::newRow("a header line that never ends") << QByteArray(line + "X-Endless: " + QByteArray(20000, 'e')) << 431;
        QTest::newRow("a body without its length")
            << QByteArray("POST /api/auth/device HTTP/1.1\r\nContent-Type: application/json\r\n\r\n{}") << 411;
    }
    void headerLimits()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        ServiceFixture svc;
        RawConnection raw(svc.port());
        QVERIFY(raw.connected());
        raw.send(request);
        const auto answer = raw.answer(kHangMs);
        QCOMPARE(answer.status, status);
        // After a refusal the bytes still to come may belong to the same request, so no new one
        // can be read from this connection and it has to close.
        if (status != 200)
            QVERIFY2(raw.closedWithin(kHangMs), "the connection stays open after a refused request");
        QCOMPARE(svc.get("/version.json").status, 200);
    }

    void headerBlockMustArriveWithinTenSeconds()
    {
        ServiceFixture svc;
        RawConnection slow(svc.port());
        // The empty line that would end the head is never sent, so the request stays unfinished
        // throughout.
        QVERIFY(slow.send("GET /version.json HTTP/1.1\r\n"));
        // One header line every 4 s keeps the connection busy, but not for longer than the block may take.
        for (const QByteArray header : {"Host: 127.0.0.1\r\n", "Accept: */*\r\n"}) {
            svc.advanceClock(4);
            QVERIFY(slow.stillOpen());
            QVERIFY(slow.send(header));
        }
        // 4 + 4 + 3 = 11 s since the start, past the ten allowed, although no single pause was
        // longer than 4 s.
        svc.advanceClock(3);
        QCOMPARE(slow.answer(kHangMs).status, 408);
        QVERIFY(slow.closedWithin(kHangMs));
    }

    void idleKeptConnectionClosesAfterFiveSeconds()
    {
        ServiceFixture svc;
        RawConnection kept(svc.port());
        QVERIFY(kept.send(httpRequest("GET", "/version.json")));
        QCOMPARE(kept.answer(kHangMs).status, 200);
        svc.advanceClock(4);
        QVERIFY(kept.stillOpen());
        QVERIFY(kept.send(httpRequest("GET", "/version.json"))); // a new request starts the wait again
        QCOMPARE(kept.answer(kHangMs).status, 200);
        // 6 s in one step is past the five allowed, counted from the second answer.
        svc.advanceClock(6);
        QVERIFY(kept.closedWithin(kHangMs));
    }

    void slowClientsDoNotHoldUpOthers()
    {
        ServiceFixture svc;
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 16; ++i) {
            slow.push_back(std::make_unique<RawConnection>(svc.port()));
            // Only the empty line is missing, so the "\r\n" sent further down completes each
            // request.
            QVERIFY(slow.back()->send("GET /version.json HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        }
        // Answered while every slow client still holds its connection, not after one was dropped.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(svc.get("/version.json").status, 200);
        for (auto &c : slow)
            QVERIFY(c->stillOpen());
        for (auto &c : slow) // each may still finish its request
            QVERIFY(c->send("\r\n"));
        for (auto &c : slow)
            QCOMPARE(c->answer(kHangMs).status, 200);
    }

    void stalledUploadsDoNotHoldUpOthers()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        std::vector<std::unique_ptr<RawConnection>> stalled;
        // Each upload has its own hash, so that it is signed for a video of its own.
        for (int i = 0; i < 10; ++i) // more than the service has workers
            stalled.push_back(stalledUpload(svc, token, "stalled-" + QString::number(i)));
        // Without this wait the requests below could be answered before the uploads reach the
        // service, and the test would show nothing.
        QVERIFY(uploadsArrived(svc, 10));
        // Answered while every stalled upload still holds its connection, not after one was dropped.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(svc.get("/version.json").status, 200);
            QCOMPARE(svc.get("/api/sync/version", token).status, 200);
        }
        for (auto &c : stalled)
            QVERIFY(c->stillOpen());
        svc.advanceClock(31);
        for (auto &c : stalled)
            QVERIFY2(c->closedWithin(kHangMs), "a stalled upload stays open past its body's time");
        QCOMPARE(svc.get("/version.json").status, 200);
    }

    void bodySlowerThanTheMinimumRateIsDropped()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        auto trickle = stalledUpload(svc, token, "trickle");
        QVERIFY(uploadsArrived(svc, 1));
        // Each wait is shorter than the read time-out; together they are far below the rate.
        svc.advanceClock(20);
        QVERIFY(trickle->stillOpen());
        QVERIFY(trickle->send("d"));
        // 20 + 15 = 35 s in all, with 4 of the 100000 bytes sent. The extra byte ended the first
        // wait, so it is the total that must close the connection.
        svc.advanceClock(15);
        QVERIFY(trickle->closedWithin(kHangMs));
        // A body that keeps to the rate is taken whole.
        const QByteArray bytes(5000, 'v');
        const QJsonObject s = svc.post("/api/uploads/sign",
                                       {{"durationMs", 3000}, {"sizeBytes", bytes.size()}, {"title", "Dance"},
                                        {"contentHash", "whole"}, {"extension", "mp4"}},
                                       token)
                                  .json();
        QCOMPARE(svc.request("PUT", s.value("url").toString(), bytes, {{"content-type", "application/octet-stream"}}).status,
                 200);
    }

    void endlessClientsDoNotGrowTheService()
    {
        ServiceFixture svc;
        const qint64 before = memoryKb(svc.pid());
        // A reading of zero or less would make the growth worked out below meaningless.
        QVERIFY(before > 0);
        std::atomic<int> refused{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 8; ++i) {
            // Each thread opens and uses its own socket. Results go through the atomic counter,
            // because a QTest check that fails only returns from the function it stands in, here
            // the lambda.
            clients.emplace_back([&] {
                RawConnection endless(svc.port());
                endless.send("GET /version.json HTTP/1.1\r\nX-Endless: ");
                const QByteArray piece(64 * 1024, 'x');
                for (int sent = 0; sent < 256 && endless.send(piece); ++sent) {
                } // 16 MiB without a newline, unless the service stops it first
                if (endless.closedWithin(kHangMs))
                    ++refused;
            });
        }
        // All threads must end before the first check: a failing check returns at once, and
        // destroying a thread that is still joinable ends the program.
        for (auto &t : clients)
            t.join();
        QCOMPARE(refused.load(), 8);
        const qint64 grown = memoryKb(svc.pid()) - before;
        // The eight clients offer 8 x 16 = 128 MiB together, so a service that stored it all would
        // exceed these 64 MiB.
        QVERIFY2(grown < 64 * 1024, qPrintable(QString("the service grew by %1 KiB").arg(grown)));
        QCOMPARE(svc.get("/version.json").status, 200);
    }

    void pipelinedRequestsAreAnsweredInOrder()
    {
        ServiceFixture svc;
        RawConnection raw(svc.port());
        // All three requests leave in one send. Each answer() call takes the next reply, and the
        // key looked for appears in the reply to just one request, so a wrong order fails.
        QVERIFY(raw.send(httpRequest("GET", "/version.json") + httpRequest("GET", "/api/auth/providers")
                         + httpRequest("POST", "/api/auth/device", R"({"platform":"windows"})",
                                       {"Content-Type: application/json"})));
        QVERIFY(raw.answer(kHangMs).json().contains("version"));
        QVERIFY(raw.answer(kHangMs).json().contains("providers"));
        QVERIFY(raw.answer(kHangMs).json().contains("token"));
    }

    void manyParallelConnectionsAreAllAnswered()
    {
        ServiceFixture svc;
        std::vector<std::unique_ptr<RawConnection>> all;
        for (int i = 0; i < 200; ++i) {
            all.push_back(std::make_unique<RawConnection>(svc.port()));
            QVERIFY(all.back()->connected());
        }
        // Sending starts only when all 200 connections are open, so the service has to hold them
        // side by side.
        for (auto &c : all)
            QVERIFY(c->send(httpRequest("GET", "/version.json")));
        int answered = 0;
        // Counted instead of checked one by one, so that a failure shows how many were answered.
        for (auto &c : all)
            answered += c->answer(kHangMs).status == 200;
        QCOMPARE(answered, 200);
    }
};

QTEST_GUILESS_MAIN(ServiceConnectionsTest)
#include "tst_service_connections.moc"
