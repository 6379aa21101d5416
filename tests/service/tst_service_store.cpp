// The store at rest: who may read it, links planted in it, and what expires out of it.
#include "service_test_util.h"
#include "test_clips.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <sys/stat.h>

using namespace ServiceTest;

namespace {

// Uploads raw bytes to a signed URL. No token is passed, so the URL itself has to carry the
// permission. The status is left to the caller, as some tests expect a refusal.
ServiceFixture::Reply put(ServiceFixture &svc, const QString &url, const QByteArray &body)
{
    return svc.request("PUT", url, body, {{"content-type", "application/octet-stream"}});
}

// An empty url means that some step of the upload failed; tests check it before they go on.
struct Upload {
    QString uid, token, videoId, url;
};

// A device account with one uploaded (and completed) video.
Upload uploadVideo(ServiceFixture &svc, const QByteArray &bytes)
{
    const QJsonObject account = svc.newDeviceAccount();
    Upload u{account.value("userUid").toString(), account.value("token").toString(), {}, {}};
    const QJsonObject sign = svc.post("/api/uploads/sign", {{"sizeBytes", bytes.size()}, {"title", "t"},
                                                            {"contentHash", "h"}, {"extension", "mp4"}}, u.token).json();
    u.videoId = sign.value("videoId").toString();
    // Each step runs only if the one before answered 200: the bytes, then the completion, then the
    // request for the playback URL. A failure anywhere leaves url empty.
    if (put(svc, sign.value("url").toString(), bytes).status == 200
        && svc.post("/api/uploads/" + u.videoId + "/complete", {}, u.token).status == 200)
        u.url = svc.get("/api/videos/" + u.videoId + "/url", u.token).json().value("url").toString();
    return u;
}

// Creates a share through the admin command and returns its token, or an empty string if the
// command fails. The manifest goes through a temporary file that is deleted on return, so the
// share must live on from the copy in the store.
QString createShare(ServiceFixture &svc, const QByteArray &manifest)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("m.json"));
    f.open(QIODevice::WriteOnly);
    f.write(manifest);
    // Closing flushes the buffered bytes, so the admin process reads the whole manifest.
    f.close();
    QByteArray out;
    if (svc.admin({"share-create", "--manifest", f.fileName()}, &out) != 0)
        return {};
    return QString::fromUtf8(out).trimmed();
}

// A second service on the same store; its port, or 0.
quint16 startBeside(QProcess &p, const QString &store)
{
    // The caller owns the process, has to keep it alive while the port is in use, and terminates
    // it afterwards.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(ServiceFixture::binaryPath(), {"--listen", "127.0.0.1:0", "--store", store});
    QByteArray line;
    while (!line.contains('\n') && p.waitForReadyRead(10000))
        line += p.readAllStandardOutput();
    // The port follows the ten characters of "LISTENING "; any other first line, or none, gives 0.
    return line.startsWith("LISTENING ") ? quint16(line.mid(10).trimmed().toUInt()) : 0;
}

// These names are put into SQL as they are, so they have to match the tables of the store.
const QStringList kExpiring{"tokens", "pairings", "oauth_nonces", "carry_tickets", "email_links", "outbox"};

// One row in each table that expires: a token, a pairing code, a sign-in nonce, a carry-over
// ticket, and a reset link with its mail.
void fillExpiring(ServiceFixture &svc)
{
    // The order matters: carry-over needs the device token, the login needs the registration, and
    // the pairing needs the login's token. The replies are not checked here; a caller that needs
    // the rows counts them. The last call needs a service started with the google provider.
    const QString token = svc.newDeviceAccount().value("token").toString();
    svc.post("/api/auth/carry-over", {}, token);
    svc.post("/api/auth/email/register", {{"email", "h@example.com"}, {"password", "letters123"}});
    const QString owner = svc.post("/api/auth/email/login", {{"email", "h@example.com"}, {"password", "letters123"}})
                              .json().value("token").toString();
    svc.post("/api/pairings", {}, owner);
    svc.post("/api/auth/email/request-reset", {{"email", "h@example.com"}});
    svc.get("/api/auth/oauth/google/start?platform=windows");
}

} // namespace

