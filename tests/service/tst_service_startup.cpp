// Start-up, address refusal, the signing key at rest and the test-control mode.
#include "service_test_util.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ServiceTest;

namespace {

// A throw-away self-signed certificate; false when openssl could not make one.
bool makeCertificate(const QTemporaryDir &dir, QString *cert, QString *key)
{
    *cert = dir.filePath("cert.pem");
    *key = dir.filePath("key.pem");
    // Runs the openssl command line tool; -nodes leaves the private key without a passphrase, so
    // the service can load it unattended. The two files live in the caller's temporary directory,
    // which must outlast the service that reads them.
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", *key, "-out", *cert,
                              "-days", "1", "-subj", "/CN=127.0.0.1"});
    // A missing openssl binary or a run longer than 60 seconds makes waitForFinished return false,
    // so the exit code is read only after a run that ended.
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. The class has no members, so a test depends only on what it starts
// itself.
class ServiceStartupTest : public QObject {
    Q_OBJECT

private slots:
    void printsListeningAndAnswers()
    {
        ServiceFixture svc;
        QVERIFY2(svc.isRunning(), qPrintable(svc.errorText()));
        QVERIFY(svc.port() > 0);
        QCOMPARE(svc.get("/api/auth/providers").status, 200);
    }

    // Port 0 leaves the choice of port to the system, so no row can fail on a port already in use.
    // The third row covers one concrete address besides the two wildcards.
    void refusesPublicAddressWithoutTls_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::newRow("any ipv4") << "0.0.0.0:0";
        QTest::newRow("any ipv6") << "[::]:0";
        QTest::newRow("lan") << "192.168.1.10:0";
    }
    void refusesPublicAddressWithoutTls()
    {
        QFETCH(QString, listen);
        QTemporaryDir store;
        QProcess p;
        // The binary is run directly because the expected outcome is an exit, whose code and
        // output are checked below.
        p.start(ServiceFixture::binaryPath(), {"--listen", listen, "--store", store.path()});
        // A service that accepted the address would keep running and fail here after ten seconds.
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(!p.readAllStandardOutput().contains("LISTENING"));
        QVERIFY(p.readAllStandardError().contains("tls"));
    }

    void servesHttpsWithItsCertificate()
    {
        QTemporaryDir dir;
        QString cert, key;
        if (!makeCertificate(dir, &cert, &key))
            QSKIP("openssl could not make a certificate");
        // The first option, false, leaves test control off; the second holds the extra command
        // line arguments.
        ServiceFixture svc(ServiceFixture::Options{false, {"--tls-cert", cert, "--tls-key", key}});
        QVERIFY2(svc.isRunning(), qPrintable(svc.errorText()));
        QNetworkAccessManager net;
        QNetworkRequest req(QUrl(QStringLiteral("https://127.0.0.1:%1/version.json").arg(svc.port())));
        QNetworkReply *reply = net.get(req);
        reply->ignoreSslErrors(); // a throw-away self-signed certificate
        // The request is carried out only once the event loop runs, inside done.wait, so both the
        // SSL exemption and this spy are in place before the handshake.
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(20000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // The scheme of the generated link has to follow the TLS setup, not just the transport of
        // this one answer.
        QVERIFY(QJsonDocument::fromJson(reply->readAll()).object().value("downloadUrl").toString().startsWith("https://"));
        reply->deleteLater();
    }

    // TLS is supplied here, so the missing public address is the only thing left to refuse. The
    // exit code is 2 as in the refusal without TLS, and the text on standard error tells the two
    // apart.
    void wildcardAddressNeedsAPublicUrl()
    {
        QTemporaryDir dir, store;
        QString cert, key;
        if (!makeCertificate(dir, &cert, &key))
            QSKIP("openssl could not make a certificate");
        QProcess p;
        p.start(ServiceFixture::binaryPath(), {"--listen", "0.0.0.0:0", "--store", store.path(), "--tls-cert", cert,
                                               "--tls-key", key});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("--public-url"));
    }

    void linksUseTheConfiguredAddress_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("base"); // empty: the address it listens on
        QTest::newRow("listening address") << QStringList{} << QString();
        // The expected base has a lower-case host and no trailing slash, so the configured value
        // must be normalised before a path is joined to it; otherwise the links would contain a
        // double slash.
        QTest::newRow("public address") << QStringList{"--public-url", "https://Palvo.example.com/"}
                                        << QString("https://palvo.example.com");
    }
    void linksUseTheConfiguredAddress()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, base);
        ServiceFixture svc(ServiceFixture::Options{true, args});
        // The port is known only after the start, so the row leaves its base empty and it is
        // filled in here.
        if (base.isEmpty())
            base = svc.baseUrl().toString();
        // Sends a request whose Host header names a foreign host and returns the parsed answer. A
        // link built from that header instead of the configuration would show up in the checks
        // below.
        const auto evil = [&](const QByteArray &method, const QByteArray &target, const QJsonObject &body = {},
                              const QString &token = {}) {
            RawConnection c(svc.port());
            QList<QByteArray> headers{"Content-Type: application/json"};
            if (!token.isEmpty())
                headers.append("Authorization: Bearer " + token.toUtf8());
            QByteArray request = httpRequest(method, target, method == "POST" ? QJsonDocument(body).toJson() : QByteArray(), headers);
            // This depends on httpRequest writing the Host line in exactly this form; if that
            // changes, the replacement finds nothing and the foreign host is no longer sent.
            request.replace("Host: 127.0.0.1", "Host: evil.example.net");
            c.send(request);
            return c.answer().json();
        };
        const QString token = evil("POST", "/api/auth/email/register", {{"email", "host@example.com"}, {"password", "letters123"}})
                                  .value("token").toString();
        evil("POST", "/api/auth/email/request-reset", {{"email", "host@example.com"}});
        const QJsonArray mails = svc.outbox();
        // One mail comes from the registration and one from the reset request, and both must carry
        // a link.
        QCOMPARE(mails.size(), 2);
        for (const auto &m : mails)
            QVERIFY2(m.toObject().value("link").toString().startsWith(base + "/"), qPrintable(m.toObject().value("link").toString()));
        const QString upload = evil("POST", "/api/uploads/sign", {{"sizeBytes", 4}}, token).value("url").toString();
        QVERIFY2(upload.startsWith(base + "/blob/v/"), qPrintable(upload));
        const QString download = evil("GET", "/version.json").value("downloadUrl").toString();
        QVERIFY2(download.startsWith(base + "/downloads/"), qPrintable(download));
    }

    void deeplyNestedBodyIsLoggedShort()
    {
        QTemporaryDir store;
        QProcess p;
        // Standard error goes straight to the test's own output, so the loop below collects
        // standard output alone.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(ServiceFixture::binaryPath(), {"--listen", "127.0.0.1:0", "--store", store.path(), "--test-control"});
        QByteArray line;
        // Output may arrive in pieces, so reading goes on until a full line is there; ten seconds
        // of silence or an early exit ends the loop.
        while (!line.contains('\n') && p.waitForReadyRead(10000))
            line += p.readAllStandardOutput();
        // "LISTENING " is ten characters long, so "LISTENING 40123" yields 40123. Text that is no
        // number yields 0, which the next check rejects.
        const quint16 port = quint16(line.mid(10).trimmed().toUInt());
        QVERIFY(line.startsWith("LISTENING ") && port != 0);
        const int levels = 200000;
        // The body is 400012 bytes: 200000 opening and 200000 closing brackets plus 12 bytes
        // around them. Its depth is what is on trial, and the service must answer 400 and keep
        // running.
        const QByteArray nested = "{\"changes\":" + QByteArray(levels, '[') + QByteArray(levels, ']') + "}";
        RawConnection deep(port);
        deep.send(httpRequest("POST", "/api/auth/device", nested, {"Content-Type: application/json"}));
        QCOMPARE(deep.answer().status, 400);
        // The entry is written once the answer has gone out.
        QJsonArray requests;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     RawConnection after(port);
                                     after.send(httpRequest("GET", "/api/test/log"));
                                     requests = after.answer().json().value("requests").toArray();
                                     // Polling repeats until exactly one entry is there, which
                                     // relies on requests to the log itself not being entered.
                                     return requests.size() == 1;
                                 }()),
                                 20000);
        const QString body = requests.at(0).toObject().value("body").toString();
        QVERIFY2(body.startsWith('<') && body.size() < 200, qPrintable(body.left(200)));
        // On Unix this sends SIGTERM. A normal exit with code 0 means the service handled the
        // signal and shut down by itself.
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    void signingKeyIsMadeOwnerOnly()
    {
        ServiceFixture svc;
        QVERIFY(svc.isRunning());
        const QFileInfo key(svc.storeDir() + "/secret.key");
        QVERIFY(key.exists());
        // Masks out the four read and write bits of group and others; an empty result means none
        // of them is set.
        QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        QVERIFY(key.size() >= 32);
    }

    void testControlExistsOnlyWithItsFlag_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("log") << QByteArray("GET") << "/api/test/log";
        QTest::newRow("outbox") << QByteArray("GET") << "/api/test/outbox";
        QTest::newRow("faults") << QByteArray("POST") << "/api/test/faults";
        QTest::newRow("clock") << QByteArray("POST") << "/api/test/clock";
    }
    void testControlExistsOnlyWithItsFlag()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        ServiceFixture plain(ServiceFixture::Options{false, {}});
        ServiceFixture controlled;
        // One body serves both POST rows, with a path for the fault and an advance of zero for the
        // clock.
        const QByteArray body = R"({"path":"/x","advanceSec":0})";
        const ServiceFixture::Headers json{{"content-type", "application/json"}};
        QCOMPARE(plain.request(method, path, method == "POST" ? body : QByteArray(), json).status, 404);
        QCOMPARE(controlled.request(method, path, method == "POST" ? body : QByteArray(), json).status, 200);
    }

    void playerPageHooksFollowTheFlag()
    {
        ServiceFixture plain(ServiceFixture::Options{false, {}});
        ServiceFixture controlled;
        // The page served without the flag still has its marker comment; with the flag, marker and
        // value together are replaced by true. Both strings must match the page to the character.
        QVERIFY(plain.get("/yt_player.html").body.contains("var testHooks = /*PALVO_TEST_HOOKS*/false;"));
        QVERIFY(controlled.get("/yt_player.html").body.contains("var testHooks = true;"));
    }

    void faultAnswersItsStatusForItsCount()
    {
        ServiceFixture svc;
        // With a count of 2 the first two requests get 503 and the third gets the real answer.
        svc.injectFault("/version.json", {{"status", 503}, {"count", 2}});
        QCOMPARE(svc.get("/version.json").status, 503);
        QCOMPARE(svc.get("/version.json").status, 503);
        QCOMPARE(svc.get("/version.json").status, 200);
    }

    void delayedAnswerOutlastsAShortTimeout()
    {
        ServiceFixture svc;
        svc.injectFault("/version.json", {{"delayMs", 3000}});
        QNetworkAccessManager net;
        QNetworkRequest req(QUrl(svc.url("/version.json")));
        // The client gives up after 300 ms, well before the 3000 ms delay ends, and the cancelled
        // request still uses up the fault.
        req.setTransferTimeout(300);
        QNetworkReply *reply = net.get(req);
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        reply->deleteLater();
        QCOMPARE(svc.get("/version.json").status, 200); // the fault was for one request
    }

    void stalledAnswerStopsAfterItsBytes()
    {
        ServiceFixture svc;
        // The full page is fetched before the fault is set, to compare the first 40 bytes with
        // later.
        const QByteArray whole = svc.get("/privacy-en.html").body;
        QVERIFY(whole.size() > 100);
        svc.injectFault("/privacy-en.html", {{"stallAfterBytes", 40}});
        QNetworkAccessManager net;
        QNetworkRequest req(QUrl(svc.url("/privacy-en.html")));
        req.setRawHeader("Accept-Encoding", "identity"); // count the bytes as sent
        QNetworkReply *reply = net.get(req);
        QByteArray got;
        connect(reply, &QNetworkReply::readyRead, this, [&] { got += reply->readAll(); });
        QTRY_COMPARE(got.size(), 40);
        QVERIFY(!reply->isFinished());
        QCOMPARE(got, whole.left(40));
        // The service leaves the answer open, so the client has to end it.
        reply->abort();
        reply->deleteLater();
    }

    void requestLogMasksSecrets()
    {
        ServiceFixture svc;
        const QJsonObject reg = svc.post("/api/auth/email/register",
                                         {{"email", "mask@example.com"}, {"password", "Secret123pw"}, {"platform", "windows"}})
                                    .json();
        const QString token = reg.value("token").toString();
        QVERIFY(!token.isEmpty());
        svc.get("/api/auth/me", token);
        svc.get("/api/shares/none/manifest", {}, {{"x-passphrase-hash", "abcdef0123"}});
        const QByteArray log = QJsonDocument(svc.requestLog()).toJson();
        // Finding the path first shows that the log was filled, so the absence of the secrets
        // below means something.
        QVERIFY(log.contains("/api/auth/me"));
        QVERIFY(log.contains("Bearer ***"));
        // The three values travel by different ways: a bearer token, a field of a JSON body and a
        // request header.
        for (const QByteArray &secret : {token.toUtf8(), QByteArray("Secret123pw"), QByteArray("abcdef0123")})
            QVERIFY2(!log.contains(secret), secret.constData());
    }
};

// Runs the tests with a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(ServiceStartupTest)
#include "tst_service_startup.moc"
