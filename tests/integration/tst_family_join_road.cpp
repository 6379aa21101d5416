// Three devices of one family as three real programs, each with its own home
// and account database, against one local service. While device C joins
// (the service holds its snapshot's answer, then its first push), device A
// renames a video, renames and reorders a playlist, sets A-B points, writes a
// note and changes its profile's avatar; after the join every device and the
// service show A's edits. Then a fourth home joins the same way, but is killed
// between its pull and its push and started again.
#include "road_driver.h"

#include "service_fixture.h"
#include "service_races.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {
// Only catches hangs: every wait ends as soon as the awaited state shows.
constexpr int kHangMs = 90000;
// What an edit may take to show on another device once the service has it:
// that device's next ticks pull it.
constexpr int kTicksToArrive = 3;
const QString kEmail = QStringLiteral("join-road@example.org");
const QString kPassword = QStringLiteral("three at once");
// The family's library before any device signs in, stamped long ago.
const QString kLongAgo = QStringLiteral("2026-01-01T08:00:00.000Z");
const QStringList kTitles{QStringLiteral("Basic step"), QStringLiteral("Turn"), QStringLiteral("Spin")};

// One device: a home of its own, the program running in it, its hook.
struct Device
{
    QString name;
    QTemporaryDir home;
    std::unique_ptr<RunningApp> app;
    QString deviceUid;

    bool running() const { return app && app->isRunning(); }
    QJsonObject ask(const QJsonObject &request) { return app ? app->ask(request) : QJsonObject(); }
    // Every row of a select on the open account database: cells by "|", rows by ",".
    QString sql(const QString &select)
    {
        const QJsonObject answer = ask({{"cmd", "sql"}, {"sql", select}});
        if (!answer.contains("rows"))
            return QStringLiteral("(no answer: %1)").arg(answer.value("error").toString());
        QStringList out;
        for (const QJsonValue &row : answer.value("rows").toArray()) {
            QStringList cells;
            for (const QJsonValue &cell : row.toObject())
                cells.append(cell.isNull() ? QStringLiteral("NULL") : cell.toVariant().toString());
            out.append(cells.join('|'));
        }
        return out.join(',');
    }
    qint64 ticks() { return ask({{"cmd", "sync"}}).value("ticks").toInteger(); }
    bool edit(QJsonObject request)
    {
        request.insert("cmd", "edit");
        const QJsonObject answer = ask(request);
        if (!answer.value("ok").toBool())
            qWarning("%s: edit %s: %s", qPrintable(name), qPrintable(QJsonDocument(request).toJson(QJsonDocument::Compact)),
                     qPrintable(answer.value("error").toString()));
        return answer.value("ok").toBool();
    }
};

// What A's edits leave, each as a select and the answer every device must give.
struct Shown
{
    QString what;
    QString select;                                     // on a device
    std::function<QString(const QJsonObject &)> onService; // from the service's snapshot
    QString value;
};

QJsonObject entryOf(const QJsonObject &snap, const char *array, const char *key, const QString &id)
{
    for (const QJsonValue &v : snap.value(array).toArray())
        if (v.toObject().value(key).toString() == id)
            return v.toObject();
    return {};
}

} // namespace

