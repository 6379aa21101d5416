// Teacher shares, the static pages, the version manifest and the installer downloads.
#include "service_test_util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using namespace ServiceTest;

namespace {

// Gives lower-case hex, the form the tests send in x-passphrase-hash and expect in the manifest's
// sha256.
QByteArray sha256Hex(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex(); }

// Creates missing parent folders and replaces an existing file. The file is closed when f goes out
// of scope, so the data is written by the time the caller gets the path, and the call can stand
// directly in an argument list.
QString writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

// Runs the share-create admin command and returns the token it prints, trimmed so that it can go
// straight into a URL. A non-zero exit gives an empty string. Each call overwrites the same
// incoming/manifest.json.
QString createShare(ServiceFixture &svc, const QStringList &extra, const QByteArray &manifest = "{\"profileName\":\"Ms Lee\"}")
{
    const QString file = writeFile(svc.storeDir() + "/incoming/manifest.json", manifest);
    QByteArray out;
    if (svc.admin(QStringList{"share-create", "--manifest", file} + extra, &out) != 0)
        return {};
    return QString::fromUtf8(out).trimmed();
}

} // namespace

// Checks what the service hands out to callers who have no account: shares, policy pages, the
// version manifest and installers. Shares are made through the admin command and then read over
// HTTP, while installers are put straight into the store's downloads folder. Each test has its own
// service, so guesses counted in one do not weigh on another.
class ServicePagesTest : public QObject {
    Q_OBJECT

private slots:
    void shareWithPassphrase()
    {
        ServiceFixture svc;
        const QByteArray manifest = "{\"profileName\":\"Ms Lee\",\"playlists\":[{\"name\":\"Week 1\",\"videos\":[]}]}";
        const QString token = createShare(svc, {"--passphrase", "tulip"}, manifest);
        QVERIFY(!token.isEmpty());
        // The share's summary is readable without the passphrase; that is how a client learns that
        // it has to ask for one.
        const QJsonObject info = svc.get("/api/shares/" + token).json();
        QCOMPARE(info.value("revoked"), QJsonValue(false));
        QCOMPARE(info.value("hasPassphrase"), QJsonValue(true));

        const QString path = "/api/shares/" + token + "/manifest";
        // No digest, the digest of another word and the plain passphrase are all refused alike.
        // These three misses stay below the ten that would turn the right digest away with a 429.
        QCOMPARE(svc.get(path).status, 403);
        QCOMPARE(svc.get(path, {}, {{"x-passphrase-hash", sha256Hex("tulips")}}).status, 403);
        QCOMPARE(svc.get(path, {}, {{"x-passphrase-hash", "tulip"}}).status, 403); // the digest, not the text
        const auto ok = svc.get(path, {}, {{"x-passphrase-hash", sha256Hex("tulip")}});
        QCOMPARE(ok.status, 200);
        // Compared as parsed JSON, so spacing and key order do not matter.
        QCOMPARE(QJsonDocument::fromJson(ok.body), QJsonDocument::fromJson(manifest));
        // The hex digits of the digest are accepted in either case.
        QCOMPARE(svc.get(path, {}, {{"x-passphrase-hash", sha256Hex("tulip").toUpper()}}).status, 200);
        // Only its hash is kept.
        const QString stored = storeValue(svc, "SELECT pass_hash FROM shares WHERE token = ?", token);
        // The column must not contain the digest either: whoever read it there could send it as
        // the header and open the share.
        QVERIFY(stored.startsWith("$argon2id$") && !stored.contains(sha256Hex("tulip")));
    }

