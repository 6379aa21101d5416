// The loopback cache server, spoken to over a raw socket: what it answers,
// what it refuses, that it never serves or keeps a byte it does not have,
// and many readers at once during the prefetch.

#include "features/sync/transfers/cloud_files.h"
#include "features/sync/transfers/video_cache_server.h"

#include "fake_clock.h"
#include "video_site_stub.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// The same length and seed give the same bytes on each run, so a failure can be repeated.
QByteArray randomSource(qint64 length, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

// For sources of many MiB, where a byte at a time is slow.
QByteArray fastRandom(qint64 length, quint32 seed)
{
    QByteArray out(length, Qt::Uninitialized);
    // This fills whole 32-bit words, length / 4 of them, so the length must be a multiple of 4:
    // with 10 bytes the last two would stay uninitialized. Callers pass whole MiB.
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(out.data()), length / 4);
    return out;
}

// The one socket of `owner` (the server's or the stub's end of a connection).
QTcpSocket *onlySocketOf(const QObject &owner)
{
    // The search covers children at any depth. Null means no socket or more than one, so callers
    // test the result, and they look it up anew on each turn because a connection may have ended
    // since.
    const QList<QTcpSocket *> sockets = owner.findChildren<QTcpSocket *>();
    return sockets.size() == 1 ? sockets.first() : nullptr;
}

// One parsed HTTP answer. A status of 0 means that no complete head arrived; header names are
// stored in lower case, so look them up that way.
struct RawAnswer
{
    int status = 0;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    bool closed = false;
};

// Spins until `done` holds; with `stepMs`, the injected clock moves that far
// whenever 20 ms of real time pass, so the prefetch's pauses end while real
// transfers are never starved into their 60 s idle limit. False after a
// generous limit.
bool spin(FakeClock &clock, const std::function<bool()> &done, int stepMs = 0)
{
    // The limit runs on real time and not on the injected clock, so a test whose clock stands
    // still cannot hang here.
    QElapsedTimer guard, step;
    guard.start();
    step.start();
    // The condition is tested before any event is processed and again on each turn. Callers use
    // that to read sockets and take samples inside it, so it may have side effects but must not
    // block.
    while (!done()) {
        if (guard.elapsed() > 30000)
            return false;
        // Sockets in this thread move only while its event loop runs; a blocking wait here would
        // stall both ends of a connection.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // With a step of 120 the injected clock runs at most about six times as fast as real time:
        // 120 ms for each 20 ms or more.
        if (stepMs > 0 && step.elapsed() >= 20) {
            clock.advanceMs(stepMs);
            step.restart();
        }
    }
    return true;
}

// Sends `request` and reads one answer (to its length, or until the server closes).
RawAnswer ask(FakeClock &clock, quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    RawAnswer answer;
    // Without a connection the caller gets the empty answer with status 0, which its own
    // comparison then reports.
    if (!spin(clock, [&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return answer;
    socket.write(request);
    QByteArray data;
    qsizetype headEnd = -1;
    qint64 length = -1;
    spin(clock, [&] {
        data += socket.readAll();
        // The head is parsed once, on the turn its blank line first appears; from then on headEnd
        // is set and only the body grows.
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // removes from the header values. In "HTTP/1.1 206 Partial Content" the second word,
            // 206, is the status.
            const QList<QByteArray> lines = data.left(headEnd).split('\n');
            answer.status = lines.value(0).split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                answer.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
            }
            // Without a Content-Length this stays -1, and then only the closing of the connection
            // ends the wait.
            length = answer.headers.value("content-length", "-1").toLongLong();
            // A HEAD answer announces the length of a body that never follows, so the wait must
            // end at the blank line. The header itself stays in the answer for the caller to
            // check.
            if (request.startsWith("HEAD"))
                length = 0;
        }
        const bool closed = socket.state() != QAbstractSocket::ConnectedState;
        answer.closed = closed;
        // The 4 is the blank line's own length: with headEnd at 150 and a length of 1000, the
        // answer is complete at 1154 bytes.
        return closed || (headEnd >= 0 && length >= 0 && data.size() - headEnd - 4 >= length);
    });
    // The body is not cut to the announced length, so surplus bytes that have arrived show up in
    // the callers' comparisons. After a timeout it is whatever came so far.
    if (headEnd >= 0)
        answer.body = data.mid(headEnd + 4);
    return answer;
}

QByteArray get(quint16 port, const QByteArray &path, const QByteArray &extra = {})
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" + extra
           + "Connection: close\r\n\r\n";
}

// A GET of the video's own address, the server's secret in it.
QByteArray get(const VideoCacheServer &server, const QString &id, const QByteArray &extra = {})
{
    return get(server.port(), server.videoPath(id).toUtf8(), extra);
}

// The stub as the origin of one video: honest ranges unless a test says otherwise.
struct Origin
{
    VideoSiteStub stub;
    QByteArray bytes;
    // Asked first on each request; nullopt falls back to the honest answer. The handler reads this
    // member at the time of the request, so a test may set or replace it after construction.
    std::function<std::optional<StubAnswer>(const StubRequest &)> override;
    QString url(const QByteArray &path = "/blob/a") const { return stub.url().toString() + QString::fromUtf8(path); }
    explicit Origin(QByteArray source) : bytes(std::move(source))
    {
        // The handler keeps `this`, so an Origin has to stay where it was built for as long as the
        // stub can be asked.
        stub.handler = [this](const StubRequest &r) -> std::optional<StubAnswer> {
            if (override)
                if (std::optional<StubAnswer> answer = override(r))
                    return answer;
            if (r.path() == "/blob/a")
                return rangedAnswer(r, bytes);
            return std::nullopt;
        };
    }
    // Counts requests to any address under /blob/, whatever the answer was, so a refused or broken
    // one counts as well.
    int blobAsks() const
    {
        return int(std::count_if(stub.heads.begin(), stub.heads.end(),
                                 [](const StubRequest &r) { return r.path().startsWith("/blob/"); }));
    }
};

} // namespace

