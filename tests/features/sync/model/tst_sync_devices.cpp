// Two devices of one account, each a sync_device process with its own HOME and
// XDG folders, against one local service: records only (files are the
// transfers' part).

#include "service_fixture.h"
#include "sync_device_harness.h"
#include "sync_device_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <random>

namespace {

QJsonObject edit(const QString &op, QJsonObject fields = {})
{
    fields.insert("cmd", "edit");
    fields.insert("op", op);
    return fields;
}

const QJsonObject kTick{{"cmd", "tick"}};
// About the rows B writes in the killed tick (its deletions, the merge of A's changes).
constexpr quint32 kTickWrites = 50;
const char kEmail[] = "family@example.com";
const char kPassword[] = "correct horse 42";

QJsonValue parse(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s in %s", qPrintable(error.errorString()), qPrintable(text));
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Fails the test with the device's answer when a command did not succeed.
#define DO(device, command)                                                                                        \
    do {                                                                                                           \
        const QJsonObject answer_ = (device)->call(command);                                                       \
        QVERIFY2(answer_.value("ok").toBool(), qPrintable(QJsonDocument(answer_).toJson(QJsonDocument::Compact))); \
    } while (false)

// What is left to send or to learn: queued deletions and rows without a cloud id.
const QString kPendingWork = QStringLiteral(
    "SELECT (SELECT COUNT(*) FROM pending_sync_deletions) || ',' || "
    "(SELECT COUNT(*) FROM videos WHERE cloud_video_id IS NULL) || ',' || "
    "(SELECT COUNT(*) FROM playlists WHERE cloud_playlist_id IS NULL) || ',' || "
    "(SELECT COUNT(*) FROM profiles WHERE cloud_profile_id IS NULL) || ',' || "
    "(SELECT COUNT(*) FROM video_notes WHERE cloud_note_id IS NULL)");

} // namespace

class TestSyncDevices : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> service;
    std::unique_ptr<QTemporaryDir> homes;
    std::unique_ptr<SyncDeviceProcess> a;
    std::unique_ptr<SyncDeviceProcess> b;

    std::unique_ptr<SyncDeviceProcess> device(const QString &name)
    {
        auto d = std::make_unique<SyncDeviceProcess>(service->baseUrl().toString(), homes->filePath(name),
                                                     "stable-" + name);
        if (!d->start())
            qFatal("sync_device did not start");
        return d;
    }

    // Ticks both devices until a round that began with nothing left to send on
    // either (no queued deletion, no row without a cloud id) changed neither
    // dump; false after `rounds` rounds.
    bool settle(int rounds = 10)
    {
        QJsonObject lastA = a->dump(), lastB = b->dump();
        for (int i = 0; i < rounds; ++i) {
            const bool nothingToSend = a->sql(kPendingWork) == "0,0,0,0,0" && b->sql(kPendingWork) == "0,0,0,0,0";
            if (!a->ok(kTick) || !b->ok(kTick))
                return false;
            const QJsonObject nowA = a->dump(), nowB = b->dump();
            const bool unchanged = nowA == lastA && nowB == lastB;
            lastA = nowA;
            lastB = nowB;
            if (nothingToSend && unchanged)
                return true;
        }
        return false;
    }

    // The library A starts from, all of it in playlist "P", the first video
    // with a note when asked; false when an edit failed.
    bool libraryOnA(const QStringList &titles, bool withNote)
    {
        bool ok = true;
        for (const QString &title : titles)
            ok = ok && a->ok(edit("addVideo", {{"title", title}}));
        ok = ok && a->ok(edit("createPlaylist", {{"name", "P"}}));
        for (const QString &title : titles)
            ok = ok && a->ok(edit("addToPlaylist", {{"playlist", "P"}, {"video", title}}));
        return ok && (!withNote || a->ok(edit("addNote", {{"video", titles.first()}, {"body", "old note"}})));
    }

