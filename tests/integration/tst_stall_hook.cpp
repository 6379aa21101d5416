// The real program reports how long its UI thread stood still, through its test
// hook, for the benchmarks that drive it.
#include "road_driver.h"

#include "service_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
constexpr int kHangMs = 60000; // only against a hang
}

class StallHookTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<PrivateDisplay> m_display;
    std::unique_ptr<RunningApp> m_app;

    QJsonObject stalls(bool reset)
    {
        return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("stalls")}, {QStringLiteral("reset"), reset}});
    }

    // Polls the program until `done` holds; rounds, not wall time, limit it.
    template<typename F>
    bool until(F &&done)
    {
        const QDeadlineTimer deadline(kHangMs);
        while (!done()) {
            if (!m_app->isRunning() || deadline.hasExpired())
                return false;
            QTest::qWait(50);
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid() && prepareHome(m_home.path()));
        m_service = std::make_unique<ServiceFixture>();
        QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
        m_display = std::make_unique<PrivateDisplay>();
        QVERIFY2(m_display->isRunning(), qPrintable(m_display->errorText()));
    }
    void cleanupTestCase() { m_app.reset(); }

    void theHookReportsAndResets()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("PALVO_SERVICE_URL"), m_service->baseUrl().toString());
        env.insert(QStringLiteral("PALVO_TEST_HOOK"), home + QStringLiteral("/run/hook"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.webenginecontext.info=false"));
        m_app = std::make_unique<RunningApp>(env, home + QStringLiteral("/run/hook"),
                                             QDir(m_home.path()).filePath(QStringLiteral("palvo.log")));
        QVERIFY(m_app->start());
        QVERIFY(until([this] { return m_app->route() == QLatin1String("/sign-in"); }));

        // The first ask starts the count; the loop turns on while the page waits.
        const QJsonObject first = stalls(true);
        QVERIFY2(first.contains(QStringLiteral("longestUs")), qPrintable(QJsonDocument(first).toJson()));
        QVERIFY(until([this] { return stalls(false).value(QStringLiteral("turns")).toInt() >= 20; }));
        const QJsonObject seen = stalls(true);
        QVERIFY(seen.value(QStringLiteral("longestUs")).toInteger() >= 0);
        QVERIFY(seen.value(QStringLiteral("p99Us")).toInteger() <= seen.value(QStringLiteral("longestUs")).toInteger());
        QVERIFY(seen.contains(QStringLiteral("dbRowsHanded")));
        // A reset starts the count again.
        QVERIFY(stalls(false).value(QStringLiteral("turns")).toInt() < seen.value(QStringLiteral("turns")).toInt());
    }

    // A long job holds the database's worker, as a large merge does: the UI thread
    // turns on and answers meanwhile, and the next read, queued behind the job,
    // sees its write, its rows counted among those the database handed.
    void theUiThreadTurnsWhileItsDatabaseIsHeld()
    {
        QVERIFY(m_app && m_app->isRunning());
        QVERIFY(m_app->ask({{QStringLiteral("cmd"), QStringLiteral("holdDatabase")}}).value(QStringLiteral("ok")).toBool());
        stalls(true);
        QVERIFY(until([this] { return stalls(false).value(QStringLiteral("turns")).toInt() >= 20; }));
        QCOMPARE(m_app->route(), QStringLiteral("/sign-in"));
        QVERIFY(m_app->ask({{QStringLiteral("cmd"), QStringLiteral("releaseDatabase")}}).value(QStringLiteral("ok")).toBool());

        const qint64 handed = stalls(false).value(QStringLiteral("dbRowsHanded")).toInteger();
        const QJsonObject read = m_app->ask({{QStringLiteral("cmd"), QStringLiteral("sql")},
                                             {QStringLiteral("sql"), QStringLiteral("SELECT value FROM app_settings WHERE key = 'test_hold'")}});
        QCOMPARE(read.value(QStringLiteral("rows")).toArray(),
                 (QJsonArray{QJsonObject{{QStringLiteral("value"), QStringLiteral("committed")}}}));
        QVERIFY(stalls(false).value(QStringLiteral("dbRowsHanded")).toInteger() >= handed + 1);

        // The held job is the longest one the database ran; a reset forgets it,
        // and a short read after it is reported alone.
        const qint64 held = stalls(true).value(QStringLiteral("dbLongestJobUs")).toInteger();
        QVERIFY(held > 0);
        QVERIFY(!m_app->ask({{QStringLiteral("cmd"), QStringLiteral("sql")}, {QStringLiteral("sql"), QStringLiteral("SELECT 1")}})
                     .contains(QStringLiteral("error")));
        const qint64 after = stalls(false).value(QStringLiteral("dbLongestJobUs")).toInteger();
        QVERIFY2(after >= 0 && after < held, qPrintable(QStringLiteral("%1 after %2").arg(after).arg(held)));
    }
};

QTEST_GUILESS_MAIN(StallHookTest)
#include "tst_stall_hook.moc"
