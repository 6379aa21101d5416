/*
 * Runs the file-backed and the system secret store through write, read, overwrite and remove, and
 * checks the returned values as well as the file left on disk. The store calls give futures;
 * wait() turns one into a plain result while events are processed, and secretOf() turns that
 * result into a value QCOMPARE can print. The two cases work in temporary directories of their
 * own. Within a case the steps build on each other, because later reads expect the entries that
 * earlier writes and removals left.
 */
#include "core/platform/secret_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Processes events instead of blocking, so a future that is completed through this thread's event
// loop can still finish. After 30 seconds it returns an error with the message "hang", and the
// case fails instead of stopping the whole run.
SecretResult wait(QFuture<SecretResult> f)
{
    QDeadlineTimer deadline(30000);
    while (!f.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return f.isFinished() ? f.result() : SecretResult(SecretError{QString(), QStringLiteral("hang")});
}
// The value read, or the failure as text, so a comparison shows what went wrong.
std::optional<QString> secretOf(const SecretResult &r)
{
    // An entry that doesn't exist stays an empty optional, so "nothing stored" and "could not
    // read" never compare equal.
    return r.ok() ? r.value().secret : std::optional<QString>(QStringLiteral("failed: ") + r.error().message);
}
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

class TestSecretStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileStoreIsOwnerOnlyAndKeepsEntries()
    {
        QTemporaryDir dir;
        // The "support" directory doesn't exist yet, so the first write has to create it.
        const QString path = dir.filePath(QStringLiteral("support/secrets.json"));
        FileSecretStore store(path);
        QCOMPARE(secretOf(wait(store.read(QStringLiteral("a")))), std::optional<QString>());
        QVERIFY(wait(store.write(QStringLiteral("a"), QStringLiteral("one"))).ok());
        QVERIFY(wait(store.write(QStringLiteral("b"), QStringLiteral("two"))).ok());
        // Overwrites "a" after "b" was added; the reads below show that rewriting one entry keeps
        // the other.
        QVERIFY(wait(store.write(QStringLiteral("a"), QStringLiteral("three"))).ok());
        // Qt can report the current user's rights beside the owner's, so those two bits are masked
        // out. A group or other bit would remain and fail the comparison.
        QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), kOwnerOnly);
        QCOMPARE(secretOf(wait(store.read(QStringLiteral("a")))), std::optional<QString>("three"));
        QCOMPARE(secretOf(wait(store.read(QStringLiteral("b")))), std::optional<QString>("two"));
        QVERIFY(wait(store.remove(QStringLiteral("a"))).ok());
        QCOMPARE(secretOf(wait(store.read(QStringLiteral("a")))), std::optional<QString>());
        QCOMPARE(secretOf(wait(store.read(QStringLiteral("b")))), std::optional<QString>("two"));
        QCOMPARE(QDir(dir.filePath("support")).entryList(QDir::Files), QStringList{"secrets.json"}); // no temporaries left

        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not json");
        broken.close();
        const SecretResult unreadable = wait(store.read(QStringLiteral("b")));
        QVERIFY(!unreadable.ok()); // a damaged store is a failure, not "no session"
    }

    void systemStoreFallsBackToTheFileWithoutAKeychain()
    {
        // The test runs without a session bus, so the credential store fails.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secrets.json"));
        SystemSecretStore store(path, QStringLiteral("PalvoTest"));
        const SecretResult written = wait(store.write(QStringLiteral("palvo.auth.session"), QStringLiteral("{\"token\":\"t\"}")));
        QVERIFY2(written.ok(), qPrintable(written.error().message));
        // The result names the backend that took the value, which a caller can pass to a later
        // read, as the next read does.
        QCOMPARE(written.value().backend, QStringLiteral("file"));
        QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), kOwnerOnly);
        QCOMPARE(secretOf(wait(store.read(QStringLiteral("palvo.auth.session"), QStringLiteral("file")))),
                 std::optional<QString>("{\"token\":\"t\"}"));
        // Without a backend named, the read must also find the value in the file.
        QCOMPARE(secretOf(wait(store.read(QStringLiteral("palvo.auth.session")))), std::optional<QString>("{\"token\":\"t\"}"));
        // Where the keychain holds the value but cannot answer, that is a failure, not "none".
        const SecretResult unreachable = wait(store.read(QStringLiteral("palvo.auth.session"), QStringLiteral("keychain")));
        QVERIFY(!unreachable.ok());
        QCOMPARE(unreachable.error().backend, QStringLiteral("keychain"));
        QVERIFY(wait(store.remove(QStringLiteral("palvo.auth.session"))).ok());
        QCOMPARE(secretOf(wait(store.read(QStringLiteral("palvo.auth.session"), QStringLiteral("file")))), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secret_store.moc"
