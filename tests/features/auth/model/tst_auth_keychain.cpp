// The session in the real OS keychain: a Secret Service (gnome-keyring) on a
// private D-Bus session. Skipped where dbus-run-session or the keyring is missing.
#include "../auth_test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// The program runs in two roles. Started plainly, main() relaunches it under dbus-run-session and
// passes on its exit code; the inner run, marked by PALVO_KEYCHAIN_SESSION, executes the tests.
class TestAuthKeychain : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> m_service;
    // HOME and the data folder point here, so the keyring's files stay out of the user's own.
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the tests after it as well.
        if (!qEnvironmentVariableIsSet("PALVO_KEYCHAIN_SESSION"))
            QSKIP("needs dbus-run-session and gnome-keyring-daemon");
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
        QProcess keyring;
        keyring.start(QStandardPaths::findExecutable("gnome-keyring-daemon"),
                      {"--unlock", "--components=secrets"});
        QVERIFY(keyring.waitForStarted());
        keyring.write("palvo-test"); // creates and unlocks a login keyring with this password
        // The daemon reads the password up to the end of its input, so the channel has to be
        // closed before waiting for it.
        keyring.closeWriteChannel();
        QVERIFY(keyring.waitForFinished(10000));
        m_service = std::make_unique<ServiceFixture>();
        QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    }

    void sessionLivesInTheKeychain()
    {
        QTemporaryDir dir;
        FixedStandardFolders folders(dir.path());
        QDir().mkpath(folders.applicationSupport());
        const QString fallback = SystemSecretStore::defaultFilePath(folders);
        SystemSecretStore store(fallback);
        std::optional<AuthSession> first;
        {
            // The inner scope ends this world before the next begins; its destructor would
            // otherwise clear the hook and current user that the second one relies on.
            AuthWorld world(m_service->baseUrl().toString(), &store);
            first = awaitFuture(world.repository->bootstrap());
            QVERIFY(first);
            QCOMPARE(world.preferences->getString(PalvoAccountDb::kSessionBackendKey), std::optional<QString>("keychain"));
            QVERIFY(!world.preferences->getString(PalvoAccountDb::kSessionKey));
        }
        // With no fallback file on disk, the session can only have gone to the keychain.
        QVERIFY(!QFile::exists(fallback));
        // The next start restores it from the keychain: no new device account.
        m_service->post("/api/test/log/clear");
        AuthWorld again(m_service->baseUrl().toString(), &store);
        // The new world has a fresh preferences file, so the marker that the first run left is set
        // by hand.
        again.preferences->setString(PalvoAccountDb::kSessionBackendKey, "keychain");
        const std::optional<AuthSession> restored = awaitFuture(again.repository->bootstrap());
        QVERIFY(restored);
        QCOMPARE(restored->userUid, first->userUid);
        QVERIFY(loggedRequests(*m_service, "POST", "/api/auth/device").isEmpty());
        awaitFuture(again.repository->clearSessionOnly());
    }
};

int main(int argc, char **argv)
{
    // Runs itself again inside a private D-Bus session when the tools are there.
    if (!qEnvironmentVariableIsSet("PALVO_KEYCHAIN_SESSION")) {
        const QString session = QStandardPaths::findExecutable("dbus-run-session");
        if (!session.isEmpty() && !QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) {
            // "--" ends the options of dbus-run-session; the test's own arguments follow, so
            // selecting single tests still works.
            QStringList args{"--", QString::fromLocal8Bit(argv[0])};
            for (int i = 1; i < argc; ++i)
                args.append(QString::fromLocal8Bit(argv[i]));
            // Set before the start because the child inherits it; without it the child would
            // relaunch itself again and again.
            qputenv("PALVO_KEYCHAIN_SESSION", "1");
            QProcess inner;
            inner.setProcessChannelMode(QProcess::ForwardedChannels);
            inner.start(session, args);
            // A failed start or a run of over 110 seconds counts as a failed test, as does a crash
            // below.
            if (!inner.waitForStarted() || !inner.waitForFinished(110000))
                return 1;
            return inner.exitStatus() == QProcess::NormalExit ? inner.exitCode() : 1;
        }
    }
    QCoreApplication app(argc, argv);
    TestAuthKeychain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_auth_keychain.moc"
