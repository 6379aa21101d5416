// Two devices of one family, as two real programs with their own homes and
// account databases, against one local service: the first, which already held
// a clip from before accounts, signs up and builds a library; the second, in
// French, signs in to the same account. Both must end with one profile and the
// same library, an edit made while the service cannot be reached must still get
// to the other device, where the open player shows it, and renames and
// deletions follow.
#include "road_driver.h"

#include "service_fixture.h"
#include "test_clips.h"

#include "features/library/model/content_hash.h"
#include "l10n/app_localizations.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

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
// The clip device A held before accounts existed, and what it had set for it.
const QString kEarlyTitle = QStringLiteral("Before accounts");
constexpr int kEarlyA = 1200, kEarlyB = 4000, kEarlyBpm = 96;

// Statements on a database file while no program has it open.
bool writeDatabase(const QString &file, const QString &sql)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    char *error = nullptr;
    if (ok)
        ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (error)
        qWarning("%s", error);
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

// One device: a home of its own, the program running in it, its hook.
struct Device
{
    QString name;
    QString language;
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
    void firstDeviceHeldAClipBeforeAccounts();
    void firstDeviceSignsUpAndFilesAClipWithPoints();
    void secondDeviceSignsInToTheFamilysOneProfile();
    void secondDeviceOpensTheClipsWithTheirPoints();
    void anEditWhileTheServiceIsAwayArrivesLater();
    void aRenameAndAPlaylistDeleteFollow();
    void anEditOnTheSecondDeviceReachesTheFirstsOpenPlayer();

private:
    bool launch(Device &device);
    bool close(Device &device);
    void shot(Device &device, const QString &name);
    // From the sign-in page's answer through the first-use screens to the library.
    void throughFirstUseToTheLibrary(Device &device);
    void dismissHelpIfShown(Device &device);
    void signIn(Device &device, bool registering);
    void closeAndRestart(Device &device);
    void saveProfileFromLibrary(Device &device, const QString &name);

    std::unique_ptr<PrivateDisplay> m_display;
    std::unique_ptr<DisplayConnection> m_connection;
    std::unique_ptr<ServiceFixture> m_service;
    QString m_shots;
    QString m_log;
    int m_shotIndex = 0;
    bool m_broken = false;
    Device m_a{QStringLiteral("device A"), QStringLiteral("en")};
    Device m_b{QStringLiteral("device B"), QStringLiteral("fr")};
    QString m_clipHash; // the clip A adds after its sign-up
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
    env.insert(QStringLiteral("LANG"), device.language == QLatin1String("fr") ? QStringLiteral("fr_FR.UTF-8")
                                                                               : QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), device.language);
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
    // Both programs share the screen: each is shown as it paints its own window.
    if (!device.app
        || !device.ask({{QStringLiteral("cmd"), QStringLiteral("grabWindow")}, {QStringLiteral("file"), file}})
                .value(QStringLiteral("ok"))
                .toBool())
        qWarning("could not save the screenshot %s", qPrintable(file));
}

void FamilyRoadTest::initTestCase()
{
    QVERIFY(m_a.home.isValid() && m_b.home.isValid());
    m_shots = roadOutputFolder(QStringLiteral("family-road"));
    QVERIFY(!m_shots.isEmpty());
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

// A tap it took is waited on until it closed the help; one that landed on another
// widget fails the road.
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
        QVERIFY2(clickTaken(seen),
                 qPrintable(QStringLiteral("the tap on %1 landed on %2 (pressed on %3)")
                                .arg(button, seen.value(QStringLiteral("releasedOn")).toString(),
                                     seen.value(QStringLiteral("pressedOn")).toString())));
        FAMILY_WAIT(device, !device.shown(QStringLiteral("helpModal")));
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
            // A choice made before the first-use screens showed leads on after them.
            FAMILY_WAIT(device, device.route() != QLatin1String("/profiles") || device.shown(QStringLiteral("consentScreen/agree"))
                                    || device.shown(QStringLiteral("ageScreenSheet/years")));
        } else {
            QTest::qWait(50);
        }
        if (QTest::currentTestFailed())
            return;
    }
    FAMILY_WAIT(device, device.route() == QLatin1String("/library"));
    dismissHelpIfShown(device);
}

bool FamilyRoadTest::close(Device &device)
{
    return m_connection->sendCloseRequest(device.app->windowId()) && device.app->process().waitForFinished(kHangMs)
        && device.app->process().exitStatus() == QProcess::NormalExit && device.app->process().exitCode() == 0;
}