class ServiceStoreTest : public QObject {
    Q_OBJECT

private slots:
    void storeIsTheOwnersAloneWhateverTheUmask()
    {
        // A umask of 0 removes nothing from the mode a program asks for, so the modes seen below
        // are the service's own choice. Child processes inherit it, which is why both services
        // start before it is restored.
        const mode_t previous = ::umask(0);
        ServiceFixture svc;
        QTemporaryDir parent;
        QProcess fresh;
        // None of these nested directories exists yet, so the service has to create its store
        // itself.
        const quint16 freshPort = startBeside(fresh, parent.filePath("made/by/the/service"));
        ::umask(previous);
        // The checks wait until the umask is back, because a failing QVERIFY returns from the test
        // at once and would leave 0 in force for the tests after it.
        QVERIFY(svc.isRunning());
        QVERIFY(freshPort != 0);
        fresh.terminate();
        QVERIFY(fresh.waitForFinished(10000));
        QFile clip(TestClips::videoWithAudio());
        QVERIFY(clip.open(QIODevice::ReadOnly));
        QVERIFY(!uploadVideo(svc, clip.readAll()).url.isEmpty()); // the video and its thumbnail
        svc.post("/api/auth/email/register", {{"email", "mode@example.com"}, {"password", "letters123"}});
        QVERIFY(!createShare(svc, "{}").isEmpty());

        // lstat looks at an entry itself and does not follow a link. The mask 07777 drops the file
        // type and keeps the permission bits together with setuid, setgid and sticky.
        const auto mode = [](const QString &path) {
            struct stat st {};
            ::lstat(QFile::encodeName(path).constData(), &st);
            return st.st_mode & 07777;
        };
        QCOMPARE(mode(svc.storeDir()), mode_t(0700));
        QCOMPARE(mode(parent.filePath("made/by/the/service")), mode_t(0700));
        int files = 0;
        // Hidden entries are included, so a dot file with wider rights would be caught too.
        QDirIterator it(svc.storeDir(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const bool dir = QFileInfo(path).isDir();
            // Adds one for everything that is not a directory.
            files += !dir;
            QVERIFY2(mode(path) == (dir ? 0700u : 0600u), qPrintable(path + ": " + QString::number(mode(path), 8)));
        }
        // Without a minimum, a nearly empty store would pass the walk above unnoticed.
        QVERIFY2(files >= 5, "the key, the database, a video, its thumbnail and a share");
    }

    // The text in each row picks a branch of the test; the last two rows share the final branch
    // and differ only in the request made.
    void plantedLinksLeadNowhere_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("video file linked to the signing key") << "video-to-key";
        QTest::newRow("account folder linked outside") << "folder-outside";
        QTest::newRow("download linked to the signing key") << "download-to-key";
        QTest::newRow("download hard-linked to the signing key") << "download-hardlink";
        QTest::newRow("share manifest linked outside") << "share-outside";
        QTest::newRow("upload into a folder linked outside") << "upload-outside";
        QTest::newRow("deleting an account whose folder links outside") << "delete-outside";
    }
    void plantedLinksLeadNowhere()
    {
        QFETCH(QString, what);
        ServiceFixture svc;
        QTemporaryDir outside;
        const QByteArray secret = "outside the store, not to be served or touched";
        const QString store = svc.storeDir();
        QFile key(store + "/secret.key");
        QVERIFY(key.open(QIODevice::ReadOnly));
        // The key is read before anything is planted, so leaked can look for its exact bytes in an
        // answer.
        const QByteArray keyBytes = key.readAll();
        // QFile::link does not replace an existing name, so the old file goes first. The result of
        // the removal is ignored because there may be nothing to remove; the result of the link is
        // what counts.
        const auto plant = [](const QString &target, const QString &link) {
            QFile::remove(link);
            return QFile::link(target, link);
        };
        const auto leaked = [&](const QByteArray &body) { return body.contains(keyBytes) || body.contains(secret); };

        if (what == "video-to-key" || what == "folder-outside") {
            // The upload is completed first, so the video and its URL are genuine and only the
            // file behind them is swapped.
            const Upload u = uploadVideo(svc, "original bytes");
            QVERIFY(!u.url.isEmpty());
            const QString folder = store + "/blobs/" + u.uid;
            if (what == "video-to-key") {
                QVERIFY(plant(store + "/secret.key", folder + "/v_" + u.videoId + ".bin"));
            } else {
                // The outside file bears the name the service looks for, so following the folder
                // link would find it.
                QFile f(outside.filePath("v_" + u.videoId + ".bin"));
                QVERIFY(f.open(QIODevice::WriteOnly) && f.write(secret) > 0);
                f.close();
                QVERIFY(QDir(folder).removeRecursively() && QFile::link(outside.path(), folder));
            }
            const auto reply = svc.get(u.url);
            QVERIFY2(reply.status == 404 || reply.status == 500, qPrintable(QString::number(reply.status)));
            QVERIFY(!leaked(reply.body));
        } else if (what == "download-to-key" || what == "download-hardlink") {
            QVERIFY(QDir().mkpath(store + "/downloads"));
            const QString name = store + "/downloads/PalvoSetup-2.8.19.exe";
            // A hard link is a second name for the same file and does not show up as a link, so it
            // needs a check of its own. QFile::link makes symbolic links on Unix, hence the system
            // call for the second case.
            QVERIFY(what == "download-to-key" ? plant(store + "/secret.key", name)
                                              : ::link(QFile::encodeName(store + "/secret.key").constData(),
                                                       QFile::encodeName(name).constData()) == 0);
            const auto reply = svc.get("/downloads/PalvoSetup-2.8.19.exe");
            QCOMPARE(reply.status, 404);
            QVERIFY(!leaked(reply.body));
            QVERIFY(!leaked(svc.get("/version.json").body));
        } else if (what == "share-outside") {
            const QString token = createShare(svc, R"({"profileName":"Ms Lee"})");
            QVERIFY(!token.isEmpty());
            QFile f(outside.filePath("m.json"));
            // The secret is wrapped in valid JSON, so the manifest cannot be refused merely for
            // being malformed.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("{\"x\":\"" + secret + "\"}") > 0);
            f.close();
            QVERIFY(plant(f.fileName(), store + "/shares/" + token + ".json"));
            const auto reply = svc.get("/api/shares/" + token + "/manifest");
            QCOMPARE(reply.status, 404);
            QVERIFY(!leaked(reply.body));
        } else {
            const QJsonObject account = svc.newDeviceAccount();
            const QString token = account.value("token").toString();
            QVERIFY(QDir().mkpath(store + "/blobs"));
            // The new account has uploaded nothing, so the link takes the place its folder would
            // have.
            QVERIFY(QFile::link(outside.path(), store + "/blobs/" + account.value("userUid").toString()));
            QFile kept(outside.filePath("kept.bin"));
            QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write(secret) > 0);
            kept.close();
            if (what == "upload-outside") {
                const QJsonObject sign = svc.post("/api/uploads/sign", {{"sizeBytes", 4}, {"contentHash", "h"}}, token).json();
                const int status = put(svc, sign.value("url").toString(), "abcd").status;
                QVERIFY2(status == 404 || status == 500, qPrintable(QString::number(status)));
            } else {
                QCOMPARE(svc.post("/api/privacy/delete-account", {}, token).status, 200);
            }
            // One comparison covers both rows: the upload must not have added a file outside, and
            // the account deletion must not have removed the one there.
            QCOMPARE(QDir(outside.path()).entryList(QDir::Files), QStringList{"kept.bin"});
        }
        QCOMPARE(svc.get("/version.json").status, 200); // and the service stays up
    }

    void expiredRowsArePurgedOnTheServiceClock()
    {
        ServiceFixture svc(ServiceFixture::Options{true, {"--oauth-provider", "google:Google"}});
        fillExpiring(svc);
        // Shows that every table was filled, so the zeros after the clock has moved prove a purge.
        for (const QString &table : kExpiring)
            QVERIFY2(rowCount(svc, table) > 0, qPrintable(table));
        // Past every lifetime, a pairing code's day of grace included.
        svc.advanceClock(31 * 86400);
        // The rows are counted in the database, so they have to be deleted and not just ignored
        // when read.
        for (const QString &table : kExpiring)
            QVERIFY2(rowCount(svc, table) == 0, qPrintable(table));
        // What is still alive stays, however often the purge runs.
        const QString fresh = svc.newDeviceAccount().value("token").toString();
        svc.post("/api/auth/email/request-reset", {{"email", "h@example.com"}});
        svc.advanceClock(601);
        // Only the fresh token is left, as the earlier ones went with the first advance. The
        // account with the mail address outlives its tokens, which is why the reset request still
        // produces a mail.
        QCOMPARE(rowCount(svc, "tokens"), 1);
        QCOMPARE(svc.outbox().size(), 1);
        QCOMPARE(svc.get("/api/auth/me", fresh).status, 200);
    }

    void startPurgesWhatExpiredMeanwhile()
    {
        ServiceFixture svc(ServiceFixture::Options{true, {"--oauth-provider", "google:Google"}});
        fillExpiring(svc);
        const QString live = svc.newDeviceAccount().value("token").toString();
        // The tokens table stores the SHA-256 of a token in hex, so the row is found by hashing
        // the token the same way.
        const QString liveHash = QCryptographicHash::hash(live.toUtf8(), QCryptographicHash::Sha256).toHex();
        for (const QString &table : kExpiring)
            if (table != "outbox") // a mail goes with its link
                QVERIFY(storeExec(svc, "UPDATE " + table + " SET expires_at = 1"));
        // This has to follow the loop, which sets every token to expired; it brings back just the
        // live one.
        QVERIFY(storeExec(svc, "UPDATE tokens SET expires_at = 4102444800 WHERE hash = '" + liveHash + "'"));
        QProcess beside;
        // The counts are read as soon as the second service reports its port, so the purge has to
        // be finished before it prints that line. The first service keeps running on the same
        // store meanwhile.
        QVERIFY(startBeside(beside, svc.storeDir()) != 0);
        for (const QString &table : kExpiring)
            QVERIFY2(rowCount(svc, table) == (table == "tokens" ? 1 : 0), qPrintable(table));
        beside.terminate();
        QVERIFY(beside.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(ServiceStoreTest)
#include "tst_service_store.moc"