// Waits for a device to show something, up to kHangMs; stops early when its program is gone.
#define JOIN_WAIT(device, ...)                                                                                     \
    do {                                                                                                           \
        const QDeadlineTimer waitDeadline(kHangMs);                                                                \
        bool waitMet = false;                                                                                      \
        while (!(waitMet = bool(__VA_ARGS__)) && (device).running() && !waitDeadline.hasExpired())                 \
            QTest::qWait(50);                                                                                      \
        QVERIFY2((device).running(), qPrintable((device).name + QStringLiteral(" ended or stopped answering; see ") + m_log)); \
        QVERIFY2(waitMet, qPrintable((device).name + QStringLiteral(": " #__VA_ARGS__))); \
    } while (false)

class FamilyJoinRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void aAndBSignInToTheFamilysLibrary();
    void editsOnAWhileCJoinsReachEveryDevice();
    void editsOnAWhileAJoiningDeviceIsKilledBetweenPullAndPush();

private:
    bool launch(Device &device);
    void submitSignIn(Device &device);
    void toTheLibrary(Device &device, const std::function<bool()> &done = {});
    QString serviceLacks(const QList<Shown> &shown);
    void shot(Device &device, const QString &name);
    // A's edits, with `round` in every value (all six, or only those of the
    // videos the full rounds leave alone); what every device must show after.
    QList<Shown> editOnA(int round, bool everything);
    // Holds the joining device's snapshot (its answer made) and returns the hold.
    qint64 holdTheNextPull();
    void everyDeviceShows(const QList<Shown> &shown, const QList<Device *> &devices);
    QJsonObject serviceSnapshot();

    RoadDesktop m_desktop;
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<ServiceRaces> m_races;
    QString m_mediaRegistry;
    QString m_shots;
    QString m_log;
    QString m_token; // the test's own session, to read the service's records
    QString m_familyUid;
    int m_shotIndex = 0;
    bool m_broken = false;
    Device m_a{QStringLiteral("device A")}, m_b{QStringLiteral("device B")}, m_c{QStringLiteral("device C")},
        m_d{QStringLiteral("device D")};
};

bool FamilyJoinRoadTest::launch(Device &device)
{
    if (!prepareHome(device.home.path()))
        return false;
    device.app = std::make_unique<RunningApp>(
        roadEnvironment(device.home.path(), m_service->baseUrl().toString(), m_mediaRegistry), device.home.path() + "/run/hook", m_log);
    return device.app->start();
}

void FamilyJoinRoadTest::shot(Device &device, const QString &name)
{
    const QString file = QDir(m_shots).filePath(QStringLiteral("%1-%2-%3.png")
                                                    .arg(++m_shotIndex, 2, 10, QLatin1Char('0'))
                                                    .arg(device.name.right(1).toLower(), name));
    if (!device.running() || !device.ask({{"cmd", "grabWindow"}, {"file", file}}).value("ok").toBool())
        qWarning("could not save the screenshot %s", qPrintable(file));
}

void FamilyJoinRoadTest::initTestCase()
{
    m_shots = roadOutputFolder(QStringLiteral("family-join-road"));
    QVERIFY(!m_shots.isEmpty());
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));
    qInfo("screenshots and the programs' output: %s", qPrintable(m_shots));
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    m_races = std::make_unique<ServiceRaces>(*m_service);
    const QString desktop = m_desktop.start();
    QVERIFY2(desktop.isEmpty(), qPrintable(desktop));
    m_mediaRegistry = prepareMediaRegistry();

    // The family's account and library, as a device signed in long ago left them.
    const ServiceFixture::Reply registered =
        m_service->post("/api/auth/email/register", {{"email", kEmail}, {"password", kPassword}});
    QCOMPARE(registered.status, 200);
    m_token = registered.json().value("token").toString();
    m_familyUid = registered.json().value("userUid").toString();
    QVERIFY(!m_familyUid.isEmpty());
    const auto change = [](const QString &type, const QString &id, const QJsonObject &payload) {
        return QJsonObject{{"type", type}, {"id", id}, {"updatedAt", kLongAgo}, {"deviceUid", "before"}, {"payload", payload}};
    };
    QJsonArray changes{
        change("profile.upsert", "fam-profile", {{"name", "Mia"}, {"emoji", "🐱"}, {"color", 1}, {"sortOrder", 0}}),
        change("playlist.upsert", "fam-unsorted", {{"profileId", "fam-profile"}, {"name", "Unsorted"}, {"color", 0},
                                                   {"sortOrder", 0}, {"isUncategorized", true}, {"loopChecked", false}}),
        change("playlist.upsert", "fam-warmup", {{"profileId", "fam-profile"}, {"name", "Warm-up"}, {"color", 2},
                                                 {"sortOrder", 1}, {"isUncategorized", false}, {"loopChecked", false}}),
    };
    for (int i = 0; i < kTitles.size(); ++i) {
        const QString video = QStringLiteral("fam-video-%1").arg(i);
        changes.append(change("video.meta_upsert", video, {{"title", kTitles.at(i)}, {"durationMs", 6000},
                                                           {"contentHash", "hash-" + video}, {"kind", "local"}}));
        changes.append(change("playlist_video.upsert", "fam-warmup:" + video,
                              {{"playlistId", "fam-warmup"}, {"videoId", video}, {"sortOrder", i}}));
    }
    QCOMPARE(m_service->post("/api/sync/changes", {{"changes", changes}}, m_token).status, 200);
}