// The tests share only the temporary folder. Each builds its own clock, then the origin if it
// needs one, then the server, so that the server is destroyed before the things it was given.
class TestVideoCacheServer : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The name for "vid" is media/cloud_vid.mp4. The partial file, the spans file and the marker
    // are all found from this path, so two servers in one test need different targets.
    QString target(const QString &id = "vid") const { return dir.filePath("media/cloud_" + id + ".mp4"); }

private Q_SLOTS:
    void init()
    {
        // Runs before each test and each data row. Bytes left over from one row would otherwise be
        // served from the cache in the next, and its counts of origin requests and kept spans
        // would mean nothing.
        QDir(dir.filePath("media")).removeRecursively();
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("request"); // %PORT% stands for the port, %S for "/" and the server's secret
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<qint64>("from"); // the body is the source from here, `length` bytes
        QTest::addColumn<qint64>("length");

        const QByteArray host = "Host: 127.0.0.1:%PORT%\r\n";
        // The paths still hold their placeholders here, since the port and the secret are known
        // only once a server runs; answers() fills them in.
        const auto g = [&](const QByteArray &path, const QByteArray &extra = {}) {
            return "GET " + path + " HTTP/1.1\r\n" + host + extra + "Connection: close\r\n\r\n";
        };
        // An open end means the last byte: 100 to 999, both included, is 900 bytes.
        QTest::newRow("range to the end") << g("%S/v/vid", "Range: bytes=100-\r\n") << 206 << QByteArray("bytes 100-999/1000")
                                          << 100LL << 900LL;
        QTest::newRow("end lowered to the last byte") << g("%S/v/vid", "Range: bytes=0-5000\r\n") << 206
                                                      << QByteArray("bytes 0-999/1000") << 0LL << 1000LL;
        QTest::newRow("inner range") << g("%S/v/vid", "Range: bytes=10-19\r\n") << 206 << QByteArray("bytes 10-19/1000")
                                     << 10LL << 10LL;
        QTest::newRow("no range") << g("%S/v/vid") << 200 << QByteArray() << 0LL << 1000LL;
        QTest::newRow("unreadable range: the whole file as 206") << g("%S/v/vid", "Range: items=1-2\r\n") << 206
                                                                 << QByteArray("bytes 0-999/1000") << 0LL << 1000LL;
        QTest::newRow("HEAD") << "HEAD %S/v/vid HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n" << 200 << QByteArray()
                              << 0LL << 0LL;
        // The last byte of a 1000-byte file is number 999, so a start of 1000 has nothing to give.
        // The 416 names the length with "*" in place of a range.
        QTest::newRow("start at the length") << g("%S/v/vid", "Range: bytes=1000-\r\n") << 416 << QByteArray("bytes */1000")
                                             << 0LL << 0LL;
        QTest::newRow("end below start") << g("%S/v/vid", "Range: bytes=500-100\r\n") << 416 << QByteArray("bytes */1000")
                                         << 0LL << 0LL;
        // This start does not fit in 64 bits. It must count as past the end and not wrap round or
        // turn into 0, which would serve the file.
        QTest::newRow("overflowing start") << g("%S/v/vid", "Range: bytes=99999999999999999999-\r\n") << 416
                                           << QByteArray("bytes */1000") << 0LL << 0LL;
        // The 404 rows carry the right secret and host, so what is refused there is the path
        // alone.
        QTest::newRow("other first segment") << g("%S/x/vid") << 404 << QByteArray() << 0LL << 0LL;
        QTest::newRow("deeper path") << g("%S/v/vid/x") << 404 << QByteArray() << 0LL << 0LL;
        QTest::newRow("dot segments") << g("%S/v/../vid") << 404 << QByteArray() << 0LL << 0LL;
        QTest::newRow("query") << g("%S/v/vid?x=1") << 404 << QByteArray() << 0LL << 0LL;
        QTest::newRow("unknown id") << g("%S/v/other") << 404 << QByteArray() << 0LL << 0LL;
        QTest::newRow("POST") << "POST %S/v/vid HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n" << 405 << QByteArray()
                              << 0LL << 0LL;
        // Here the secret and the path are right and the Host is not. Only the numeric loopback
        // address is accepted, so the row with "localhost" gets a 403 too.
        QTest::newRow("another host") << QByteArray("GET %S/v/vid HTTP/1.1\r\nHost: evil.example:%PORT%\r\nConnection: close\r\n\r\n")
                                      << 403 << QByteArray() << 0LL << 0LL;
        QTest::newRow("localhost by name") << QByteArray("GET %S/v/vid HTTP/1.1\r\nHost: localhost:%PORT%\r\nConnection: close\r\n\r\n")
                                           << 403 << QByteArray() << 0LL << 0LL;
        QTest::newRow("no host") << QByteArray("GET %S/v/vid HTTP/1.1\r\nConnection: close\r\n\r\n") << 403 << QByteArray()
                                 << 0LL << 0LL;
        // Another local user knows the port and the video's id, never the secret.
        QTest::newRow("no secret") << g("/v/vid") << 403 << QByteArray() << 0LL << 0LL;
        QTest::newRow("no secret, HEAD") << "HEAD /v/vid HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n" << 403
                                         << QByteArray() << 0LL << 0LL;
        QTest::newRow("another secret") << g("/AAAAAAAAAAAAAAAAAAAAAA/v/vid") << 403 << QByteArray() << 0LL << 0LL;
        // The secret's placeholder brings its leading slash but none behind it, so the "v" sticks
        // to the secret and the first segment no longer matches.
        QTest::newRow("secret run into the path") << g("%Sv/vid") << 403 << QByteArray() << 0LL << 0LL;
        QTest::newRow("secret after the path") << g("/v/vid%S") << 403 << QByteArray() << 0LL << 0LL;
        // This becomes "/x/../" followed by the secret and "/v/vid". Resolving the dot segments
        // would make it a good address, so the 403 shows that the path is judged as it was sent.
        QTest::newRow("secret and dot segments") << g("/x/..%S/v/vid") << 403 << QByteArray() << 0LL << 0LL;
    }
    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(qint64, from);
        QFETCH(qint64, length);
        FakeClock clock;
        const QByteArray source = randomSource(1000, 1);
        Origin origin(source);
        VideoCacheServer server(clock);
        QVERIFY(server.start());
        QVERIFY(server.registerVideo("vid", target(), origin.url(), 1000, false));
        // Cached whole first: then no answer needs the origin.
        QCOMPARE(ask(clock, server.port(), get(server, "vid")).body, source);
        // Counted after the first full read, so that the comparison at the end shows the tested
        // request itself went nowhere near the origin.
        const int asksBefore = origin.blobAsks();

        // Cutting the six characters of "/v/vid" off the video's path leaves the slash and the
        // secret, which is what the placeholder stands for.
        const QByteArray secret = server.videoPath("vid").toUtf8().chopped(int(qstrlen("/v/vid")));
        const RawAnswer answer = ask(clock, server.port(),
                                     request.replace("%PORT%", QByteArray::number(server.port())).replace("%S", secret));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.headers.value("content-range"), contentRange);
        if (status == 200 || status == 206) {
            QCOMPARE(answer.headers.value("accept-ranges"), QByteArray("bytes"));
            QCOMPARE(answer.headers.value("content-type"), QByteArray("video/mp4"));
            // The `length` column is the length of the body, which is 0 for HEAD, while the header
            // must still tell the full 1000.
            QCOMPARE(answer.headers.value("content-length").toLongLong(),
                     request.startsWith("HEAD") ? 1000 : length);
        }
        // Rows that are refused have a length of 0, so this also demands that an error answer has
        // no body.
        QCOMPARE(answer.body, source.mid(from, length));
        QCOMPARE(origin.blobAsks(), asksBefore);
    }

    // Each run of the program has a secret of its own: one server's address opens nothing on another.
    void eachServerHasItsOwnSecret()
    {
        FakeClock clock;
        const QByteArray source = randomSource(1000, 2);
        Origin origin(source);
        VideoCacheServer first(clock);
        VideoCacheServer second(clock);
        QVERIFY(first.start() && second.start());
        QVERIFY(first.registerVideo("vid", target(), origin.url(), 1000, false));
        // The target differs so that the two servers do not work on the same files on disk.
        QVERIFY(second.registerVideo("vid", target("other"), origin.url(), 1000, false));
        QVERIFY(first.videoPath("vid") != second.videoPath("vid"));
        QCOMPARE(ask(clock, second.port(), get(second.port(), first.videoPath("vid").toUtf8())).status, 403);
        QCOMPARE(origin.blobAsks(), 0);
        // The second server does serve the video under its own address, so the 403 above came from
        // the secret and not from a broken registration.
        QCOMPARE(ask(clock, second.port(), get(second, "vid")).body, source);
    }

    // Another user of the computer knows the port and the video's id, and gets a 403 and no
    // byte; the origin is never asked. A real second account, made here when the test may.
    void anotherUserOfTheComputerGetsNothing()
    {
        if (::geteuid() != 0)
            QSKIP("only root can make a second user of this computer");
        const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
        const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
        const QString useradd = QStandardPaths::findExecutable(QStringLiteral("useradd"));
        if (curl.isEmpty() || runuser.isEmpty() || useradd.isEmpty())
            QSKIP("curl, runuser and useradd are needed");
        const QString other = QStringLiteral("palvo-other");
        // `id -u` succeeds only for an account that exists, so one made by an earlier run is used
        // again. Nothing here removes it afterwards. The second `id` below decides whether the
        // test can go on, whatever useradd returned.
        if (QProcess::execute(QStringLiteral("id"), {QStringLiteral("-u"), other}) != 0)
            QProcess::execute(useradd, {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                        QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), other});
        if (QProcess::execute(QStringLiteral("id"), {QStringLiteral("-u"), other}) != 0)
            QSKIP("no second user could be made");

        FakeClock clock;
        const QByteArray source = randomSource(1000, 4);
        Origin origin(source);
        VideoCacheServer server(clock);
        QVERIFY(server.start());
        QVERIFY(server.registerVideo("vid", target(), origin.url(), 1000, false));
        const auto fetchAsOther = [&](const QString &path) {
            QProcess p;
            // curl throws the body away and prints only the status and the number of body bytes,
            // so a refusal reads "403 0" and a full download "200 1000".
            p.start(runuser, {QStringLiteral("-u"), other, QStringLiteral("--"), curl, QStringLiteral("-s"),
                              QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                              QStringLiteral("%{http_code} %{size_download}"),
                              QStringLiteral("http://127.0.0.1:%1").arg(server.port()) + path});
            // The server answers from this thread's event loop, so a blocking wait for the process
            // would keep curl waiting as well. If curl never starts, the output is empty and the
            // comparison fails.
            spin(clock, [&] { return p.state() == QProcess::NotRunning; });
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        QCOMPARE(fetchAsOther(QStringLiteral("/v/vid")), QStringLiteral("403 0"));
        QCOMPARE(origin.blobAsks(), 0);
        // The secret is what keeps them out: with it, the same user would have the video.
        QCOMPARE(fetchAsOther(server.videoPath("vid")), QStringLiteral("200 1000"));
    }

    void listensOnLoopbackOnly()
    {
        FakeClock clock;
        VideoCacheServer server(clock);
        QVERIFY(server.start());
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            // Only outward IPv4 addresses are tried. A computer that has none passes without a
            // single attempt.
            if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            QTcpSocket socket;
            socket.connectToHost(address, server.port());
            // The blocking wait is enough here: the system completes a connection to a listening
            // port by itself, so a server listening on this address would be found without its
            // event loop running.
            QVERIFY2(!socket.waitForConnected(2000), qPrintable(address.toString()));
        }
    }

    // Every byte at its own place, none it does not have: a cold 100 KB video.
    void neverAByteItDoesNotHave_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<qint64>("bodyLength"); // what the client gets
        QTest::addColumn<bool>("responseComplete");
        QTest::addColumn<qint64>("keptFrom"); // the span kept afterwards; -1: none
        QTest::addColumn<qint64>("keptLength");

        QTest::newRow("honest 206") << "honest" << QByteArray("bytes=50000-59999") << 10000LL << true << 50000LL << 10000LL;
        // The origin sends all 100,000 bytes. The client gets bytes 50000 to 59999 of them, and
        // only that span is kept.
        QTest::newRow("a 200 is placed from byte 0") << "200" << QByteArray("bytes=50000-59999") << 10000LL << true
                                                     << 50000LL << 10000LL;
        QTest::newRow("a 206 from elsewhere is unused") << "wrong start" << QByteArray("bytes=50000-59999") << 0LL
                                                        << false << -1LL << 0LL;
        QTest::newRow("a 206 of another total is unused") << "wrong total" << QByteArray("bytes=50000-59999") << 0LL
                                                          << false << -1LL << 0LL;
        // The body is 500 bytes longer than its own Content-Range allows. Not even the first
        // 10,000 bytes, which would fit, are passed on or kept.
        QTest::newRow("a 206 with too long a body is unused") << "too long" << QByteArray("bytes=50000-59999") << 0LL
                                                              << false << -1LL << 0LL;
        // The 4000 bytes that did arrive are good: they reach the client and stay as 50000 to
        // 53999, and the response ends short of its announced length.
        QTest::newRow("an origin dying mid-gap ends it short") << "dies" << QByteArray("bytes=50000-59999") << 4000LL
                                                               << false << 50000LL << 4000LL;
        QTest::newRow("403 refreshes the address once") << "expired" << QByteArray("bytes=0-99") << 100LL << true << 0LL
                                                        << 100LL;
    }
    void neverAByteItDoesNotHave()
    {
        QFETCH(QString, origin);
        QFETCH(QByteArray, range);
        QFETCH(qint64, bodyLength);
        QFETCH(bool, responseComplete);
        QFETCH(qint64, keptFrom);
        QFETCH(qint64, keptLength);
        FakeClock clock;
        const qint64 total = 100'000;
        const QByteArray source = randomSource(total, 2);
        Origin o(source);
        int refreshes = 0;
        o.override = [&](const StubRequest &r) -> std::optional<StubAnswer> {
            const QByteArray asked = r.headers.value("range");
            // Skipping the six characters of "bytes=" leaves "50000-59999", so s is 50000 and e is
            // 59999, both included. The length of a range is therefore e - s + 1.
            const QList<QByteArray> parts = asked.mid(6).split('-');
            const qint64 s = parts.value(0).toLongLong(), e = parts.value(1).toLongLong();
            const auto withRange = [&](StubAnswer a, const QByteArray &contentRange) {
                a.headers.append({"Content-Range", contentRange});
                return a;
            };
            if (origin == "200" && r.path() == "/blob/a")
                return StubAnswer{200, source};
            // The right number of bytes from the wrong place, and the header says so: "bytes
            // 0-9999/100000" in answer to a request for 50000-59999.
            if (origin == "wrong start" && r.path() == "/blob/a")
                return withRange(StubAnswer{206, source.mid(0, e - s + 1)},
                                 "bytes 0-" + QByteArray::number(e - s) + "/" + QByteArray::number(total));
            if (origin == "wrong total" && r.path() == "/blob/a")
                return withRange(StubAnswer{206, source.mid(s, e - s + 1)},
                                 "bytes " + asked.mid(6) + "/" + QByteArray::number(total + 1));
            if (origin == "too long" && r.path() == "/blob/a")
                return withRange(StubAnswer{206, source.mid(s, e - s + 1 + 500)},
                                 "bytes " + asked.mid(6) + "/" + QByteArray::number(total));
            if (origin == "dies" && r.path() == "/blob/a") {
                StubAnswer cut = rangedAnswer(r, source);
                cut.closeAfter = 4000;
                return cut;
            }
            if (origin == "expired" && r.path() == "/blob/old")
                return StubAnswer{403, "expired"};
            // The "honest" row, and the new address in the "expired" row, get the origin's normal
            // ranged answer.
            return std::nullopt;
        };
        VideoCacheServer server(clock);
        // Hands out the working address at once. The count must end at 1 for the expired address
        // and at 0 for the other rows: a malformed answer is no reason to ask for a new address.
        server.refresh = [&](const QString &id, bool light) {
            ++refreshes;
            Q_UNUSED(id);
            Q_UNUSED(light);
            return QtFuture::makeReadyFuture(std::optional<QString>(o.url("/blob/a")));
        };
        QVERIFY(server.start());
        QVERIFY(server.registerVideo("vid", target(), o.url(origin == "expired" ? "/blob/old" : "/blob/a"), total, false));
        const RawAnswer answer = ask(clock, server.port(), get(server, "vid", "Range: " + range + "\r\n"));
        // The status is 206 even in the rows where no byte follows, so a failed origin shows only
        // in a body shorter than the announced length.
        QCOMPARE(answer.status, 206);
        const qint64 from = range.mid(6).split('-').value(0).toLongLong();
        const qint64 announced = answer.headers.value("content-length").toLongLong();
        QVERIFY(answer.body.size() <= announced);
        QCOMPARE(answer.body.size(), bodyLength);
        QCOMPARE(answer.body, source.mid(from, bodyLength));
        QCOMPARE(answer.body.size() == announced, responseComplete);
        QCOMPARE(refreshes, origin == "expired" ? 1 : 0);

        // Closed first, so that the file is examined as the server left it and not while it is
        // still in use.
        server.close();
        PartialFile kept(target(), total);
        if (keptFrom < 0) {
            QVERIFY(kept.spans().isEmpty());
            return;
        }
        // Both ends of a span are included: 10,000 bytes from 50000 end at 59999. The list must
        // hold this one span and nothing else.
        QCOMPARE(kept.spans(), (QList<Span>{{keptFrom, keptFrom + keptLength - 1}}));
        QByteArray read;
        kept.read(keptFrom, keptFrom + keptLength - 1, [&](const QByteArray &b) {
            read += b;
            return true;
        });
        QCOMPARE(read, source.mid(keptFrom, keptLength));
    }

    void registeringAgain()
    {
        FakeClock clock;
        const QByteArray source = randomSource(5000, 3);
        Origin o(source);
        o.override = [&](const StubRequest &r) -> std::optional<StubAnswer> {
            if (r.path() == "/blob/old")
                return StubAnswer{403, "expired"};
            if (r.path() == "/blob/light")
                return rangedAnswer(r, QByteArray(5000, 'L'));
            return std::nullopt;
        };
        VideoCacheServer server(clock);
        QVERIFY(server.start());
        QVERIFY(server.registerVideo("vid", target(), o.url("/blob/light"), 5000, true));
        QCOMPARE(ask(clock, server.port(), get(server, "vid", "Range: bytes=0-999\r\n")).body, QByteArray(1000, 'L'));
        // The normal copy: the light bytes are neither served nor kept.
        QVERIFY(server.registerVideo("vid", target(), o.url("/blob/old"), 5000, false));
        // The same copy under a newer address: the newer one replaces the older, which is never
        // asked.
        QVERIFY(server.registerVideo("vid", target(), o.url("/blob/a"), 5000, false));
        // The very range that was cached from the light copy a moment ago, so any byte that
        // survived the change would show up as an 'L'.
        QCOMPARE(ask(clock, server.port(), get(server, "vid", "Range: bytes=0-999\r\n")).body, source.left(1000));
        QCOMPARE(o.stub.count("/blob/old"), 0);
        QFile marker(CloudFiles::markerPath(target()));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QCOMPARE(marker.readAll(), QByteArray("normal"));
    }

    // A reader gone in the middle of a long body ends only its response: the
    // next reader gets every byte. The span from byte 0 goes straight from the
    // file, a later one through the socket's buffer.
    void aReaderLeavingMidBody_data()
    {
        QTest::addColumn<qint64>("cachedFrom");
        QTest::newRow("span from byte 0") << 0LL;
        QTest::newRow("later span") << 4096LL;
    }
    void aReaderLeavingMidBody()
    {
        QFETCH(qint64, cachedFrom);
        FakeClock clock;
        // Far more than the 256 KiB the reader takes before it leaves, so that its response is
        // meant to be still under way then.
        const qint64 total = 16 * 1024 * 1024;
        const QByteArray source = fastRandom(total, 8);
        {
            // Fills the cache on disk before there is a server. The marker has to name the normal
            // copy, the one registered below, as the bytes of another copy would be dropped. The
            // block ends the PartialFile's life before the server opens the same file.
            CloudFiles::ensureFolderOf(target());
            CloudFiles::writeMarker(target(), false);
            PartialFile cached(target(), total);
            QVERIFY(cached.write(cachedFrom, source.mid(cachedFrom)));
        }
        Origin o(source);
        VideoCacheServer server(clock);
        QVERIFY(server.start());
        QVERIFY(server.registerVideo("vid", target(), o.url(), total, false));
        const QByteArray range = "Range: bytes=" + QByteArray::number(cachedFrom) + "-\r\n";

        QTcpSocket leaving;
        leaving.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(spin(clock, [&] { return leaving.state() == QAbstractSocket::ConnectedState; }));
        leaving.write(get(server, "vid", range));
        QByteArray got;
        QVERIFY(spin(clock, [&] {
            got += leaving.readAll();
            // The count includes the response head, which does not matter: it only has to show
            // that the body is well under way.
            return got.size() > 256 * 1024;
        }));
        leaving.abort();
        // The server learns of the lost reader only through its event loop, so its count is waited
        // for and not read at once.
        QVERIFY(spin(clock, [&] { return server.responsesInProgress() == 0; }));

        const RawAnswer answer = ask(clock, server.port(), get(server, "vid", range));
        QCOMPARE(answer.status, 206);
        QVERIFY(answer.body == source.mid(cachedFrom));
        // With 4096 the first 4096 bytes are missing, but the request starts just behind them, so
        // neither row needs the origin.
        QCOMPARE(o.blobAsks(), 0);
    }

    // A reader that takes nothing holds the origin back while its gap is
    // fetched: what waits in the server's socket stays within the send backlog
    // and one origin chunk, the idle limit waits, one origin request serves it
    // all in order, and a reader gone while held ends the fetch.
    void aSlowReaderHoldsTheOriginBack_data()
    {
        QTest::addColumn<bool>("leaves");
        QTest::newRow("reads to the end") << false;
        QTest::newRow("leaves while held") << true;
    }
    void aSlowReaderHoldsTheOriginBack()
    {
        QFETCH(bool, leaves);
        FakeClock clock;
        const qint64 total = 32 * 1024 * 1024;
        const QByteArray source = fastRandom(total, 9);
        Origin o(source);
        VideoCacheServer server(clock);
        QVERIFY(server.start());
        QVERIFY(server.registerVideo("vid", target(), o.url(), total, false));
        QTcpSocket client;
        // Without this limit Qt would take in everything the server sends, whether or not the test
        // reads it. With it the client's buffer fills, then the system's, and the server's own
        // backlog starts to grow.
        client.setReadBufferSize(64 * 1024);
        client.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(spin(clock, [&] { return client.state() == QAbstractSocket::ConnectedState; }));
        client.write(get(server, "vid"));

        qint64 peak = 0;
        const auto sample = [&] {
            if (QTcpSocket *serverSide = onlySocketOf(server))
                peak = std::max(peak, serverSide->bytesToWrite());
        };
        // Nothing read yet: the server holds the origin back, or the origin has given it everything.
        QVERIFY(spin(clock, [&] {
            sample();
            const QTcpSocket *originSide = onlySocketOf(o.stub);
            return server.gapsHeldForReaders() == 1
                   || (o.blobAsks() == 1 && originSide && originSide->bytesToWrite() == 0);
        }));
        // Reading from the origin stops once the backlog is reached, but a chunk already taken in
        // still has to go out, hence the extra 256 KiB.
        const qint64 bound = VideoCacheServer::kSendBacklog + 256 * 1024;
        QVERIFY2(peak <= bound, qPrintable(QString::number(peak)));
        QCOMPARE(server.gapsHeldForReaders(), 1);

        if (leaves) {
            client.abort();
            // Both ends must go: the response, and the connection to the origin, which would
            // otherwise go on fetching the rest of 32 MiB for nobody.
            QVERIFY(spin(clock, [&] {
                const QTcpSocket *originSide = onlySocketOf(o.stub);
                return server.responsesInProgress() == 0
                       && (!originSide || originSide->state() == QAbstractSocket::UnconnectedState);
            }));
            QCOMPARE(server.gapsHeldForReaders(), 0);
            QCOMPARE(o.blobAsks(), 1);
            return;
        }
        // A reader may take its time: the origin's idle limit does not run while it is held back.
        clock.advanceMs(VideoCacheServer::kIdleLimitMs + 1000);
        // Gives a timer that is due after the jump of the clock the chance to fire; without this
        // turn the next check could pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(server.gapsHeldForReaders(), 1);
        // A little per turn of the event loop: the fetch pauses and resumes many times.
        QByteArray data;
        // The wait also ends if the server closes early; the comparison of the whole body below
        // then tells what is missing.
        QVERIFY(spin(clock, [&] {
            sample();
            data += client.read(64 * 1024);
            const qsizetype head = data.indexOf("\r\n\r\n");
            return client.state() != QAbstractSocket::ConnectedState || (head > 0 && data.size() - head - 4 >= total);
        }));
        // The samples went on during the whole transfer, so the bound has to hold across the
        // pauses and resumptions too.
        QVERIFY2(peak <= bound, qPrintable(QString::number(peak)));
        const qsizetype head = data.indexOf("\r\n\r\n");
        QVERIFY(head > 0);
        QVERIFY(data.mid(head + 4) == source);
        // Pausing keeps the one connection open. A second request would mean that the fetch had
        // been dropped and begun anew.
        QCOMPARE(o.blobAsks(), 1);
        QVERIFY(spin(clock, [&] { return server.responsesInProgress() == 0; }));
        QCOMPARE(server.gapsHeldForReaders(), 0);
    }

    // Registering the other copy, or handing the ".part" to a download, ends
    // the old entry's response and prefetch: the light bytes its response
    // still receives land nowhere, and its address is not asked again.
    void theOldEntrysWorkEnds_data()
    {
        QTest::addColumn<bool>("released");
        QTest::newRow("the other copy registered") << false;
        QTest::newRow("released for a download") << true;
    }
    void theOldEntrysWorkEnds()
    {
        QFETCH(bool, released);
        FakeClock clock;
        const qint64 total = 256 * 1024;
        const QByteArray source = randomSource(total, 10);
        Origin o(source);
        o.override = [&](const StubRequest &r) -> std::optional<StubAnswer> {
            if (r.path() != "/blob/light")
                return std::nullopt;
            StubAnswer answer = rangedAnswer(r, QByteArray(total, 'L'));
            // The origin stops after 1000 bytes and the rest waits for sendMore() below, which
            // keeps the old response open while its entry is replaced or released.
            answer.stallAfter = 1000;
            return answer;
        };
        VideoCacheServer server(clock);
        QVERIFY(server.start());
        QVERIFY(server.registerVideo("vid", target(), o.url("/blob/light"), total, true));
        QTcpSocket old;
        old.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(spin(clock, [&] { return old.state() == QAbstractSocket::ConnectedState; }));
        old.write(get(server, "vid", "Range: bytes=0-\r\n"));
        QByteArray got;
        // Once the first 1000 bytes have come through, the old response is certainly running and
        // has light bytes behind it.
        QVERIFY(spin(clock, [&] {
            got += old.readAll();
            const qsizetype head = got.indexOf("\r\n\r\n");
            return head > 0 && got.size() - head - 4 >= 1000;
        }));
        server.prefetch("vid"); // waits while the response runs

        QByteArray handedOver;
        if (released) {
            server.release("vid");
            QFile part(CloudFiles::partPath(target()));
            QVERIFY(part.open(QIODevice::ReadOnly));
            // Taken right after the release. From here on the file belongs to the download, so it
            // must be the same, byte for byte, at the end.
            handedOver = part.readAll();
        } else {
            QVERIFY(server.registerVideo("vid", target(), o.url(), total, false));
            // The new copy is served whole while the old response is still stalled, so the new
            // entry does not wait for the old one.
            QCOMPARE(ask(clock, server.port(), get(server, "vid")).body, source);
        }
        // Only now do the remaining light bytes come, after the change of owner: this is the
        // moment when they could land in the wrong file.
        o.stub.sendMore(total);
        QVERIFY(spin(clock, [&] {
            got += old.readAll();
            return old.state() == QAbstractSocket::UnconnectedState;
        }));
        const QByteArray oldBody = got.mid(got.indexOf("\r\n\r\n") + 4);
        // The old reader must be cut off short, and what it did get must be light bytes only: a
        // body that changes from one copy to the other would be worse than a short one.
        QVERIFY(oldBody.size() < total);
        QCOMPARE(oldBody, QByteArray(oldBody.size(), 'L'));

        if (released) {
            // Ten retry periods give the prefetch that was left waiting ample chance to wake up,
            // if the release had not ended it.
            for (int i = 0; i < 10; ++i) {
                clock.advanceMs(VideoCacheServer::kPrefetchRetryMs);
                QCoreApplication::processEvents();
            }
            QFile part(CloudFiles::partPath(target()));
            QVERIFY(part.open(QIODevice::ReadOnly));
            QVERIFY(part.readAll() == handedOver);
            QCOMPARE(o.stub.count("/blob/light"), 1);
            return;
        }
        // Read again after the late light bytes have come, in case one of them overwrote the
        // cached normal copy.
        QCOMPARE(ask(clock, server.port(), get(server, "vid")).body, source);
        // The file is already complete from the first full read, so this prefetch has nothing to
        // fetch, and the normal address stays at one request.
        server.prefetch("vid");
        QVERIFY(spin(clock, [&] { return !server.isPrefetching("vid"); }, 120));
        QCOMPARE(o.stub.count("/blob/light"), 1);
        QCOMPARE(o.stub.count("/blob/a"), 1);
        QVERIFY(server.finalize("vid"));
        QFile done(target());
        QVERIFY(done.open(QIODevice::ReadOnly));
        QVERIFY(done.readAll() == source);
    }

    void prefetchFillsInMiBRequests()
    {
        FakeClock clock;
        // 3.5 MiB is 3,670,016 bytes: three full requests of 1,048,576 bytes and a last one of
        // 524,288, which ends at byte 3,670,015.
        const qint64 total = 3 * 1024 * 1024 + 512 * 1024;
        const QByteArray source = randomSource(total, 4);
        Origin o(source);
        VideoCacheServer server(clock);
        QVERIFY(server.start());
        QVERIFY(server.registerVideo("vid", target(), o.url(), total, false));
        server.prefetch("vid");
        // The prefetch pauses on the injected clock, so without the step of 120 ms it would never
        // get past its first pause.
        QVERIFY(spin(clock, [&] { return !server.isPrefetching("vid"); }, 120));
        QByteArrayList ranges;
        for (const StubRequest &r : o.stub.heads)
            ranges.append(r.headers.value("range"));
        QCOMPARE(ranges, (QByteArrayList{"bytes=0-1048575", "bytes=1048576-2097151", "bytes=2097152-3145727",
                                         "bytes=3145728-3670015"}));
        QVERIFY(server.finalize("vid"));
        QFile done(target());
        QVERIFY(done.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(done.readAll(), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(source, QCryptographicHash::Sha256));
        // Once the video is whole, the record of which parts are there has no more use and must be
        // gone.
        QVERIFY(!QFile::exists(CloudFiles::spansPath(target())));
    }

    void sixteenReadersDuringThePrefetch()
    {
        FakeClock clock;
        const qint64 total = 8 * 1024 * 1024;
        const QByteArray source = randomSource(total, 5);
        Origin o(source);
        VideoCacheServer server(clock);
        QVERIFY(server.start());
        QVERIFY(server.registerVideo("vid", target(), o.url(), total, false));
        server.prefetch("vid");
        // The fixed seed gives the same sixteen ranges on each run; they may overlap one another
        // and the part being prefetched.
        QRandomGenerator rng(16);
        // Both `from` and `to` are included in the range. The socket sits behind a pointer because
        // it cannot be moved, while the vector moves its readers as it grows.
        struct Reader
        {
            std::unique_ptr<QTcpSocket> socket;
            qint64 from, to;
            QByteArray data;
        };
        std::vector<Reader> readers;
        for (int i = 0; i < 16; ++i) {
            const qint64 from = rng.bounded(total - 1);
            // The drawn number is below 1 MiB, so a range has between one byte and 1 MiB; the
            // minimum keeps it from running past the last byte.
            const qint64 to = std::min(total - 1, from + qint64(rng.bounded(1024 * 1024)));
            Reader r{std::make_unique<QTcpSocket>(), from, to, {}};
            r.socket->connectToHost(QHostAddress::LocalHost, server.port());
            // Written before the connection stands: the socket holds the request back and sends it
            // once connected, so all the readers start together.
            r.socket->write(get(server, "vid",
                                "Range: bytes=" + QByteArray::number(from) + '-' + QByteArray::number(to) + "\r\n"));
            readers.push_back(std::move(r));
        }
        int peakServing = 0;
        QVERIFY(spin(clock, [&] {
            peakServing = std::max(peakServing, server.responsesInProgress());
            bool all = true;
            for (Reader &r : readers) {
                r.data += r.socket->readAll();
                // Each request asks for "Connection: close", so a reader is finished when the
                // server hangs up. One that never got through also counts as finished, and is
                // caught below by its missing head.
                all = all && r.socket->state() == QAbstractSocket::UnconnectedState;
            }
            return all;
        }, 120));
        // Shows that responses really did overlap; if they had run one after another, the test
        // would prove nothing about many readers at once.
        QVERIFY(peakServing > 1);
        for (const Reader &r : readers) {
            const qsizetype head = r.data.indexOf("\r\n\r\n");
            QVERIFY(head > 0);
            QCOMPARE(r.data.mid(head + 4), source.mid(r.from, r.to - r.from + 1));
        }
        QCOMPARE(server.responsesInProgress(), 0);
        QVERIFY(spin(clock, [&] { return !server.isPrefetching("vid"); }, 120));
        QVERIFY(server.finalize("vid"));
        QFile done(target());
        QVERIFY(done.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(done.readAll(), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(source, QCryptographicHash::Sha256));
    }

    void prefetchYieldsToResponses()
    {
        FakeClock clock;
        const qint64 total = 4 * 1024 * 1024;
        const QByteArray source = randomSource(total, 6);
        Origin o(source);
        // The handlers need the server, which is built after them. They run only when a request
        // comes, and by then the pointer is set.
        VideoCacheServer *serverPtr = nullptr;
        // Each origin request notes whether a response was running when it came.
        QList<int> servingAtAsk;
        o.override = [&](const StubRequest &) -> std::optional<StubAnswer> {
            servingAtAsk.append(serverPtr->responsesInProgress());
            return std::nullopt;
        };
        VideoCacheServer server(clock);
        serverPtr = &server;
        QVERIFY(server.start());
        QVERIFY(server.registerVideo("vid", target(), o.url(), total, false));
        // A stalled response: the prefetch must not start while it runs.
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(spin(clock, [&] { return client.state() == QAbstractSocket::ConnectedState; }));
        o.override = [&](const StubRequest &r) -> std::optional<StubAnswer> {
            servingAtAsk.append(serverPtr->responsesInProgress());
            StubAnswer answer = rangedAnswer(r, source);
            // Ten bytes of the thousand, then silence: the response stays in progress for the rest
            // of the test.
            answer.stallAfter = 10;
            return answer;
        };
        client.write(get(server, "vid", "Range: bytes=2000000-2000999\r\n"));
        // Both conditions are needed before the prefetch starts: the response is running, and the
        // one request to the origin is its own.
        QVERIFY(spin(clock, [&] { return server.responsesInProgress() == 1 && o.blobAsks() == 1; }));
        server.prefetch("vid");
        // Twenty of the prefetch's waiting periods pass. On each it may look again, and each time
        // it must find the response still running.
        for (int i = 0; i < 20; ++i) {
            clock.advanceMs(VideoCacheServer::kPrefetchYieldMs);
            QCoreApplication::processEvents();
        }
        // Still only the response's own request. The next check shows that the prefetch is waiting
        // and has not given up.
        QCOMPARE(o.blobAsks(), 1);
        QVERIFY(server.isPrefetching("vid"));
        // Stopped before the client leaves, as the end of the response would be its signal to
        // begin.
        server.stopPrefetch("vid");
        client.abort();
    }
};

// Runs without a display: the tests need an event loop for their sockets, which a core application
// provides.
QTEST_GUILESS_MAIN(TestVideoCacheServer)
#include "tst_video_cache_server.moc"