    void shareStatesAndUnknownTokens()
    {
        ServiceFixture svc;
        const QString open = createShare(svc, {});
        const QString stopped = createShare(svc, {"--revoked"});
        QCOMPARE(svc.get("/api/shares/" + open).json().value("hasPassphrase"), QJsonValue(false));
        QCOMPARE(svc.get("/api/shares/" + open + "/manifest").status, 200);
        // A revoked share still answers for its state, so a client can tell it from an unknown
        // token, but its manifest is gone.
        QCOMPARE(svc.get("/api/shares/" + stopped).json().value("revoked"), QJsonValue(true));
        QCOMPARE(svc.get("/api/shares/" + stopped + "/manifest").status, 404);
        // Revoking a share that was open must give the same state as creating it revoked.
        QCOMPARE(svc.admin({"share-revoke", "--token", open}), 0);
        QCOMPARE(svc.get("/api/shares/" + open).json().value("revoked"), QJsonValue(true));
        // The last token is "../../service" with its slashes encoded, so it reaches the service as
        // one path segment and must not be followed as a file path.
        for (const QString unknown : {"nothing", "a.b", "..%2F..%2Fservice"}) {
            QCOMPARE(svc.get("/api/shares/" + unknown).status, 404);
            QCOMPARE(svc.get("/api/shares/" + unknown + "/manifest").status, 404);
            QCOMPARE(svc.get("/s/" + unknown).status, 404);
        }
        // The join page is served for a revoked share as well, with the link that carries the
        // token to the app.
        const auto page = svc.get("/s/" + stopped);
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("palvo://join/" + stopped.toUtf8()));
        // "[1]" is valid JSON but not an object, and the command must exit with an error.
        QVERIFY(svc.admin({"share-create", "--manifest", writeFile(svc.storeDir() + "/bad.json", "[1]")}) != 0);
    }

    void passphraseGuessesAreRateLimited()
    {
        ServiceFixture svc;
        const QString token = createShare(svc, {"--passphrase", "tulip"});
        const QString path = "/api/shares/" + token + "/manifest";
        // Ten different wrong digests use up the tries. The right one is then refused too, so a
        // 429 tells a guesser nothing about the value sent. 601 s is one second past ten minutes,
        // when it is let in.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(svc.get(path, {}, {{"x-passphrase-hash", sha256Hex(QByteArray::number(i))}}).status, 403);
        QCOMPARE(svc.get(path, {}, {{"x-passphrase-hash", sha256Hex("tulip")}}).status, 429);
        svc.advanceClock(601);
        QCOMPARE(svc.get(path, {}, {{"x-passphrase-hash", sha256Hex("tulip")}}).status, 200);
    }

    void aGuessedShareBlocksNoOtherShare()
    {
        ServiceFixture svc;
        const QString guessed = createShare(svc, {"--passphrase", "tulip"});
        const QString other = createShare(svc, {"--passphrase", "rose"});
        const QString open = createShare(svc, {});
        // Ten misses hold this share for this address. The requests after it come from the same
        // address, so they show that the count is kept per share and not per address alone.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(svc.get("/api/shares/" + guessed + "/manifest", {}, {{"x-passphrase-hash", sha256Hex(QByteArray::number(i))}}).status, 403);
        QCOMPARE(svc.get("/api/shares/" + guessed + "/manifest", {}, {{"x-passphrase-hash", sha256Hex("tulip")}}).status, 429);
        QCOMPARE(svc.get("/api/shares/" + other + "/manifest", {}, {{"x-passphrase-hash", sha256Hex("rose")}}).status, 200);
        QCOMPARE(svc.get("/api/shares/" + open + "/manifest").status, 200);
        // Another address is not held back by this one's guesses.
        RawConnection elsewhere(svc.port(), "127.0.0.9");
        elsewhere.send(httpRequest("GET", ("/api/shares/" + guessed + "/manifest").toUtf8(), {},
                                   {"X-Passphrase-Hash: " + sha256Hex("tulip")}));
        QCOMPARE(elsewhere.answer().status, 200);
    }

    void parallelPassphraseGuessesGetNoMoreTriesThanTheLimit()
    {
        ServiceFixture svc;
        const QByteArray path = ("/api/shares/" + createShare(svc, {"--passphrase", "tulip"}) + "/manifest").toUtf8();
        std::vector<std::unique_ptr<RawConnection>> burst;
        for (int i = 0; i < 25; ++i)
            burst.push_back(std::make_unique<RawConnection>(svc.port()));
        // Every request is sent before any answer is read, so the guesses are checked side by side
        // and the limit must hold across them.
        for (auto &c : burst)
            QVERIFY(c->send(httpRequest("GET", path, {}, {"X-Passphrase-Hash: " + sha256Hex("wrong")})));
        int missed = 0, held = 0;
        for (auto &c : burst) {
            const int status = c->answer().status;
            // Each comparison adds 0 or 1. Any other status is counted in neither, and the
            // expected 10 and 15 would then not be reached.
            missed += status == 403;
            held += status == 429;
        }
        QCOMPARE(missed, 10);
        QCOMPARE(held, 15);
    }

    void policyPages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("lang");
        for (const QString page : {"privacy", "terms"}) {
            QTest::addRow("%s ja", qPrintable(page)) << "/" + page + ".html" << QByteArray("lang=\"ja\"");
            QTest::addRow("%s en", qPrintable(page)) << "/" + page + "-en.html" << QByteArray("lang=\"en\"");
            QTest::addRow("%s fr", qPrintable(page)) << "/" + page + "-fr.html" << QByteArray("lang=\"fr\"");
        }
    }
    void policyPages()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, lang);
        ServiceFixture svc;
        const auto reply = svc.get(path);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.header("content-type").startsWith("text/html"));
        QVERIFY(reply.body.contains(lang));
        // Works on a copy because replace() changes the string in place. "/privacy.html" becomes
        // "/privacy-de.html" and "/privacy-en.html" becomes "/privacy-en-de.html"; neither exists.
        QCOMPARE(svc.get(QString(path).replace(".html", "-de.html")).status, 404);
    }

    void versionManifestAndItsInstaller()
    {
        ServiceFixture svc;
        const QJsonObject m = svc.get("/version.json").json();
        QCOMPARE(m.value("version").toString(), QString("2.8.19"));
        QCOMPARE(m.value("downloadUrl").toString(), svc.url("/downloads/PalvoSetup-2.8.19.exe"));
        QVERIFY(m.contains("fallbackZipUrl") && m.contains("releaseDate") && m.value("releaseNotes").isString());
        QVERIFY(!m.contains("sha256")); // no installer in place yet

        const QByteArray installer = QByteArray("MZ") + QByteArray(70000, 'i');
        // Put in place while the service runs: the next manifest must already carry its hash, so
        // the service cannot settle at start-up whether there is one.
        writeFile(svc.storeDir() + "/downloads/PalvoSetup-2.8.19.exe", installer);
        QCOMPARE(svc.get("/version.json").json().value("sha256").toString().toUtf8(), sha256Hex(installer));
        // Follows the address from the manifest itself, so the link a client would use is the one
        // tested.
        const auto file = svc.get(m.value("downloadUrl").toString());
        QCOMPARE(file.status, 200);
        QCOMPARE(file.header("content-length").toInt(), installer.size());
        QCOMPARE(file.body, installer);
        // The first name decodes to "../service.sqlite", which would lead out of the downloads
        // folder.
        for (const QString bad : {"/downloads/..%2Fservice.sqlite", "/downloads/.hidden", "/downloads/secret.key"})
            QCOMPARE(svc.get(bad).status, 404);
    }

    void versionManifestFromItsFile()
    {
        // Declared before the service, so the folder is removed only after the service has been
        // destroyed.
        QTemporaryDir dir;
        const QString file = writeFile(dir.filePath("v.json"),
                                       "{\"version\":\"2.9.0\",\"downloadUrl\":\"https://example.com/x.exe\",\"releaseNotes\":\"New\"}");
        ServiceFixture svc(ServiceFixture::Options{true, {"--version-manifest", file}});
        const QJsonObject m = svc.get("/version.json").json();
        QCOMPARE(m.value("version").toString(), QString("2.9.0"));
        // An address from the file is passed on as it stands, not rewritten to the service's own.
        QCOMPARE(m.value("downloadUrl").toString(), QString("https://example.com/x.exe"));
        QCOMPARE(m.value("releaseNotes").toString(), QString("New"));
    }
};

QTEST_GUILESS_MAIN(ServicePagesTest)
#include "tst_service_pages.moc"