void FamilyJoinRoadTest::cleanupTestCase()
{
    m_races->clear();
    for (Device *d : {&m_a, &m_b, &m_c, &m_d})
        d->app.reset();
}

void FamilyJoinRoadTest::init()
{
    if (m_broken)
        QSKIP("an earlier step of the road failed");
}

void FamilyJoinRoadTest::cleanup()
{
    if (QTest::currentTestFailed()) {
        m_broken = true;
        m_races->clear();
        for (Device *d : {&m_a, &m_b, &m_c, &m_d})
            if (d->running())
                shot(*d, QStringLiteral("failed"));
    }
}

// From the sign-in page until the account is taken, as a grown-up of the
// family would; the device's name at the service is kept.
void FamilyJoinRoadTest::submitSignIn(Device &device)
{
    QVERIFY(launch(device));
    JOIN_WAIT(device, device.app->isShown("email"));
    const QString before = device.app->text("submit");
    QVERIFY(device.app->clickUntil("switchMode", [&] { return device.app->text("submit") != before; }, kHangMs));
    const RoadStep filled = fillSignIn(*device.app, kEmail, kPassword);
    QVERIFY2(filled.isEmpty(), qPrintable(filled));
    // A device starts on an account of its own: the family's is taken once the sign-in page has gone.
    QVERIFY(device.app->clickUntil("submit", [&] {
        const QString route = device.app->route();
        return route != "/sign-in" && route != "/starting" && !route.isEmpty()
            && device.ask({{"cmd", "session"}}).value("userUid").toString() == m_familyUid;
    }, kHangMs));
    device.deviceUid = device.ask({{"cmd", "session"}}).value("deviceUid").toString();
    QVERIFY(!device.deviceUid.isEmpty());
}

// Through the first-use screens and the profile selector, as they come, until
// `done` holds (the library shown, unless told otherwise).
void FamilyJoinRoadTest::toTheLibrary(Device &device, const std::function<bool()> &done)
{
    const auto there = done ? done : [&] { return device.app->route() == "/library"; };
    const QDeadlineTimer deadline(kHangMs);
    while (!there() && device.running() && !deadline.hasExpired()) {
        if (device.app->isShown("consentScreen/agree")) {
            const RoadStep answered = answerFirstUseScreens(*device.app);
            QVERIFY2(answered.isEmpty(), qPrintable(answered));
        } else if (device.app->isShown("ageScreenSheet/years")) {
            // The age alone, the family's consent being known: a grown-up's year is at the list's end.
            device.ask({{"cmd", "press"}, {"path", "ageScreenSheet/years"}});
            device.ask({{"cmd", "keyInto"}, {"path", "ageScreenSheet/years"}, {"key", "End"}});
            JOIN_WAIT(device, device.app->widget("ageScreenSheet/confirm").value("enabled").toBool());
            device.ask({{"cmd", "press"}, {"path", "ageScreenSheet/confirm"}});
            JOIN_WAIT(device, !device.app->isShown("ageScreenSheet/years"));
        } else if (device.app->isShown("profileSelectorPage/profile-*")) {
            device.app->clickUntil("profileSelectorPage/profile-*", [&] {
                return device.app->route() != "/profiles" || device.app->isShown("consentScreen/agree");
            }, kHangMs);
        } else {
            QTest::qWait(50);
        }
    }
    JOIN_WAIT(device, there());
    if (!done && device.app->isShown("helpModal/helpButton")) {
        const RoadStep dismissed = dismissFirstOpenHelp(*device.app);
        QVERIFY2(dismissed.isEmpty(), qPrintable(dismissed));
    }
}