// The device's one profile saved from the library's profile switch, under a
// new name, or as it is when the name is empty.
void FamilyRoadTest::saveProfileFromLibrary(Device &device, const QString &name)
{
    QVERIFY(device.press(QStringLiteral("libraryPage/wideActions/profileSwitch")));
    const QString edit = QStringLiteral("profileSwitchDialog/edit-") + device.sql(QStringLiteral("SELECT id FROM profiles"));
    FAMILY_WAIT(device, device.shown(edit));
    QVERIFY(device.press(edit));
    const QString field = QStringLiteral("addProfileDialog/profileName");
    FAMILY_WAIT(device, device.shown(field));
    // A seeded name reads in the device's own language.
    if (device.sql(QStringLiteral("SELECT name FROM profiles")) == QStringLiteral("じぶん"))
        QCOMPARE(device.app->text(field), lookupAppLocalizations(AppLocaleTag::parse(device.language))->gx27());
    if (!name.isEmpty()) {
        QVERIFY(device.ask({{QStringLiteral("cmd"), QStringLiteral("keyInto")}, {QStringLiteral("path"), field},
                            {QStringLiteral("key"), QStringLiteral("Ctrl+A")}})
                    .value(QStringLiteral("ok"))
                    .toBool());
        QVERIFY(device.typeInto(field, name));
        FAMILY_WAIT(device, device.app->text(field) == name);
    }
    shot(device, QStringLiteral("profile-edit"));
    QVERIFY(device.press(QStringLiteral("addProfileDialog/profileSave")));
    FAMILY_WAIT(device, !device.shown(QStringLiteral("addProfileDialog")));
    if (device.shown(QStringLiteral("profileSwitchDialog"))) {
        device.ask({{QStringLiteral("cmd"), QStringLiteral("keyInto")}, {QStringLiteral("path"), QStringLiteral("profileSwitchDialog")},
                    {QStringLiteral("key"), QStringLiteral("Escape")}});
        FAMILY_WAIT(device, !device.shown(QStringLiteral("profileSwitchDialog")));
    }
}