    static QString differences(const QJsonObject &x, const QJsonObject &y)
    {
        QStringList out;
        for (const QString &table : x.keys() + y.keys()) {
            const QJsonObject tx = x.value(table).toObject(), ty = y.value(table).toObject();
            for (const QString &key : tx.keys() + ty.keys())
                if (tx.value(key) != ty.value(key))
                    out.append(QStringLiteral("%1 %2: %3 / %4")
                                   .arg(table, key,
                                        QString::fromUtf8(QJsonDocument(QJsonArray{tx.value(key)}).toJson(QJsonDocument::Compact)),
                                        QString::fromUtf8(QJsonDocument(QJsonArray{ty.value(key)}).toJson(QJsonDocument::Compact))));
        }
        out.removeDuplicates();
        return out.join('\n');
    }

private Q_SLOTS:
    // A registers the account by e-mail, B signs in to it; both run their first tick.
    void init()
    {
        service = std::make_unique<ServiceFixture>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorText()));
        homes = std::make_unique<QTemporaryDir>();
        a = device("a");
        b = device("b");
        const QJsonObject account{{"email", kEmail}, {"password", kPassword}};
        QJsonObject reg = account, login = account;
        reg.insert("cmd", "register");
        login.insert("cmd", "login");
        const QJsonObject onA = a->call(reg);
        QVERIFY2(onA.value("ok").toBool(), qPrintable(onA.value("error").toString()));
        const QJsonObject onB = b->call(login);
        QVERIFY2(onB.value("ok").toBool(), qPrintable(onB.value("error").toString()));
        QCOMPARE(onB.value("userUid"), onA.value("userUid"));
        QVERIFY(onB.value("deviceUid") != onA.value("deviceUid"));
        QVERIFY(a->ok({{"cmd", "start"}}));
        QVERIFY(b->ok({{"cmd", "start"}}));
    }
    void cleanup()
    {
        a.reset();
        b.reset();
        service.reset();
        homes.reset();
    }

    // The row travels; the file does not.
    void videoAddedOnAIsARowOnB()
    {
        QVERIFY(a->ok(edit("addVideo", {{"title", "Salsa basics"}})));
        QVERIFY(a->ok(kTick));
        const QString cloud = a->sql("SELECT cloud_video_id FROM videos WHERE title = 'Salsa basics'");
        QVERIFY(!cloud.isEmpty() && cloud != "NULL");
        QCOMPARE(b->sql("SELECT COUNT(*) FROM videos"), QString("0"));
        QVERIFY(b->ok(kTick));
        QCOMPARE(b->sql("SELECT title || ',' || kind || ',' || COALESCE(file_path, 'no file') FROM videos "
                        "WHERE cloud_video_id = '" + cloud + "'"),
                 QString("Salsa basics,local,no file"));
    }

    // Every kind of record A edits shows on B after B's next tick.
    void editsOnAShowOnBAfterOneTick()
    {
        for (const char *title : {"Rename me", "Fav me", "State me", "AB me", "Noted"})
            DO(a, edit("addVideo", {{"title", title}}));
        DO(a, edit("createPlaylist", {{"name", "Warm-up"}}));
        for (const char *title : {"Rename me", "Fav me", "State me"})
            DO(a, edit("addToPlaylist", {{"playlist", "Warm-up"}, {"video", title}}));
        DO(a, edit("addNote", {{"video", "Noted"}, {"body", "old note"}, {"positionMs", 500}}));
        QVERIFY(settle());

        const QJsonObject edits[] = {
            edit("renameVideo", {{"video", "Rename me"}, {"title", "Renamed"}}),
            edit("favorite", {{"video", "Fav me"}, {"on", true}}),
            edit("state", {{"video", "State me"}, {"mirrored", true}, {"rotation", 3}, {"bpm", 90}}),
            edit("ab", {{"video", "AB me"}, {"start", 1000}, {"end", 4000}}),
            edit("editNote", {{"note", "old note"}, {"body", "new note"}, {"positionMs", 2500}}),
            edit("addNote", {{"video", "Noted"}, {"body", "second note"}, {"positionMs", 100}}),
            edit("createPlaylist", {{"name", "Cool-down"}}),
            edit("renamePlaylist", {{"playlist", "Warm-up"}, {"name", "Warm up!"}}),
            edit("reorder", {{"playlist", "Warm up!"}, {"from", 0}, {"to", 3}}), // the first to the end
            edit("editProfile", {{"profile", 0}, {"name", "Mia"}}),
            edit("practiceDay", {{"day", "2026-12-01"}, {"seconds", 900}}),
        };
        for (const QJsonObject &e : edits)
            DO(a, e);
        QVERIFY(b->ok(kTick));

        struct Expect
        {
            const char *what;
            QString sql;
            QString value;
        };
        const Expect expected[] = {
            {"rename", "SELECT title FROM videos WHERE title LIKE 'Rename%'", "Renamed"},
            {"favourite", "SELECT is_favorite FROM videos WHERE title = 'Fav me'", "1"},
            {"state",
             "SELECT mirrored || ',' || rotation || ',' || metronome_bpm FROM video_states s JOIN videos v "
             "ON v.id = s.video_id WHERE v.title = 'State me'",
             "1,3,90"},
            {"A-B",
             "SELECT ab_start_ms || ',' || ab_end_ms FROM video_states s JOIN videos v ON v.id = s.video_id "
             "WHERE v.title = 'AB me'",
             "1000,4000"},
            {"notes", "SELECT body || '@' || position_ms FROM video_notes ORDER BY position_ms",
             "second note@100;new note@2500"},
            {"playlists", "SELECT name FROM playlists WHERE is_uncategorized = 0 ORDER BY name", "Cool-down;Warm up!"},
            {"membership order",
             "SELECT v.title FROM playlist_videos m JOIN videos v ON v.id = m.video_id JOIN playlists p "
             "ON p.id = m.playlist_id WHERE p.name = 'Warm up!' ORDER BY m.sort_order",
             "Fav me;State me;Renamed"},
            {"profile", "SELECT COUNT(*) FROM profiles WHERE name = 'Mia'", "1"},
            {"practice day", "SELECT total_seconds FROM practice_days", "900"},
        };
        QStringList wrong;
        for (const Expect &e : expected) {
            const QString onB = b->sql(e.sql);
            if (onB != e.value)
                wrong.append(QStringLiteral("%1: %2 on B, %3 expected").arg(e.what, onB, e.value));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }

    // A move in a playlist longer than one send's slice reaches B in one tick,
    // and a move on B afterwards reaches A: both keep the same order.
    void movesInALongPlaylistReachTheOtherDevice_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("near the end to the start") << 110 << 0;
        QTest::newRow("the first to the end") << 0 << 120;
        QTest::newRow("two down in the middle") << 60 << 63;
    }
    void movesInALongPlaylistReachTheOtherDevice()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        constexpr int n = 120;
        QStringList titles;
        DO(a, edit("createPlaylist", {{"name", "Long"}}));
        for (int i = 0; i < n; ++i) {
            titles << QStringLiteral("v%1").arg(i, 3, 10, QLatin1Char('0'));
            DO(a, edit("addVideo", {{"title", titles.last()}}));
            DO(a, edit("addToPlaylist", {{"playlist", "Long"}, {"video", titles.last()}}));
        }
        QVERIFY(settle());
        const QString order = "SELECT group_concat(t, ',') FROM (SELECT v.title AS t FROM playlist_videos m JOIN videos v "
                              "ON v.id = m.video_id JOIN playlists p ON p.id = m.playlist_id WHERE p.name = 'Long' "
                              "ORDER BY m.sort_order, v.title)";
        QCOMPARE(b->sql(order), titles.join(','));

        DO(a, edit("reorder", {{"playlist", "Long"}, {"from", from}, {"to", to}}));
        titles.move(from, std::clamp(from < to ? to - 1 : to, 0, n - 1));
        QCOMPARE(a->sql(order), titles.join(','));
        QVERIFY(b->ok(kTick));
        QCOMPARE(b->sql(order), titles.join(','));

        DO(b, edit("reorder", {{"playlist", "Long"}, {"from", 3}, {"to", 50}}));
        titles.move(3, 49);
        QVERIFY(a->ok(kTick));
        QCOMPARE(a->sql(order), titles.join(','));
        QCOMPARE(b->sql(order), titles.join(','));
    }

    // What A deletes goes on B; afterwards no device keeps a deletion to send.
    void deletionsReachB()
    {
        for (const char *title : {"Gone", "Kept", "Noted"})
            DO(a, edit("addVideo", {{"title", title}}));
        DO(a, edit("createPlaylist", {{"name", "Old list"}}));
        DO(a, edit("createPlaylist", {{"name", "Kept list"}}));
        DO(a, edit("addToPlaylist", {{"playlist", "Kept list"}, {"video", "Kept"}}));
        DO(a, edit("addToPlaylist", {{"playlist", "Kept list"}, {"video", "Noted"}}));
        DO(a, edit("addNote", {{"video", "Noted"}, {"body", "gone note"}}));
        DO(a, edit("addNote", {{"video", "Noted"}, {"body", "kept note"}}));
        DO(a, edit("createProfile", {{"name", "Leo"}}));
        QVERIFY(settle());
        QCOMPARE(b->sql("SELECT COUNT(*) FROM profiles WHERE name = 'Leo'"), QString("1"));

        DO(a, edit("deleteVideo", {{"video", "Gone"}}));
        DO(a, edit("deletePlaylist", {{"playlist", "Old list"}}));
        DO(a, edit("deleteNote", {{"note", "gone note"}}));
        DO(a, edit("removeFromPlaylist", {{"playlist", "Kept list"}, {"video", "Kept"}}));
        DO(a, edit("deleteProfile", {{"profile", "Leo"}}));
        QVERIFY(settle());

        QCOMPARE(b->sql("SELECT title FROM videos ORDER BY title"), QString("Kept;Noted"));
        QCOMPARE(b->sql("SELECT name FROM playlists WHERE is_uncategorized = 0"), QString("Kept list"));
        QCOMPARE(b->sql("SELECT body FROM video_notes"), QString("kept note"));
        QCOMPARE(b->sql("SELECT v.title FROM playlist_videos m JOIN videos v ON v.id = m.video_id JOIN playlists p "
                        "ON p.id = m.playlist_id WHERE p.name = 'Kept list'"),
                 QString("Noted"));
        QCOMPARE(b->sql("SELECT COUNT(*) FROM profiles WHERE name = 'Leo'"), QString("0"));
        for (SyncDeviceProcess *d : {a.get(), b.get()})
            QCOMPARE(d->sql("SELECT COUNT(*) FROM pending_sync_deletions"), QString("0"));
        const QJsonObject onA = a->dump(), onB = b->dump();
        QVERIFY2(onA == onB, qPrintable(differences(onA, onB)));
    }

    // Edits on both devices before either ticks again, then both settle; each
    // query must answer the same on both. "on" is "a", "b" or "service" (a
    // change from another client of the account, "$profile" being A's first
    // profile, or faults for the next requests to a path: B's deletions then
    // fail once and are still pending at B's pull); a query without an answer
    // only has to agree.
    void conflicts_data()
    {
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QString>("expected");
        QTest::newRow("double rename: the later stamp") << R"J([
            {"on":"a","op":"renameVideo","video":"X","title":"From A"},
            {"on":"b","op":"renameVideo","video":"X","title":"From B"},
            {"on":"b","op":"renameVideo","video":"Y","title":"Y from B"},
            {"on":"a","op":"renameVideo","video":"Y","title":"Y from A"}])J"
            << R"J([["SELECT title FROM videos ORDER BY title", "From B;Y from A;Z"]])J";
        QTest::newRow("double favourite: the later stamp") << R"J([
            {"on":"a","op":"favorite","video":"X","on_":true},
            {"on":"b","op":"favorite","video":"X","on_":false},
            {"on":"b","op":"favorite","video":"Y","on_":false},
            {"on":"a","op":"favorite","video":"Y","on_":true}])J"
            << R"J([["SELECT title || is_favorite FROM videos ORDER BY title", "X0;Y1;Z0"]])J";
        QTest::newRow("state: per key, one key twice the later") << R"J([
            {"on":"a","op":"state","video":"X","mirrored":true,"bpm":100},
            {"on":"b","op":"state","video":"X","rotation":1,"bpm":140}])J"
            << R"J([["SELECT mirrored || ',' || rotation || ',' || metronome_bpm FROM video_states s JOIN videos v ON v.id = s.video_id WHERE v.title = 'X'", "1,1,140"]])J";
        QTest::newRow("membership order: the service's") << R"J([
            {"on":"a","op":"reorder","playlist":"P","from":0,"to":3},
            {"on":"b","op":"reorder","playlist":"P","from":2,"to":0}])J"
            << R"J([["SELECT group_concat(t, ',') FROM (SELECT v.title AS t FROM playlist_videos m JOIN videos v ON v.id = m.video_id JOIN playlists p ON p.id = m.playlist_id WHERE p.name = 'P' ORDER BY m.sort_order, v.title)"]])J";
        // B has not pulled A's move and leaves X where it showed it: the order
        // B showed after its move holds everywhere, X's place with it.
        QTest::newRow("membership order: the later move, as its device showed it") << R"J([
            {"on":"a","op":"reorder","playlist":"P","from":0,"to":2},
            {"on":"b","op":"reorder","playlist":"P","from":1,"to":3}])J"
            << R"J([["SELECT group_concat(t, ',') FROM (SELECT v.title || m.sort_order AS t FROM playlist_videos m JOIN videos v ON v.id = m.video_id JOIN playlists p ON p.id = m.playlist_id WHERE p.name = 'P' ORDER BY m.sort_order, v.title)", "X0,Z1,Y2"]])J";
        QTest::newRow("practice day: the larger total") << R"J([
            {"on":"a","op":"practiceDay","day":"2026-11-01","seconds":600},
            {"on":"b","op":"practiceDay","day":"2026-11-01","seconds":300},
            {"on":"a","op":"practiceDay","day":"2026-11-02","seconds":200},
            {"on":"b","op":"practiceDay","day":"2026-11-02","seconds":800}])J"
            << R"J([["SELECT total_seconds FROM practice_days ORDER BY date", "600;800"]])J";
        QTest::newRow("device-local keys stay, the others arrive") << R"J([
            {"on":"b","sql":"INSERT INTO profile_settings (profile_id, key, value) SELECT id, 'kiosk_mode', 'false' FROM profiles"},
            {"on":"service","change":{"type":"settings.upsert","id":"$profile:kiosk_mode","payload":{"profileId":"$profile","key":"kiosk_mode","value":"true"}}},
            {"on":"service","change":{"type":"settings.upsert","id":"$profile:daily_goal","payload":{"profileId":"$profile","key":"daily_goal","value":"900"}}}])J"
            << R"J([["SELECT key || '=' || value FROM profile_settings WHERE key = 'daily_goal'", "daily_goal=900"],
                  ["SELECT COUNT(*) FROM profile_settings WHERE key = 'kiosk_mode' AND value = 'true'", "0"]])J";
        QTest::newRow("a deletion pending on B survives A's later rename") << R"J([
            {"on":"b","op":"deleteVideo","video":"Z"},
            {"on":"a","op":"renameVideo","video":"Z","title":"Z renamed"},
            {"on":"service","fault":{"path":"/api/sync/changes","status":503,"count":"pending on b"}}])J"
            << R"J([["SELECT title FROM videos ORDER BY title", "X;Y"]])J";
    }
    void conflicts()
    {
        QFETCH(QString, edits);
        QFETCH(QString, expected);
        for (const char *title : {"X", "Y", "Z"})
            DO(a, edit("addVideo", {{"title", title}}));
        DO(a, edit("createPlaylist", {{"name", "P"}}));
        for (const char *title : {"X", "Y", "Z"})
            DO(a, edit("addToPlaylist", {{"playlist", "P"}, {"video", title}}));
        QVERIFY(settle());
        const QString profile = a->sql("SELECT cloud_profile_id FROM profiles ORDER BY id LIMIT 1");
        const QString token = service->post("/api/auth/email/login", {{"email", kEmail}, {"password", kPassword}})
                                  .json().value("token").toString();

        for (const QJsonValue &v : parse(edits).toArray()) {
            QJsonObject e = v.toObject();
            const QString on = e.take("on").toString();
            if (on == "service" && e.contains("fault")) {
                QJsonObject fault = e.value("fault").toObject();
                if (fault.value("count") == "pending on b") // each of B's queued deletions fails once
                    fault.insert("count", b->sql("SELECT COUNT(*) FROM pending_sync_deletions").toInt());
                service->injectFault(fault.value("path").toString(), fault);
                continue;
            }
            if (on == "service") {
                QJsonObject change = parse(QString::fromUtf8(QJsonDocument(e.value("change").toObject()).toJson())
                                               .replace("$profile", profile)).toObject();
                change.insert("updatedAt", "2030-01-01T00:00:00.000Z");
                change.insert("deviceUid", "another-client");
                QCOMPARE(service->post("/api/sync/changes", {{"changes", QJsonArray{change}}}, token).status, 200);
                continue;
            }
            if (e.contains("on_"))
                e.insert("on", e.take("on_"));
            const QJsonObject command = e.contains("sql") ? QJsonObject{{"cmd", "exec"}, {"sql", e.value("sql")}}
                                                          : edit(e.value("op").toString(), e);
            DO(on == "a" ? a : b, command);
        }
        QVERIFY(settle());
        for (const QJsonValue &v : parse(expected).toArray()) {
            const QJsonArray check = v.toArray();
            const QString onA = a->sql(check.at(0).toString()), onB = b->sql(check.at(0).toString());
            QCOMPARE(onB, onA);
            if (check.size() > 1)
                QCOMPARE(onA, check.at(1).toString());
        }
        const QJsonObject dumpA = a->dump(), dumpB = b->dump();
        QVERIFY2(dumpA == dumpB, qPrintable(differences(dumpA, dumpB)));
    }

    // Three edits wait in A's outbox and the service refuses their slice:
    // naming the one it cannot take, or (an older service) naming none. Only
    // a change the service refuses on its own is dropped; the rest arrive.
    void outboxDropsOnlyTheRefusedChange_data()
    {
        QTest::addColumn<QString>("middleStamp");
        QTest::addColumn<int>("unnamedRefusals"); // whole-slice 400s before the service answers itself
        QTest::addColumn<QString>("expected");    // the keys B receives
        QTest::newRow("the service names it") << "yesterday" << 0 << "first=1;third=3";
        QTest::newRow("an answer naming none, nothing wrong") << "2030-01-01T00:00:02.000Z" << 1
                                                              << "first=1;second=2;third=3";
        QTest::newRow("an answer naming none, then the service names it") << "yesterday" << 1 << "first=1;third=3";
    }
    void outboxDropsOnlyTheRefusedChange()
    {
        QFETCH(QString, middleStamp);
        QFETCH(int, unnamedRefusals);
        QFETCH(QString, expected);
        QVERIFY(settle());
        const QString profile = a->sql("SELECT cloud_profile_id FROM profiles ORDER BY id LIMIT 1");
        const auto setting = [&](const QString &key, const QString &value, const QString &stamp) {
            const QJsonObject change{{"type", "settings.upsert"}, {"id", profile + ":" + key}, {"updatedAt", stamp},
                                     {"payload", QJsonObject{{"profileId", profile}, {"key", key}, {"value", value}}}};
            return QString::fromUtf8(QJsonDocument(change).toJson(QJsonDocument::Compact)).replace("'", "''");
        };
        DO(a, (QJsonObject{{"cmd", "exec"},
                           {"sql", "INSERT INTO sync_outbox (change) VALUES ('" + setting("first", "1", "2030-01-01T00:00:01.000Z")
                                       + "'), ('" + setting("second", "2", middleStamp) + "'), ('"
                                       + setting("third", "3", "2030-01-01T00:00:03.000Z") + "')"}}));
        if (unnamedRefusals > 0)
            service->injectFault("/api/sync/changes", {{"status", 400}, {"count", unnamedRefusals}});
        DO(a, kTick);
        QCOMPARE(a->sql("SELECT COUNT(*) FROM sync_outbox"), QString("0"));
        DO(b, kTick);
        QCOMPARE(b->sql("SELECT key || '=' || value FROM profile_settings WHERE key IN ('first', 'second', 'third') "
                        "ORDER BY key"),
                 expected);
    }

    // A move's batch the service refuses without naming a change is not
    // dropped whole: it waits in the outbox, the tick sends it again and B gets the move.
    void refusedMoveIsSentAgain()
    {
        QVERIFY(libraryOnA({"X", "Y", "Z"}, false));
        QVERIFY(settle());
        service->injectFault("/api/sync/changes", {{"status", 400}, {"count", 1}});
        DO(a, edit("reorder", {{"playlist", "P"}, {"from", 0}, {"to", 3}}));
        DO(a, kTick);
        QCOMPARE(a->sql("SELECT COUNT(*) FROM sync_outbox"), QString("0"));
        DO(b, kTick);
        const QString order = "SELECT group_concat(t, ',') FROM (SELECT v.title AS t FROM playlist_videos m JOIN videos v "
                              "ON v.id = m.video_id JOIN playlists p ON p.id = m.playlist_id WHERE p.name = 'P' "
                              "ORDER BY m.sort_order, v.title)";
        QCOMPARE(a->sql(order), QString("Y,Z,X"));
        QCOMPARE(b->sql(order), QString("Y,Z,X"));
    }

    // A's edit meets C's first sign-in: it lands on the service between C's
    // pull and C's first full push, or it waits in A's outbox (the service
    // failing once) until C has joined. C's push sends what it just pulled
    // with the stamps it came with, so A's newer edit holds on A, B, C and the
    // service.
    void joiningDeviceKeepsEditsMadeMeanwhile_data()
    {
        QTest::addColumn<bool>("heldInOutbox");
        QTest::addColumn<QJsonObject>("change");
        QTest::addColumn<QString>("sql");      // on every device
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("array");    // the service's record of it
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");

        struct Edit
        {
            const char *name;
            QJsonObject change;
            const char *sql;
            const char *expected;
            const char *array;
            const char *field;
            QJsonValue value;
        };
        const Edit edits[] = {
            {"video title", edit("renameVideo", {{"video", "Two"}, {"title", "Two by A"}}),
             "SELECT title FROM videos ORDER BY title", "One;Three;Two by A", "videos", "title", "Two by A"},
            {"playlist name", edit("renamePlaylist", {{"playlist", "P"}, {"name", "P by A"}}),
             "SELECT name FROM playlists WHERE is_uncategorized = 0", "P by A", "playlists", "name", "P by A"},
            {"playlist order", edit("reorder", {{"playlist", "P"}, {"from", 0}, {"to", 3}}), // the first to the end
             "SELECT group_concat(title, ',') FROM (SELECT v.title FROM playlist_videos m JOIN videos v ON v.id = m.video_id "
             "JOIN playlists p ON p.id = m.playlist_id WHERE p.name = 'P' ORDER BY m.sort_order)",
             "Two,Three,One", "", "", {}}, // the pull takes the service's order, so the devices show it
            {"A-B points", edit("ab", {{"video", "One"}, {"start", 1000}, {"end", 4000}}),
             "SELECT ab_start_ms || '-' || ab_end_ms FROM video_states s JOIN videos v ON v.id = s.video_id "
             "WHERE v.title = 'One'", "1000-4000", "videoStates", "abEndMs", 4000},
            {"note", edit("editNote", {{"note", "old note"}, {"body", "note by A"}, {"positionMs", 2500}}),
             "SELECT body || '@' || position_ms FROM video_notes", "note by A@2500", "videoNotes", "body", "note by A"},
            {"profile avatar", edit("editProfile", {{"profile", 0}, {"name", "Mia"}, {"emoji", "fox"}}),
             "SELECT emoji FROM profiles WHERE name = 'Mia'", "fox", "profiles", "emoji", "fox"},
            {"favourite", edit("favorite", {{"video", "Three"}, {"on", true}}),
             "SELECT title FROM videos WHERE is_favorite = 1", "Three", "videos", "isFavorite", true},
        };
        for (const bool held : {false, true})
            for (const Edit &e : edits)
                QTest::addRow("%s, %s", e.name, held ? "held in the outbox" : "between pull and push")
                    << held << e.change << QString(e.sql) << QString(e.expected) << QString(e.array)
                    << QString(e.field) << e.value;
    }
    void joiningDeviceKeepsEditsMadeMeanwhile()
    {
        QFETCH(bool, heldInOutbox);
        QFETCH(QJsonObject, change);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QFETCH(QString, array);
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QVERIFY(libraryOnA({"One", "Two", "Three"}, true));
        DO(a, edit("editProfile", {{"profile", 0}, {"name", "Mia"}, {"emoji", "owl"}}));
        QVERIFY(settle());

        std::unique_ptr<SyncDeviceProcess> c = device("c");
        const QJsonObject login{{"cmd", "login"}, {"email", kEmail}, {"password", kPassword}};
        if (heldInOutbox) {
            service->injectFault("/api/sync/changes", {{"status", 503}, {"count", 1}});
            DO(a, change);
            // A move holds the whole list, one entry each.
            QCOMPARE(a->sql("SELECT COUNT(*) FROM sync_outbox"), QString(change.value("op") == "reorder" ? "3" : "1"));
            DO(c, login);
            DO(c, (QJsonObject{{"cmd", "start"}}));
            DO(c, kTick);
            DO(a, kTick); // the outbox goes out now, its stamp older than C's join
        } else {
            DO(c, login);
            DO(c, (QJsonObject{{"cmd", "start"}})); // pulls, sends what it may yet
            DO(a, change);
            QCOMPARE(a->sql("SELECT COUNT(*) FROM sync_outbox"), QString("0"));
            DO(c, kTick); // the first full push, after the pull
        }
        for (int round = 0; round < 3; ++round)
            for (SyncDeviceProcess *d : {a.get(), b.get(), c.get()})
                DO(d, kTick);
        QVERIFY(settle());
        DO(c, kTick);
        for (SyncDeviceProcess *d : {a.get(), b.get(), c.get()})
            QCOMPARE(d->sql(sql), expected);
        const QJsonObject dumpA = a->dump(), dumpC = c->dump();
        QVERIFY2(dumpA == dumpC, qPrintable(differences(dumpA, dumpC)));

        if (array.isEmpty())
            return;
        const QString token = service->post("/api/auth/email/login", {{"email", kEmail}, {"password", kPassword}})
                                  .json().value("token").toString();
        const QJsonObject snapshot = service->get("/api/sync/snapshot", token).json();
        bool found = false;
        for (const QJsonValue &record : snapshot.value(array).toArray())
            found = found || record.toObject().value(field) == value;
        QVERIFY2(found, qPrintable(array + ": " + QString::fromUtf8(QJsonDocument(snapshot.value(array).toArray()).toJson())));
    }

    // Seeded edits of every kind on both devices with ticks in between, then
    // idle: the two canonical dumps are equal. The seeds that once failed stay
    // as rows; new random ones join them (PALVO_SYNC_CONVERGENCE=n for n of
    // them), and PALVO_SYNC_SEED replays one seed alone.
    void convergence_data()
    {
        QTest::addColumn<quint32>("seed");
        const QByteArray given = qgetenv("PALVO_SYNC_SEED");
        if (!given.isEmpty()) {
            QTest::newRow(given.constData()) << given.toUInt();
            return;
        }
        // A deletes a playlist B filled, B renames it later: the service brought
        // it back without B's membership, which B alone kept.
        QTest::newRow("1276560271: a playlist brought back") << 1276560271u;
        // A membership the pull deleted, filed again as an orphan, then deleted
        // on the service by the stale queued deletion, at every tick.
        QTest::newRow("4101040149: an orphan filed again") << 4101040149u;
        const int random = qEnvironmentVariableIsSet("PALVO_SYNC_CONVERGENCE")
                               ? qEnvironmentVariableIntValue("PALVO_SYNC_CONVERGENCE")
                               : 3;
        for (int i = 0; i < random; ++i) {
            const quint32 seed = QRandomGenerator::global()->generate();
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
        }
    }
    void convergence()
    {
        QFETCH(quint32, seed);
        qInfo("seed %u; PALVO_SYNC_SEED=%u replays it", seed, seed);
        std::mt19937 random(seed);
        const bool replaying = !qEnvironmentVariableIsEmpty("PALVO_SYNC_SEED"); // then every step is logged
        const auto below = [&](int n) { return int(random() % quint32(n)); };
        int made = 0;
        const auto name = [&](const char *prefix) { return QStringLiteral("%1 %2").arg(prefix).arg(++made); };
        const QStringList days{"2026-10-01", "2026-10-02", "2026-10-03"};

        for (int step = 0; step < 200; ++step) {
            SyncDeviceProcess *d = below(2) == 0 ? a.get() : b.get();
            QJsonObject e;
            switch (below(19)) {
            case 0: case 1: e = edit("addVideo", {{"title", name("video")}}); break;
            case 2: e = edit("renameVideo", {{"video", below(50)}, {"title", name("title")}}); break;
            case 3: e = edit("deleteVideo", {{"video", below(50)}}); break;
            case 4: e = edit("favorite", {{"video", below(50)}, {"on", below(2) == 0}}); break;
            case 5: e = edit("state", {{"video", below(50)}, {below(2) ? "mirrored" : "rotation", below(2) ? QJsonValue(true) : QJsonValue(below(4))}, {"bpm", 60 + below(100)}}); break;
            case 6: e = edit("ab", {{"video", below(50)}, {"start", 1000 * below(3)}, {"end", 3000 + 1000 * below(3)}}); break;
            case 7: e = edit("addNote", {{"video", below(50)}, {"body", name("note")}, {"positionMs", 100 * below(50)}}); break;
            case 8: e = edit("editNote", {{"note", below(50)}, {"body", name("note")}, {"positionMs", 100 * below(50)}}); break;
            case 9: e = edit("deleteNote", {{"note", below(50)}}); break;
            case 10: e = edit("createPlaylist", {{"name", name("list")}, {"profile", below(5)}}); break;
            case 11: e = edit("renamePlaylist", {{"playlist", below(20)}, {"name", name("list")}}); break;
            case 12: e = edit("deletePlaylist", {{"playlist", below(20)}}); break;
            case 13: case 14: e = edit("addToPlaylist", {{"playlist", below(20)}, {"video", below(50)}}); break;
            case 15: e = edit("removeFromPlaylist", {{"playlist", below(20)}, {"video", below(50)}}); break;
            case 16: e = edit("reorder", {{"playlist", below(20)}, {"from", below(4)}, {"to", below(5)}}); break;
            case 17: e = below(3) == 0 ? edit("createProfile", {{"name", name("kid")}})
                                       : edit("editProfile", {{"profile", below(5)}, {"name", name("kid")}});
                break;
            default: e = edit("practiceDay", {{"day", days.at(below(3))}, {"seconds", 60 * below(30)}}); break;
            }
            const QJsonObject answer = d->call(e);
            if (replaying)
                qInfo("%d %s %s -> %s", step, d == a.get() ? "A" : "B", QJsonDocument(e).toJson(QJsonDocument::Compact).constData(),
                      QJsonDocument(answer).toJson(QJsonDocument::Compact).constData());
            // A pick among no rows (no note yet, no playlist left) is no edit.
            if (!answer.value("ok").toBool() && !answer.value("error").toString().startsWith("no row in"))
                QFAIL(qPrintable(QStringLiteral("seed %1, step %2: %3 -> %4")
                                     .arg(seed)
                                     .arg(step)
                                     .arg(QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact)),
                                          answer.value("error").toString())));
            if (below(6) == 0) {
                const bool onA = below(2) == 0;
                if (replaying)
                    qInfo("%d %s tick", step, onA ? "A" : "B");
                QVERIFY((onA ? a : b)->ok(kTick));
            }
        }
        QVERIFY2(settle(), qPrintable(QStringLiteral("seed %1: still changing after 10 rounds").arg(seed)));
        const QJsonObject dumpA = a->dump(), dumpB = b->dump();
        QVERIFY2(dumpA == dumpB, qPrintable(QStringLiteral("seed %1:\n").arg(seed) + differences(dumpA, dumpB)));
    }

    // B is killed in the middle of a tick that sends its deletions and merges
    // A's changes while the service holds the snapshot back; the point is
    // counted in row writes or in answered requests, from the seed. Restarted,
    // B finishes a tick, its database is sound, and after idle every edit made
    // before the kill is on the other device. (B adds no video here: a kill
    // between sending a video's details and storing its id is not covered.)
    void killedMidTick_data()
    {
        QTest::addColumn<bool>("countWrites");
        QTest::addColumn<quint32>("seed");
        const QByteArray given = qgetenv("PALVO_SYNC_SEED");
        for (bool writes : {true, false}) {
            const quint32 seed = given.isEmpty() ? QRandomGenerator::global()->generate() : given.toUInt();
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(writes ? "writes" : "requests").arg(seed)))
                << writes << seed;
        }
    }
    void killedMidTick()
    {
        QFETCH(bool, countWrites);
        QFETCH(quint32, seed);
        qInfo("seed %u; PALVO_SYNC_SEED=%u replays it", seed, seed);
        std::mt19937 random(seed);
        for (const char *title : {"One", "Two", "Three"})
            DO(a, edit("addVideo", {{"title", title}}));
        DO(a, edit("createPlaylist", {{"name", "P"}}));
        for (const char *title : {"One", "Two", "Three"})
            DO(a, edit("addToPlaylist", {{"playlist", "P"}, {"video", title}}));
        DO(a, edit("addNote", {{"video", "One"}, {"body", "old note"}}));
        QVERIFY(settle());

        // The earlier edits: A's reach the service now, B's single edits too;
        // B's deletions wait for its tick.
        for (int i = 0; i < 12; ++i)
            DO(a, edit("addVideo", {{"title", QStringLiteral("A new %1").arg(i)}}));
        DO(a, edit("renameVideo", {{"video", "Two"}, {"title", "Two by A"}}));
        DO(a, edit("addNote", {{"video", "Three"}, {"body", "A's note"}}));
        QVERIFY(a->ok(kTick));
        DO(b, edit("renameVideo", {{"video", "Three"}, {"title", "Three by B"}}));
        DO(b, edit("favorite", {{"video", "One"}, {"on", true}}));
        DO(b, edit("deleteNote", {{"note", "old note"}}));
        DO(b, edit("removeFromPlaylist", {{"playlist", "P"}, {"video", "One"}}));

        service->injectFault("/api/sync/snapshot", {{"delayMs", 1500}});
        service->post("/api/test/log/clear");
        const int point = 1 + int(random() % (countWrites ? kTickWrites : 6u));
        qInfo("killed at %s %d", countWrites ? "write" : "request", point);
        if (countWrites)
            DO(b, (QJsonObject{{"cmd", "killAfterWrites"}, {"n", point}}));
        b->send(kTick);
        if (countWrites) {
            // It kills itself, or the tick ends first when it writes fewer rows.
            const QJsonObject answer = b->reply();
            QVERIFY(answer.value("ok").toBool() || !b->isRunning());
            qInfo(b->isRunning() ? "the tick wrote fewer rows" : "killed");
        } else {
            // B's answered requests (the log holds this test's own too), or the tick ended first.
            const auto answered = [&] {
                int n = 0;
                for (const QJsonValue &r : service->requestLog())
                    n += !r.toObject().value("path").toString().startsWith("/api/test/");
                return n;
            };
            QVERIFY(SyncDeviceHarness::spinUntil([&] { return answered() >= point || b->hasReply(); }, 60000));
        }
        b->kill();

        b = device("b");
        DO(b, (QJsonObject{{"cmd", "bootstrap"}}));
        const QJsonObject started = b->call({{"cmd", "start"}});
        QVERIFY(started.value("started").toBool());
        QCOMPARE(b->sql("PRAGMA integrity_check"), QString("ok"));
        QVERIFY(settle());
        const QString titles = "SELECT title || is_favorite FROM videos WHERE title NOT LIKE 'A new%' ORDER BY title";
        QCOMPARE(a->sql(titles), QString("One1;Three by B0;Two by A0"));
        QCOMPARE(a->sql("SELECT body FROM video_notes"), QString("A's note"));
        QCOMPARE(b->sql("SELECT COUNT(*) FROM videos WHERE title LIKE 'A new%'"), QString("12"));
        QCOMPARE(a->sql("SELECT COUNT(*) FROM playlist_videos m JOIN playlists p ON p.id = m.playlist_id "
                        "JOIN videos v ON v.id = m.video_id WHERE p.name = 'P' AND v.title = 'One1'"),
                 QString("0"));
        const QJsonObject dumpA = a->dump(), dumpB = b->dump();
        QVERIFY2(dumpA == dumpB, qPrintable(QStringLiteral("seed %1:\n").arg(seed) + differences(dumpA, dumpB)));
    }
};

QTEST_GUILESS_MAIN(TestSyncDevices)
#include "tst_sync_devices.moc"