// What of A's edits the service does not show yet; empty once it shows them all.
QString FamilyJoinRoadTest::serviceLacks(const QList<Shown> &shown)
{
    const QJsonObject snap = serviceSnapshot();
    QStringList lacking;
    for (const Shown &e : shown)
        if (const QString held = e.onService(snap); held != e.value)
            lacking.append(QStringLiteral("%1 is \"%2\", A made it \"%3\"").arg(e.what, held, e.value));
    return lacking.join("; ");
}

QJsonObject FamilyJoinRoadTest::serviceSnapshot() { return m_service->get("/api/sync/snapshot", m_token).json(); }

void FamilyJoinRoadTest::aAndBSignInToTheFamilysLibrary()
{
    for (Device *d : {&m_a, &m_b}) {
        submitSignIn(*d);
        if (QTest::currentTestFailed())
            return;
        toTheLibrary(*d);
        if (QTest::currentTestFailed())
            return;
        JOIN_WAIT(*d, d->sql("SELECT COUNT(*) FROM playlist_videos m JOIN playlists p ON p.id = m.playlist_id "
                             "WHERE p.cloud_playlist_id = 'fam-warmup'") == "3");
        JOIN_WAIT(*d, d->sql("SELECT name FROM profiles") == "Mia");
    }
    shot(m_a, QStringLiteral("library"));
}

