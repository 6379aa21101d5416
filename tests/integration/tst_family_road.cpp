// Two devices of one family, as two real programs with their own homes and
// account databases, against one local service: the first signs up and builds
// a library, the second signs in to the same account. Both must end with one
// profile and the same library, and an edit made while the service cannot be
// reached must still get to the other device.
#include "road_driver.h"

#include "service_fixture.h"
#include "test_clips.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// Only catches hangs: every wait ends as soon as the awaited state shows.
constexpr int kHangMs = 90000;
// What one device's edit may take to show on the other: its own tick sends
// it, the other's next ticks pull it.
constexpr int kTicksToArrive = 3;
const QString kEmail = QStringLiteral("family-road@example.org");
const QString kPassword = QStringLiteral("dance2gether");

// One device: a home of its own, the program running in it, its hook.
struct Device
{
    QString name;
    QTemporaryDir home;
    std::unique_ptr<RunningApp> app;

    QString route() { return app ? app->route() : QString(); }
    QJsonObject ask(const QJsonObject &request) { return app ? app->ask(request) : QJsonObject(); }
    // A tap, once the control is on screen, laid out and enabled; false when it never is.
    bool press(const QString &path)
    {
        const QDeadlineTimer deadline(kHangMs);
        while (app && app->isRunning() && !deadline.hasExpired()) {
            if (ask({{QStringLiteral("cmd"), QStringLiteral("press")}, {QStringLiteral("path"), path}})
                    .value(QStringLiteral("ok"))
                    .toBool())
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    bool typeInto(const QString &path, const QString &text)
    {
        return ask({{QStringLiteral("cmd"), QStringLiteral("typeInto")}, {QStringLiteral("path"), path}, {QStringLiteral("text"), text}})
            .value(QStringLiteral("ok"))
            .toBool();
    }
    bool shown(const QString &path) { return app && app->isShown(path); }
    // The first column of every row of a select on the open account database, joined by ",".
    QString sql(const QString &select)
    {
        const QJsonObject answer = ask({{QStringLiteral("cmd"), QStringLiteral("sql")}, {QStringLiteral("sql"), select}});
        if (answer.contains(QStringLiteral("error")) || !answer.contains(QStringLiteral("rows")))
            return QStringLiteral("(no answer: %1)").arg(answer.value(QStringLiteral("error")).toString());
        QStringList out;
        for (const QJsonValue &row : answer.value(QStringLiteral("rows")).toArray()) {
            QStringList cells;
            for (const QJsonValue &cell : row.toObject())
                cells.append(cell.isNull() ? QStringLiteral("NULL") : cell.toVariant().toString());
            out.append(cells.join(QLatin1Char('|')));
        }
        return out.join(QLatin1Char(','));
    }
    qint64 ticks() { return ask({{QStringLiteral("cmd"), QStringLiteral("sync")}}).value(QStringLiteral("ticks")).toInteger(); }
    QJsonObject player() { return ask({{QStringLiteral("cmd"), QStringLiteral("player")}}); }
    bool playerDo(const QJsonObject &request)
    {
        QJsonObject r = request;
        r.insert(QStringLiteral("cmd"), QStringLiteral("playerDo"));
        return ask(r).value(QStringLiteral("ok")).toBool();
    }
};

} // namespace

// Waits for a device to show something, up to kHangMs; stops early when its program is gone.
#define FAMILY_WAIT(device, ...)                                                                               \
    do {                                                                                                       \
        const QDeadlineTimer waitDeadline(kHangMs);                                                            \
        bool waitMet = false;                                                                                  \
        while (!(waitMet = bool(__VA_ARGS__)) && (device).app && (device).app->isRunning()                    \
               && !waitDeadline.hasExpired())                                                                  \
            QTest::qWait(50);                                                                                  \
        QVERIFY2((device).app && (device).app->isRunning(),                                                    \
                 qPrintable((device).name + QStringLiteral(" ended or stopped answering; see ") + m_log));     \
        QVERIFY2(waitMet, qPrintable((device).name + QStringLiteral(": " #__VA_ARGS__ "; route ") + (device).route())); \
    } while (false)

// Waits for a condition on one device while the other's sync engine runs at
// most `ticks` more ticks: the count comes from the engine, not the clock.
#define FAMILY_WITHIN_TICKS(device, limit, ...)                                                                \
    do {                                                                                                       \
        const qint64 tickLimit = (device).ticks() + (limit);                                                   \
        FAMILY_WAIT(device, (__VA_ARGS__) || (device).ticks() > tickLimit);                                    \
        QVERIFY2(bool(__VA_ARGS__), qPrintable((device).name + QStringLiteral(": not within %1 ticks: " #__VA_ARGS__).arg(limit))); \
    } while (false)

class FamilyRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void bothDevicesStartAtSignIn();
    void firstDeviceSignsUpAndFilesAClipWithPoints();
    void secondDeviceSignsInToTheFamilysOneProfile();
    void secondDeviceOpensTheClipWithThePoints();
    void anEditWhileTheServiceIsAwayArrivesLater();

private:
    bool launch(Device &device);
    void shot(Device &device, const QString &name);
    // From the sign-in page's answer through the first-use screens to the library.
    void throughFirstUseToTheLibrary(Device &device);
    void dismissHelpIfShown(Device &device);
    void signIn(Device &device, bool registering);
    void closeAndRestart(Device &device);

    std::unique_ptr<PrivateDisplay> m_display;
    std::unique_ptr<DisplayConnection> m_connection;
    std::unique_ptr<ServiceFixture> m_service;
    QString m_shots;
    QString m_log;
    int m_shotIndex = 0;
    bool m_broken = false;
    Device m_a{QStringLiteral("device A")};
    Device m_b{QStringLiteral("device B")};
};

bool FamilyRoadTest::launch(Device &device)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = device.home.path();
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
    device.app = std::make_unique<RunningApp>(env, home + QStringLiteral("/run/hook"), m_log);
    return device.app->start();
}

void FamilyRoadTest::shot(Device &device, const QString &name)
{
    const QString file = QDir(m_shots).filePath(QStringLiteral("%1-%2-%3.png")
                                                    .arg(++m_shotIndex, 2, 10, QLatin1Char('0'))
                                                    .arg(device.name.right(1).toLower(), name));
    if (!device.app || !device.app->grab(file))
        qWarning("could not save the screenshot %s", qPrintable(file));
}

void FamilyRoadTest::initTestCase()
{
    QVERIFY(m_a.home.isValid() && m_b.home.isValid());
    m_shots = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("family-road-output"));
    QDir(m_shots).removeRecursively();
    QVERIFY(QDir().mkpath(m_shots));
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));
    qInfo("screenshots and the programs' output: %s", qPrintable(m_shots));
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    m_display = std::make_unique<PrivateDisplay>();
    QVERIFY2(m_display->isRunning(), qPrintable(m_display->errorText()));
    m_connection = std::make_unique<DisplayConnection>();
    QVERIFY2(m_connection->isOpen(), "the road needs an X server");
}

void FamilyRoadTest::cleanupTestCase()
{
    m_a.app.reset();
    m_b.app.reset();
}

void FamilyRoadTest::init()
{
    if (m_broken)
        QSKIP("an earlier step of the road failed");
}

void FamilyRoadTest::cleanup()
{
    if (QTest::currentTestFailed()) {
        m_broken = true;
        shot(m_a, QStringLiteral("failed"));
        shot(m_b, QStringLiteral("failed"));
    }
}

// A tap that missed the control (the dialog still settling under it) is
// repeated, as a person would; one it took is waited on until it closed the help.
void FamilyRoadTest::dismissHelpIfShown(Device &device)
{
    const QString button = QStringLiteral("helpModal/helpButton");
    const QDeadlineTimer deadline(kHangMs);
    while (device.shown(button) && device.app->isRunning() && !deadline.hasExpired()) {
        const auto input = [&] {
            return device.ask({{QStringLiteral("cmd"), QStringLiteral("input")}, {QStringLiteral("path"), button}});
        };
        const qint64 before = input().value(QStringLiteral("releases")).toInteger();
        QVERIFY(device.press(button));
        QJsonObject seen;
        FAMILY_WAIT(device, (seen = input()).value(QStringLiteral("releases")).toInteger() != before);
        if (seen.value(QStringLiteral("landed")).toBool())
            FAMILY_WAIT(device, !device.shown(QStringLiteral("helpModal")));
        else
            qInfo("the tap on %s landed on %s; again", qPrintable(button),
                  qPrintable(seen.value(QStringLiteral("releasedOn")).toString()));
    }
    QVERIFY(!device.shown(button));
}

void FamilyRoadTest::signIn(Device &device, bool registering)
{
    FAMILY_WAIT(device, device.shown(QStringLiteral("email")));
    if (!registering) {
        const QString before = device.app->text(QStringLiteral("submit"));
        QVERIFY(device.press(QStringLiteral("switchMode")));
        FAMILY_WAIT(device, device.app->text(QStringLiteral("submit")) != before);
    }
    QVERIFY(device.typeInto(QStringLiteral("email"), kEmail));
    QVERIFY(device.typeInto(QStringLiteral("password"), kPassword));
    FAMILY_WAIT(device, device.app->text(QStringLiteral("email")) == kEmail
                            && device.app->text(QStringLiteral("password")) == kPassword);
    shot(device, registering ? QStringLiteral("sign-up") : QStringLiteral("log-in"));
    QVERIFY(device.press(QStringLiteral("submit")));
    if (registering)
        QVERIFY(answerSignUpNotice(*device.app));
    FAMILY_WAIT(device, device.route() != QLatin1String("/sign-in") && device.route() != QLatin1String("/starting")
                            && !device.route().isEmpty());
}

// Whatever first-use screen shows is answered as a grown-up would, until the
// library shows. Each screen is answered once per look, so a screen still
// closing is not answered twice.
void FamilyRoadTest::throughFirstUseToTheLibrary(Device &device)
{
    const QDeadlineTimer deadline(kHangMs);
    while (device.route() != QLatin1String("/library") && device.app->isRunning() && !deadline.hasExpired()) {
        if (device.shown(QStringLiteral("consentScreen/agree"))) {
            device.press(QStringLiteral("consentScreen/agree"));
            FAMILY_WAIT(device, !device.shown(QStringLiteral("consentScreen/agree")));
        } else if (device.shown(QStringLiteral("ageScreenSheet/years"))) {
            // The list starts at this year; a grown-up picks the oldest one.
            device.press(QStringLiteral("ageScreenSheet/years"));
            device.ask({{QStringLiteral("cmd"), QStringLiteral("keyInto")}, {QStringLiteral("path"), QStringLiteral("ageScreenSheet/years")},
                        {QStringLiteral("key"), QStringLiteral("End")}});
            FAMILY_WAIT(device, device.app->widget(QStringLiteral("ageScreenSheet/confirm")).value(QStringLiteral("enabled")).toBool());
            device.press(QStringLiteral("ageScreenSheet/confirm"));
            FAMILY_WAIT(device, !device.shown(QStringLiteral("ageScreenSheet/years")));
        } else if (device.shown(QStringLiteral("profileSelectorPage/profile-*"))) {
            shot(device, QStringLiteral("profiles"));
            QCOMPARE(device.app->widget(QStringLiteral("profileSelectorPage/profile-*")).value(QStringLiteral("visibleCount")).toInt(), 1);
            device.press(QStringLiteral("profileSelectorPage/profile-*"));
            FAMILY_WAIT(device, device.route() != QLatin1String("/profiles"));
        } else {
            QTest::qWait(50);
        }
        if (QTest::currentTestFailed())
            return;
    }
    FAMILY_WAIT(device, device.route() == QLatin1String("/library"));
    dismissHelpIfShown(device);
}

void FamilyRoadTest::closeAndRestart(Device &device)
{
    QVERIFY(m_connection->sendCloseRequest(device.app->windowId()));
    QVERIFY2(device.app->process().waitForFinished(kHangMs), "the program did not end after its window was closed");
    QCOMPARE(device.app->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(device.app->process().exitCode(), 0);
    QVERIFY(launch(device));
    FAMILY_WAIT(device, !device.route().isEmpty() && device.route() != QLatin1String("/starting"));
}

void FamilyRoadTest::bothDevicesStartAtSignIn()
{
    QVERIFY(launch(m_a));
    QVERIFY(launch(m_b));
    FAMILY_WAIT(m_a, m_a.shown(QStringLiteral("email")));
    FAMILY_WAIT(m_b, m_b.shown(QStringLiteral("email")));
}

void FamilyRoadTest::firstDeviceSignsUpAndFilesAClipWithPoints()
{
    signIn(m_a, true);
    if (QTest::currentTestFailed())
        return;
    throughFirstUseToTheLibrary(m_a);
    if (QTest::currentTestFailed())
        return;
    // A new family has the edit lock on; with no PIN set the lock opens at once.
    const QString lock = QStringLiteral("libraryPage/wideActions/.EditLockToggleButton/.IconWell");
    FAMILY_WAIT(m_a, m_a.shown(lock));
    const QString lockedTip = m_a.app->widget(lock).value(QStringLiteral("toolTip")).toString();
    QVERIFY(m_a.press(lock));
    FAMILY_WAIT(m_a, m_a.app->widget(lock).value(QStringLiteral("toolTip")).toString() != lockedTip);
    // Favorites, then the profile's Unsorted playlist.
    const QString unsorted = QStringLiteral("libraryPage/header-1");
    FAMILY_WAIT(m_a, m_a.shown(unsorted));
    QVERIFY(m_a.press(unsorted));
    FAMILY_WAIT(m_a, QRegularExpression(QStringLiteral("^/library/\\d+$")).match(m_a.route()).hasMatch());
    FAMILY_WAIT(m_a, m_a.shown(QStringLiteral("playlistPage/add")) || m_a.shown(QStringLiteral("helpModal/helpButton")));
    dismissHelpIfShown(m_a);
    m_a.app->answerFileDialogWith({TestClips::quadrants()});
    QVERIFY(m_a.press(QStringLiteral("playlistPage/add")));
    FAMILY_WAIT(m_a, m_a.shown(QStringLiteral("addMenu/file")));
    QVERIFY(m_a.press(QStringLiteral("addMenu/file")));
    FAMILY_WAIT(m_a, m_a.shown(QStringLiteral("playlistPage/video-*")));
    const QString row = QStringLiteral("playlistPage/")
        + m_a.app->widget(QStringLiteral("playlistPage/video-*")).value(QStringLiteral("name")).toString();
    shot(m_a, QStringLiteral("playlist"));

    QVERIFY(m_a.press(row + QStringLiteral("/title")));
    FAMILY_WAIT(m_a, m_a.route().startsWith(QLatin1String("/player/")));
    FAMILY_WAIT(m_a, m_a.player().value(QStringLiteral("duration")).toInteger() > 0 || m_a.shown(QStringLiteral("helpModal/helpButton")));
    dismissHelpIfShown(m_a);
    FAMILY_WAIT(m_a, m_a.player().value(QStringLiteral("duration")).toInteger() > 0);
    // The points at frames of the 25 fps clip, so that a paused seek lands on them.
    QVERIFY(m_a.playerDo({{QStringLiteral("op"), QStringLiteral("pause")}}));
    for (const auto &[at, mark] : {std::pair{1800, "markA"}, {3720, "markB"}}) {
        QVERIFY(m_a.playerDo({{QStringLiteral("op"), QStringLiteral("seek")}, {QStringLiteral("ms"), at}}));
        FAMILY_WAIT(m_a, m_a.player().value(QStringLiteral("position")).toInteger() == at);
        QVERIFY(m_a.playerDo({{QStringLiteral("op"), QLatin1String(mark)}}));
    }
    FAMILY_WAIT(m_a, m_a.player().value(QStringLiteral("a")).toInteger() == 1800
                         && m_a.player().value(QStringLiteral("b")).toInteger() == 3720);
    shot(m_a, QStringLiteral("player-points"));
    // The family's service has the clip, its file and the points.
    FAMILY_WAIT(m_a, m_a.sql(QStringLiteral("SELECT sync_state FROM videos")) == QLatin1String("synced"));
    FAMILY_WAIT(m_a, m_a.sql(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) == QLatin1String("0"));
    QCOMPARE(m_a.sql(QStringLiteral("SELECT COUNT(*) FROM profiles")), QStringLiteral("1"));
}

void FamilyRoadTest::secondDeviceSignsInToTheFamilysOneProfile()
{
    signIn(m_b, false);
    if (QTest::currentTestFailed())
        return;
    throughFirstUseToTheLibrary(m_b);
    if (QTest::currentTestFailed())
        return;
    // The library of B's one profile lists A's clip.
    FAMILY_WITHIN_TICKS(m_b, kTicksToArrive,
                        m_b.sql(QStringLiteral("SELECT COUNT(*) FROM playlist_videos")) == QLatin1String("1"));
    const QString unsorted = QStringLiteral("libraryPage/header-1");
    FAMILY_WAIT(m_b, m_b.shown(unsorted));
    QVERIFY(m_b.press(unsorted));
    FAMILY_WAIT(m_b, QRegularExpression(QStringLiteral("^/library/\\d+$")).match(m_b.route()).hasMatch());
    FAMILY_WAIT(m_b, m_b.shown(QStringLiteral("playlistPage/video-*")) || m_b.shown(QStringLiteral("helpModal/helpButton")));
    dismissHelpIfShown(m_b);
    FAMILY_WAIT(m_b, m_b.shown(QStringLiteral("playlistPage/video-*")));
    shot(m_b, QStringLiteral("playlist"));

    // One profile on each device, the same one, with one Unsorted playlist.
    const QString profiles = QStringLiteral("SELECT name, cloud_profile_id FROM profiles");
    const QString unsortedLists = QStringLiteral("SELECT COUNT(*) FROM playlists WHERE is_uncategorized = 1");
    FAMILY_WITHIN_TICKS(m_a, kTicksToArrive, m_a.sql(profiles) == m_b.sql(profiles));
    QCOMPARE(m_b.sql(QStringLiteral("SELECT COUNT(*) FROM profiles")), QStringLiteral("1"));
    QCOMPARE(m_a.sql(unsortedLists), QStringLiteral("1"));
    QCOMPARE(m_b.sql(unsortedLists), QStringLiteral("1"));
}

void FamilyRoadTest::secondDeviceOpensTheClipWithThePoints()
{
    if (m_b.shown(QStringLiteral("consentScreen/agree"))) {
        QVERIFY(m_b.press(QStringLiteral("consentScreen/agree")));
        FAMILY_WAIT(m_b, !m_b.shown(QStringLiteral("consentScreen/agree")));
    }
    // B's copy comes down by itself, the very bytes A added.
    QFile clip(TestClips::quadrants());
    QVERIFY(clip.open(QIODevice::ReadOnly));
    const QByteArray bytes = clip.readAll();
    const auto copy = [this] {
        QFile file(m_b.sql(QStringLiteral("SELECT file_path FROM videos WHERE file_path IS NOT NULL")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    FAMILY_WAIT(m_b, copy().size() == bytes.size());
    QVERIFY(copy() == bytes);
    const QString points = QStringLiteral("SELECT ab_start_ms || '-' || ab_end_ms FROM video_states");
    QCOMPARE(m_b.sql(points), QStringLiteral("1800-3720"));
    const QString row = QStringLiteral("playlistPage/")
        + m_b.app->widget(QStringLiteral("playlistPage/video-*")).value(QStringLiteral("name")).toString();
    QVERIFY(m_b.press(row + QStringLiteral("/title")));
    FAMILY_WAIT(m_b, m_b.route().startsWith(QLatin1String("/player/")));
    FAMILY_WAIT(m_b, m_b.player().value(QStringLiteral("b")).toInteger() > 0 || m_b.shown(QStringLiteral("helpModal/helpButton")));
    dismissHelpIfShown(m_b);
    FAMILY_WAIT(m_b, m_b.player().value(QStringLiteral("b")).toInteger() > 0 || m_b.sql(points) != QLatin1String("1800-3720"));
    QCOMPARE(m_b.sql(points), QStringLiteral("1800-3720"));
    QCOMPARE(m_b.player().value(QStringLiteral("a")).toInteger(), 1800);
    QCOMPARE(m_b.player().value(QStringLiteral("b")).toInteger(), 3720);
    shot(m_b, QStringLiteral("player-points"));
}

void FamilyRoadTest::anEditWhileTheServiceIsAwayArrivesLater()
{
    // The service answers no change and no look while A moves B.
    for (const char *path : {"/api/sync/changes", "/api/sync/version", "/api/sync/snapshot"})
        m_service->injectFault(QString::fromLatin1(path), {{QStringLiteral("status"), 503}});
    QVERIFY(m_a.playerDo({{QStringLiteral("op"), QStringLiteral("seek")}, {QStringLiteral("ms"), 3000}}));
    FAMILY_WAIT(m_a, m_a.player().value(QStringLiteral("position")).toInteger() == 3000);
    QVERIFY(m_a.playerDo({{QStringLiteral("op"), QStringLiteral("markB")}}));
    FAMILY_WAIT(m_a, m_a.player().value(QStringLiteral("b")).toInteger() == 3000);
    // The send was tried and failed: the edit waits on A.
    FAMILY_WAIT(m_a, m_a.sql(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) != QLatin1String("0"));
    const auto refused = [this] {
        for (const QJsonValue &v : m_service->requestLog()) {
            const QJsonObject e = v.toObject();
            if (e.value(QStringLiteral("path")).toString() == QLatin1String("/api/sync/changes") && e.value(QStringLiteral("status")).toInt() == 503)
                return true;
        }
        return false;
    };
    FAMILY_WAIT(m_a, refused());
    closeAndRestart(m_a);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_service->post(QStringLiteral("/api/test/faults/clear")).status, 200);

    // A's first ticks send it; B's next ticks take it, and the player shows it.
    FAMILY_WITHIN_TICKS(m_a, kTicksToArrive, m_a.sql(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) == QLatin1String("0"));
    FAMILY_WITHIN_TICKS(m_b, kTicksToArrive,
                        m_b.sql(QStringLiteral("SELECT ab_start_ms || '-' || ab_end_ms FROM video_states")) == QLatin1String("1800-3000"));
    QCOMPARE(m_a.sql(QStringLiteral("SELECT ab_start_ms || '-' || ab_end_ms FROM video_states")), QStringLiteral("1800-3000"));
    shot(m_b, QStringLiteral("after-offline-edit"));
}

QTEST_GUILESS_MAIN(FamilyRoadTest)
#include "tst_family_road.moc"