void FamilyRoadTest::closeAndRestart(Device &device)
{
    QVERIFY2(close(device), "the program did not end cleanly after its window was closed");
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

// A's installation was used before accounts: its unmarked database, which the
// device account took over, holds a clip with points, mirror and metronome,
// filed in its own profile's Unsorted playlist.
void FamilyRoadTest::firstDeviceHeldAClipBeforeAccounts()
{
    QVERIFY(close(m_a));
    QString database;
    for (QDirIterator it(m_a.home.path(), QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();)
        if (it.next(); it.fileName() == QLatin1String("palvo.sqlite"))
            database = it.filePath();
    QVERIFY2(!database.isEmpty(), "device A made no database");
    const QString media = QFileInfo(database).dir().filePath(QStringLiteral("media"));
    QVERIFY(QDir().mkpath(media));
    const QString clip = QDir(media).filePath(QStringLiteral("before-accounts.mp4"));
    QVERIFY(QFile::copy(TestClips::practice6s(), clip));
    const QuickContentHash hash = quickContentHash(clip);
    QVERIFY(hash.ok());
    QVERIFY(writeDatabase(database, QStringLiteral(
        "INSERT INTO videos (title, kind, file_path, content_hash, duration_ms) VALUES ('%1', 'local', '%2', '%3', 6000);"
        "INSERT INTO video_states (video_id, mirrored, ab_start_ms, ab_end_ms, metronome_enabled, metronome_bpm) "
        "VALUES (last_insert_rowid(), 1, %4, %5, 1, %6);"
        "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) SELECT p.id, v.id, 0 FROM playlists p, videos v "
        "WHERE p.is_uncategorized = 1 AND v.title = '%1'")
                                          .arg(kEarlyTitle, clip, hash.value())
                                          .arg(kEarlyA)
                                          .arg(kEarlyB)
                                          .arg(kEarlyBpm)));
    QVERIFY(launch(m_a));
    FAMILY_WAIT(m_a, m_a.shown(QStringLiteral("email")));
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
    const QuickContentHash hash = quickContentHash(TestClips::quadrants());
    QVERIFY(hash.ok());
    m_clipHash = hash.value();
    const QString clipId = QStringLiteral("SELECT id FROM videos WHERE content_hash = '%1'").arg(m_clipHash);
    m_a.app->answerFileDialogWith({TestClips::quadrants()});
    QVERIFY(m_a.press(QStringLiteral("playlistPage/add")));
    FAMILY_WAIT(m_a, m_a.shown(QStringLiteral("addMenu/file")));
    QVERIFY(m_a.press(QStringLiteral("addMenu/file")));
    FAMILY_WAIT(m_a, !m_a.sql(clipId).isEmpty() && m_a.shown(QStringLiteral("playlistPage/video-") + m_a.sql(clipId)));
    const QString row = QStringLiteral("playlistPage/video-") + m_a.sql(clipId);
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
    FAMILY_WAIT(m_a, m_a.sql(QStringLiteral("SELECT sync_state FROM videos")) == QLatin1String("synced,synced"));
    FAMILY_WAIT(m_a, m_a.sql(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) == QLatin1String("0"));
    QCOMPARE(m_a.sql(QStringLiteral("SELECT COUNT(*) FROM profiles")), QStringLiteral("1"));
}

// B signs in while the family's snapshot cannot be had, so it starts on its
// own new profile and saves it once from the profile page. Neither that edit
// nor the first push makes the profile the family's second one: once the
// snapshot comes, B has the family's one profile.
void FamilyRoadTest::secondDeviceSignsInToTheFamilysOneProfile()
{
    m_service->injectFault(QStringLiteral("/api/sync/snapshot"), {{QStringLiteral("status"), 503}, {QStringLiteral("count"), 0}});
    signIn(m_b, false);
    if (QTest::currentTestFailed())
        return;
    throughFirstUseToTheLibrary(m_b);
    if (QTest::currentTestFailed())
        return;
    const QString lock = QStringLiteral("libraryPage/wideActions/.EditLockToggleButton/.IconWell");
    FAMILY_WAIT(m_b, m_b.shown(lock));
    const QString lockedTip = m_b.app->widget(lock).value(QStringLiteral("toolTip")).toString();
    QVERIFY(m_b.press(lock));
    FAMILY_WAIT(m_b, m_b.app->widget(lock).value(QStringLiteral("toolTip")).toString() != lockedTip);
    saveProfileFromLibrary(m_b, QString());
    if (QTest::currentTestFailed())
        return;
    // Saved as shown in French, the name stays the seeded one that every device shows in its own language.
    QCOMPARE(m_b.sql(QStringLiteral("SELECT name FROM profiles")), QStringLiteral("じぶん"));
    QCOMPARE(m_b.sql(QStringLiteral("SELECT COUNT(*) FROM profiles WHERE cloud_profile_id IS NOT NULL")), QStringLiteral("0"));
    QCOMPARE(m_b.sql(QStringLiteral("SELECT COUNT(*) FROM playlists WHERE cloud_playlist_id IS NOT NULL")), QStringLiteral("0"));
    QCOMPARE(m_service->post(QStringLiteral("/api/test/faults/clear")).status, 200);
    FAMILY_WITHIN_TICKS(m_b, kTicksToArrive,
                        m_b.sql(QStringLiteral("SELECT COUNT(*) FROM profiles WHERE cloud_profile_id IS NOT NULL")) == QLatin1String("1"));
    // The library of B's one profile lists A's clips.
    FAMILY_WITHIN_TICKS(m_b, kTicksToArrive,
                        m_b.sql(QStringLiteral("SELECT COUNT(*) FROM playlist_videos")) == QLatin1String("2"));
    // The family's consent, now that it is known, is asked for on this device
    // too, and may come while the library is tapped; the pull may also rebuild
    // the library between a press and its release. Tap until the playlist opens.
    const QString unsorted = QStringLiteral("libraryPage/header-1");
    const QString agree = QStringLiteral("consentScreen/agree");
    FAMILY_WAIT(m_b, m_b.shown(unsorted) || m_b.shown(agree));
    QVERIFY(m_b.app->clickUntil(unsorted, [&] {
        if (m_b.shown(agree))
            m_b.press(agree);
        return QRegularExpression(QStringLiteral("^/library/\\d+$")).match(m_b.route()).hasMatch();
    }, kHangMs));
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

// B's copies come down by themselves, the very bytes A had. The clip from
// before accounts opens with what A had set for it then; the next in the
// queue, A's new clip, with the points A set after signing up.
void FamilyRoadTest::secondDeviceOpensTheClipsWithTheirPoints()
{
    if (m_b.shown(QStringLiteral("consentScreen/agree"))) {
        QVERIFY(m_b.press(QStringLiteral("consentScreen/agree")));
        FAMILY_WAIT(m_b, !m_b.shown(QStringLiteral("consentScreen/agree")));
    }
    const QString early = QStringLiteral("(SELECT id FROM videos WHERE title = '%1')").arg(kEarlyTitle);
    const QString clip = QStringLiteral("(SELECT id FROM videos WHERE content_hash = '%1')").arg(m_clipHash);
    for (const auto &[video, original] : {std::pair{early, TestClips::practice6s()}, {clip, TestClips::quadrants()}}) {
        QFile file(original);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto copy = [&] {
            QFile file(m_b.sql(QStringLiteral("SELECT file_path FROM videos WHERE id = ") + video));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        FAMILY_WAIT(m_b, copy().size() == bytes.size());
        QVERIFY(copy() == bytes);
    }
    const QString state = QStringLiteral("SELECT ab_start_ms || '-' || ab_end_ms || ' mirrored ' || mirrored || ' metronome ' "
                                         "|| metronome_enabled || ' ' || metronome_bpm FROM video_states WHERE video_id = ");
    QCOMPARE(m_b.sql(state + early), QStringLiteral("%1-%2 mirrored 1 metronome 1 %3").arg(kEarlyA).arg(kEarlyB).arg(kEarlyBpm));
    QCOMPARE(m_b.sql(state + clip), QStringLiteral("1800-3720 mirrored 0 metronome 0 120"));

    const QString row = QStringLiteral("playlistPage/video-") + m_b.sql(QStringLiteral("SELECT ") + early);
    QVERIFY(m_b.press(row + QStringLiteral("/title")));
    FAMILY_WAIT(m_b, m_b.route().startsWith(QLatin1String("/player/")));
    FAMILY_WAIT(m_b, m_b.player().value(QStringLiteral("b")).toInteger() > 0 || m_b.shown(QStringLiteral("helpModal/helpButton")));
    dismissHelpIfShown(m_b);
    FAMILY_WAIT(m_b, m_b.player().value(QStringLiteral("b")).toInteger() > 0);
    QJsonObject shown = m_b.player();
    QCOMPARE(shown.value(QStringLiteral("a")).toInteger(), kEarlyA);
    QCOMPARE(shown.value(QStringLiteral("b")).toInteger(), kEarlyB);
    QVERIFY(shown.value(QStringLiteral("mirrored")).toBool());
    QVERIFY(shown.value(QStringLiteral("metronomeEnabled")).toBool());
    QCOMPARE(shown.value(QStringLiteral("metronomeBpm")).toInt(), kEarlyBpm);
    shot(m_b, QStringLiteral("player-before-accounts"));

    const qint64 clipId = m_b.sql(QStringLiteral("SELECT ") + clip).toLongLong();
    QVERIFY(m_b.playerDo({{QStringLiteral("op"), QStringLiteral("next")}}));
    FAMILY_WAIT(m_b, m_b.player().value(QStringLiteral("videoId")).toInteger() == clipId
                         && m_b.player().value(QStringLiteral("b")).toInteger() > 0);
    shown = m_b.player();
    QCOMPARE(shown.value(QStringLiteral("a")).toInteger(), 1800);
    QCOMPARE(shown.value(QStringLiteral("b")).toInteger(), 3720);
    QVERIFY(!shown.value(QStringLiteral("mirrored")).toBool());
    shot(m_b, QStringLiteral("player-points"));
}

void FamilyRoadTest::anEditWhileTheServiceIsAwayArrivesLater()
{
    // The service answers no change and no look while A moves B.
    for (const char *path : {"/api/sync/changes", "/api/sync/version", "/api/sync/snapshot"})
        m_service->injectFault(QString::fromLatin1(path), {{QStringLiteral("status"), 503}, {QStringLiteral("count"), 0}});
    QVERIFY(m_a.playerDo({{QStringLiteral("op"), QStringLiteral("seek")}, {QStringLiteral("ms"), 3000}}));
    FAMILY_WAIT(m_a, m_a.player().value(QStringLiteral("position")).toInteger() == 3000);
    QVERIFY(m_a.playerDo({{QStringLiteral("op"), QStringLiteral("markB")}}));
    FAMILY_WAIT(m_a, m_a.player().value(QStringLiteral("b")).toInteger() == 3000);
    QVERIFY(m_a.playerDo({{QStringLiteral("op"), QStringLiteral("mirror")}}));
    FAMILY_WAIT(m_a, m_a.player().value(QStringLiteral("mirrored")).toBool());
    // The sends were tried and failed: the edits wait on A.
    FAMILY_WAIT(m_a, m_a.sql(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) == QLatin1String("2"));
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

    // A's first ticks send them; B's next ticks take them, and B's open player
    // shows them as it plays on.
    const QString state = QStringLiteral("SELECT ab_start_ms || '-' || ab_end_ms || ' mirrored ' || mirrored "
                                         "FROM video_states WHERE video_id = (SELECT id FROM videos WHERE content_hash = '%1')")
                              .arg(m_clipHash);
    FAMILY_WITHIN_TICKS(m_a, kTicksToArrive, m_a.sql(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) == QLatin1String("0"));
    FAMILY_WITHIN_TICKS(m_b, kTicksToArrive, m_b.sql(state) == QLatin1String("1800-3000 mirrored 1"));
    QCOMPARE(m_a.sql(state), QStringLiteral("1800-3000 mirrored 1"));
    FAMILY_WAIT(m_b, m_b.player().value(QStringLiteral("b")).toInteger() == 3000);
    QCOMPARE(m_b.player().value(QStringLiteral("a")).toInteger(), 1800);
    QVERIFY(m_b.player().value(QStringLiteral("mirrored")).toBool());
    QVERIFY(m_b.route().startsWith(QLatin1String("/player/")));
    shot(m_b, QStringLiteral("player-after-offline-edit"));
}

// A new playlist on A reaches B; so do a rename of A's clip, the playlist's
// deletion and the profile's new name.
void FamilyRoadTest::aRenameAndAPlaylistDeleteFollow()
{
    // A's restart began on the profile page.
    if (m_a.route() == QLatin1String("/profiles"))
        throughFirstUseToTheLibrary(m_a);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_a.ask({{QStringLiteral("cmd"), QStringLiteral("go")}, {QStringLiteral("location"), QStringLiteral("/library")}})
                .value(QStringLiteral("ok"))
                .toBool());
    FAMILY_WAIT(m_a, m_a.route() == QLatin1String("/library"));
    dismissHelpIfShown(m_a);
    const QString warmUp = QStringLiteral("SELECT id FROM playlists WHERE name = 'Warm-up'");
    QVERIFY(m_a.press(QStringLiteral("libraryPage/newPlaylist")));
    const QString field = QStringLiteral(".PlaylistCreateDialog/.QLineEdit");
    FAMILY_WAIT(m_a, m_a.shown(field));
    QVERIFY(m_a.typeInto(field, QStringLiteral("Warm-up")));
    FAMILY_WAIT(m_a, m_a.app->text(field) == QLatin1String("Warm-up"));
    QVERIFY(m_a.ask({{QStringLiteral("cmd"), QStringLiteral("keyInto")}, {QStringLiteral("path"), field}, {QStringLiteral("key"), QStringLiteral("Return")}})
                .value(QStringLiteral("ok"))
                .toBool());
    FAMILY_WAIT(m_a, !m_a.sql(warmUp).isEmpty() && !m_a.shown(field));
    FAMILY_WITHIN_TICKS(m_b, kTicksToArrive, !m_b.sql(warmUp).isEmpty());

    // The rename, from A's Unsorted playlist.
    const QString clip = QStringLiteral("SELECT id FROM videos WHERE content_hash = '%1'").arg(m_clipHash);
    const QString title = QStringLiteral("SELECT title FROM videos WHERE content_hash = '%1'").arg(m_clipHash);
    const QString unsorted = QStringLiteral("libraryPage/header-1");
    FAMILY_WAIT(m_a, m_a.shown(unsorted));
    QVERIFY(m_a.press(unsorted));
    const QString row = QStringLiteral("playlistPage/video-") + m_a.sql(clip);
    FAMILY_WAIT(m_a, m_a.shown(row + QStringLiteral("/rename")));
    QVERIFY(m_a.press(row + QStringLiteral("/rename")));
    FAMILY_WAIT(m_a, m_a.shown(QStringLiteral("renameDialog/field")));
    QVERIFY(m_a.ask({{QStringLiteral("cmd"), QStringLiteral("keyInto")}, {QStringLiteral("path"), QStringLiteral("renameDialog/field")},
                     {QStringLiteral("key"), QStringLiteral("Ctrl+A")}})
                .value(QStringLiteral("ok"))
                .toBool());
    QVERIFY(m_a.typeInto(QStringLiteral("renameDialog/field"), QStringLiteral("Quarters, slow")));
    FAMILY_WAIT(m_a, m_a.app->text(QStringLiteral("renameDialog/field")) == QLatin1String("Quarters, slow"));
    QVERIFY(m_a.press(QStringLiteral("renameDialog/ok")));
    FAMILY_WAIT(m_a, m_a.sql(title) == QLatin1String("Quarters, slow"));
    FAMILY_WITHIN_TICKS(m_b, kTicksToArrive, m_b.sql(title) == QLatin1String("Quarters, slow"));

    // The playlist's deletion, from A's library.
    QVERIFY(m_a.ask({{QStringLiteral("cmd"), QStringLiteral("go")}, {QStringLiteral("location"), QStringLiteral("/library")}})
                .value(QStringLiteral("ok"))
                .toBool());
    const QString remove = QStringLiteral("libraryPage/pl-%1/delete").arg(m_a.sql(warmUp));
    FAMILY_WAIT(m_a, m_a.route() == QLatin1String("/library") && m_a.shown(remove));
    shot(m_a, QStringLiteral("library-warm-up"));
    QVERIFY(m_a.press(remove));
    FAMILY_WAIT(m_a, m_a.shown(QStringLiteral("deleteConfirm/confirm")));
    QVERIFY(m_a.press(QStringLiteral("deleteConfirm/confirm")));
    FAMILY_WAIT(m_a, m_a.sql(warmUp).isEmpty());
    FAMILY_WITHIN_TICKS(m_b, kTicksToArrive, m_b.sql(warmUp).isEmpty());
    QCOMPARE(m_b.sql(QStringLiteral("SELECT COUNT(*) FROM playlists")), QStringLiteral("1"));
    shot(m_b, QStringLiteral("player-after-rename"));

    // The profile renamed from A's library.
    saveProfileFromLibrary(m_a, QStringLiteral("Mia"));
    if (QTest::currentTestFailed())
        return;
    FAMILY_WITHIN_TICKS(m_b, kTicksToArrive, m_b.sql(QStringLiteral("SELECT name FROM profiles")) == QLatin1String("Mia"));
}

// The other way round: with the clip open on both, B moves point A, and A's
// open player shows it.
void FamilyRoadTest::anEditOnTheSecondDeviceReachesTheFirstsOpenPlayer()
{
    const QString clip = m_a.sql(QStringLiteral("SELECT id FROM videos WHERE content_hash = '%1'").arg(m_clipHash));
    QVERIFY(m_a.press(QStringLiteral("libraryPage/header-1")));
    const QString row = QStringLiteral("playlistPage/video-") + clip;
    FAMILY_WAIT(m_a, m_a.shown(row + QStringLiteral("/title")));
    QVERIFY(m_a.press(row + QStringLiteral("/title")));
    FAMILY_WAIT(m_a, m_a.player().value(QStringLiteral("videoId")).toInteger() == clip.toLongLong()
                         && m_a.player().value(QStringLiteral("b")).toInteger() == 3000);
    QCOMPARE(m_a.player().value(QStringLiteral("a")).toInteger(), 1800);

    QVERIFY(m_b.playerDo({{QStringLiteral("op"), QStringLiteral("pause")}}));
    QVERIFY(m_b.playerDo({{QStringLiteral("op"), QStringLiteral("seek")}, {QStringLiteral("ms"), 600}}));
    FAMILY_WAIT(m_b, m_b.player().value(QStringLiteral("position")).toInteger() == 600);
    QVERIFY(m_b.playerDo({{QStringLiteral("op"), QStringLiteral("markA")}}));
    FAMILY_WAIT(m_b, m_b.player().value(QStringLiteral("a")).toInteger() == 600);
    FAMILY_WITHIN_TICKS(m_a, kTicksToArrive, m_a.player().value(QStringLiteral("a")).toInteger() == 600);
    QCOMPARE(m_a.player().value(QStringLiteral("b")).toInteger(), 3000);
    QVERIFY(m_a.player().value(QStringLiteral("mirrored")).toBool());
    shot(m_a, QStringLiteral("player-after-edit-on-b"));
}

QTEST_GUILESS_MAIN(FamilyRoadTest)
#include "tst_family_road.moc"