QList<Shown> FamilyJoinRoadTest::editOnA(int round, bool everything)
{
    const auto id = [&](const QString &select) { return m_a.sql(select).toLongLong(); };
    const auto video = [&](const QString &cloud) { return id("SELECT id FROM videos WHERE cloud_video_id = '" + cloud + "'"); };
    // All six edits, or only those of videos the other rounds leave alone, so
    // that no later edit hides one a join lost.
    const QString renamed = everything ? "fam-video-0" : "fam-video-2", pointed = everything ? "fam-video-1" : "fam-video-0";
    const QString title = QStringLiteral("Renamed %1").arg(round), list = QStringLiteral("Warm-up %1").arg(round);
    const QString note = QStringLiteral("Knees soft %1").arg(round);
    const QString emoji = round % 2 ? QStringLiteral("🦊") : QStringLiteral("🐼");
    const int a = 1000 * round, b = a + 2500;
    const qint64 warmUp = id("SELECT id FROM playlists WHERE cloud_playlist_id = 'fam-warmup'");
    const qint64 profile = id("SELECT id FROM profiles WHERE cloud_profile_id = 'fam-profile'");
    const QString orderSelect = "SELECT v.cloud_video_id FROM playlist_videos m JOIN videos v ON v.id = m.video_id JOIN playlists p "
                                "ON p.id = m.playlist_id WHERE p.cloud_playlist_id = 'fam-warmup' ORDER BY m.sort_order";
    QStringList moved = m_a.sql(orderSelect).split(','); // the last goes first
    moved.prepend(moved.takeLast());

    bool made = m_a.edit({{"op", "renameVideo"}, {"videoId", video(renamed)}, {"title", title}})
        && m_a.edit({{"op", "ab"}, {"videoId", video(pointed)}, {"start", a}, {"end", b}})
        && m_a.edit({{"op", "note"}, {"videoId", video(pointed)}, {"positionMs", a}, {"body", note}});
    if (everything)
        made = made && m_a.edit({{"op", "renamePlaylist"}, {"playlistId", warmUp}, {"name", list}})
            && m_a.edit({{"op", "reorder"}, {"playlistId", warmUp}, {"from", 2}, {"to", 0}})
            && m_a.edit({{"op", "avatar"}, {"profileId", profile}, {"emoji", emoji}});
    if (!made)
        return {};
    QList<Shown> shown{
        {"the title of " + renamed, "SELECT title FROM videos WHERE cloud_video_id = '" + renamed + "'",
         [=](const QJsonObject &s) { return entryOf(s, "videos", "id", renamed).value("title").toString(); }, title},
        {"the A-B points of " + pointed,
         "SELECT s.ab_start_ms || '-' || s.ab_end_ms FROM video_states s JOIN videos v ON v.id = s.video_id "
         "WHERE v.cloud_video_id = '" + pointed + "'",
         [=](const QJsonObject &s) {
             const QJsonObject state = entryOf(s, "videoStates", "videoId", pointed);
             return QStringLiteral("%1-%2").arg(state.value("abStartMs").toInteger()).arg(state.value("abEndMs").toInteger());
         },
         QStringLiteral("%1-%2").arg(a).arg(b)},
        {"the note on " + pointed,
         "SELECT n.body FROM video_notes n JOIN videos v ON v.id = n.video_id WHERE v.cloud_video_id = '" + pointed
             + "' AND n.body = '" + note + "'",
         [=](const QJsonObject &s) {
             for (const QJsonValue &v : s.value("videoNotes").toArray())
                 if (v.toObject().value("body").toString() == note && v.toObject().value("videoId").toString() == pointed)
                     return note;
             return QString();
         },
         note},
    };
    if (!everything)
        return shown;
    shown += QList<Shown>{
        {"the playlist's name", "SELECT name FROM playlists WHERE cloud_playlist_id = 'fam-warmup'",
         [](const QJsonObject &s) { return entryOf(s, "playlists", "id", "fam-warmup").value("name").toString(); }, list},
        {"the playlist's order", orderSelect,
         [](const QJsonObject &s) {
             QList<QPair<qint64, QString>> members;
             for (const QJsonValue &v : s.value("playlistVideos").toArray())
                 if (v.toObject().value("playlistId").toString() == "fam-warmup")
                     members.append({v.toObject().value("sortOrder").toInteger(), v.toObject().value("videoId").toString()});
             std::sort(members.begin(), members.end());
             QStringList order;
             for (const auto &m : members)
                 order.append(m.second);
             return order.join(',');
         },
         moved.join(',')},
        {"the avatar", "SELECT emoji FROM profiles WHERE cloud_profile_id = 'fam-profile'",
         [](const QJsonObject &s) { return entryOf(s, "profiles", "id", "fam-profile").value("emoji").toString(); }, emoji},
    };
    return shown;
}

qint64 FamilyJoinRoadTest::holdTheNextPull()
{
    QStringList there;
    for (Device *d : {&m_a, &m_b, &m_c})
        if (!d->deviceUid.isEmpty())
            there.append(d->deviceUid);
    // A program starts on an account of its own: only the family's pull from a new device is held.
    return m_races->hold({.path = "/api/sync/snapshot", .method = "GET", .userUid = m_familyUid, .notDevices = there,
                          .answerMade = true});
}

// Each device shows every edit within a few of its own ticks; so does the service.
void FamilyJoinRoadTest::everyDeviceShows(const QList<Shown> &shown, const QList<Device *> &devices)
{
    for (Device *d : devices) {
        for (const Shown &s : shown) {
            const qint64 limit = d->ticks() + kTicksToArrive;
            JOIN_WAIT(*d, d->sql(s.select) == s.value || d->ticks() > limit);
            QVERIFY2(d->sql(s.select) == s.value, qPrintable(QStringLiteral("%1: %2 is \"%3\", A made it \"%4\"")
                                                                 .arg(d->name, s.what, d->sql(s.select), s.value)));
        }
    }
    const QString lacking = serviceLacks(shown);
    QVERIFY2(lacking.isEmpty(), qPrintable(QStringLiteral("the service: ") + lacking));
}

