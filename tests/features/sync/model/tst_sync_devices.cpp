// Two devices of one account, each a sync_device process with its own HOME and
// XDG folders, against one local service: records only (files are the
// transfers' part).

#include "service_fixture.h"
#include "sync_device_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QJsonObject edit(const QString &op, QJsonObject fields = {})
{
    fields.insert("cmd", "edit");
    fields.insert("op", op);
    return fields;
}

const QJsonObject kTick{{"cmd", "tick"}};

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

    // Ticks both devices until neither has anything to send and a round changed
    // neither dump; false after `rounds` rounds.
    bool settle(int rounds = 10)
    {
        QJsonObject lastA = a->dump(), lastB = b->dump();
        for (int i = 0; i < rounds; ++i) {
            if (!a->ok(kTick) || !b->ok(kTick))
                return false;
            const QJsonObject nowA = a->dump(), nowB = b->dump();
            const bool still = nowA == lastA && nowB == lastB;
            lastA = nowA;
            lastB = nowB;
            if (still && a->sql(kPendingWork) == "0,0,0,0,0" && b->sql(kPendingWork) == "0,0,0,0,0")
                return true;
        }
        return false;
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
        const QJsonObject account{{"email", "family@example.com"}, {"password", "correct horse 42"}};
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
};

QTEST_GUILESS_MAIN(TestSyncDevices)
#include "tst_sync_devices.moc"