void FamilyJoinRoadTest::editsOnAWhileCJoinsReachEveryDevice()
{
    const qint64 pull = holdTheNextPull();
    QVERIFY(pull > 0);
    submitSignIn(m_c);
    if (QTest::currentTestFailed())
        return;
    // C holds what the family had when it asked; A edits meanwhile.
    toTheLibrary(m_c, [&] { return m_races->state(pull).value("state").toString() == "held"; });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_races->state(pull).value("heldDevice").toString(), m_c.deviceUid);
    const QList<Shown> firstRound = editOnA(1, true);
    QVERIFY(!firstRound.isEmpty());
    JOIN_WAIT(m_a, serviceLacks(firstRound).isEmpty());
    const qint64 push = m_races->hold({.path = "/api/sync/changes", .method = "POST", .deviceUid = m_c.deviceUid});
    QVERIFY(push > 0);
    QVERIFY(m_races->release(pull));
    // C's first push, built from that snapshot, waits while A edits again.
    toTheLibrary(m_c, [&] { return m_races->state(push).value("state").toString() == "held"; });
    if (QTest::currentTestFailed())
        return;
    const QList<Shown> secondRound = editOnA(2, false);
    QVERIFY(!secondRound.isEmpty());
    JOIN_WAIT(m_a, serviceLacks(secondRound).isEmpty());
    QVERIFY(m_races->release(push));
    QVERIFY(m_races->waitDone(push));
    toTheLibrary(m_c);
    if (QTest::currentTestFailed())
        return;
    JOIN_WAIT(m_c, m_c.sql("SELECT value FROM app_settings WHERE key LIKE 'sync.initial_pushed.%'") == "true");
    everyDeviceShows(firstRound + secondRound, {&m_a, &m_b, &m_c});
    shot(m_c, QStringLiteral("library-after-join"));
}

void FamilyJoinRoadTest::editsOnAWhileAJoiningDeviceIsKilledBetweenPullAndPush()
{
    // Three programs at a time: C leaves before D joins.
    QVERIFY(m_desktop.display->sendCloseRequest(m_c.app->windowId()));
    QVERIFY(m_c.app->process().waitForFinished(kHangMs));
    const qint64 pull = holdTheNextPull();
    QVERIFY(pull > 0);
    submitSignIn(m_d);
    if (QTest::currentTestFailed())
        return;
    toTheLibrary(m_d, [&] { return m_races->state(pull).value("state").toString() == "held"; });
    if (QTest::currentTestFailed())
        return;
    const QList<Shown> thirdRound = editOnA(3, true);
    QVERIFY(!thirdRound.isEmpty());
    JOIN_WAIT(m_a, serviceLacks(thirdRound).isEmpty());
    const qint64 push = m_races->hold({.path = "/api/sync/changes", .method = "POST", .deviceUid = m_d.deviceUid});
    QVERIFY(push > 0);
    QVERIFY(m_races->release(pull));
    // D has stored the snapshot and is about to push it: killed there, its
    // push never arrives.
    toTheLibrary(m_d, [&] { return m_races->state(push).value("state").toString() == "held"; });
    if (QTest::currentTestFailed())
        return;
    m_d.app->process().kill();
    QVERIFY(m_d.app->process().waitForFinished(kHangMs));
    QVERIFY(m_races->drop(push));
    QVERIFY(m_races->waitDone(push));
    const QList<Shown> fourthRound = editOnA(4, false);
    QVERIFY(!fourthRound.isEmpty());
    JOIN_WAIT(m_a, serviceLacks(fourthRound).isEmpty());
    QVERIFY(launch(m_d));
    JOIN_WAIT(m_d, !m_d.app->route().isEmpty() && m_d.app->route() != "/starting");
    toTheLibrary(m_d);
    if (QTest::currentTestFailed())
        return;
    JOIN_WAIT(m_d, m_d.sql("SELECT value FROM app_settings WHERE key LIKE 'sync.initial_pushed.%'") == "true");
    everyDeviceShows(thirdRound + fourthRound, {&m_a, &m_b, &m_d});
    shot(m_d, QStringLiteral("library-after-restart"));
}

QTEST_GUILESS_MAIN(FamilyJoinRoadTest)
#include "tst_family_join_road.moc"
