// The change messages as the local service receives them: the senders, the
// single edits, the pending deletions and the two bulk pushes.

#include "sync_test_support.h"

#include "core/db/app_database.h"
#include "features/sync/model/change_message.h"
#include "features/sync/model/library_repair.h"
#include "features/sync/model/sync_push_service.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// The fraction must have three digits or six, so both 09:30:00.123Z and 09:30:00.123456Z match,
// while 09:30:00.12Z or a stamp with an offset in place of the Z does not. The anchors make it
// cover the whole string. It checks the form alone: a month of 13 would match.
const QRegularExpression kStamp(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?Z$)"));

// The order of the changes and their duplicates are kept, since the cases compare whole lists as
// well as counts. A change without a type gives an empty string instead of being left out, so it
// would still show in such a comparison.
QStringList types(const QJsonArray &changes)
{
    QStringList out;
    for (const QJsonValue &c : changes)
        out.append(c.toObject().value("type").toString());
    return out;
}

} // namespace

// Runs the device's real push and sync code against a local service and judges it by what arrives
// there. A case usually signs a device in with bootstrap(), puts rows straight into its database
// by SQL, and calls one push or lets the engine tick. It then reads the service's request log or
// snapshot and the device's rows. The service is the one member the cases share, and init() makes
// it anew for each of them; devices live inside the case, so they are gone before cleanup() drops
// the service they talk to.
class TestSyncMessages : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> service;

    // The initial push's flag, so a case can skip it.
    static QString flagKey(SyncDeviceHarness &device)
    {
        // The key carries the account's id, so another account on the same database has its own
        // flag. It reads the session, so the device must have been signed in by bootstrap() first.
        return "sync.initial_pushed." + device.auth().session()->userUid;
    }

    // The account's first pull as done, so the device's own profile goes out.
    static bool markPulled(SyncDeviceHarness &device)
    {
        // Writes the same per-account key that the engine asks for, taken from the engine itself
        // so that the two can't drift apart. This too needs a session, so call it after
        // bootstrap() and before the push it should affect.
        return device.exec(QStringLiteral("INSERT INTO app_settings (key, value) VALUES ('%1', 'true')")
                               .arg(SyncEngine::pulledOnceKey(device.auth().session()->userUid)));
    }

    // The family's profile and its Unsorted playlist, as the first device sent them.
    void postFamily(const QString &token, const QString &name)
    {
        // The profile stands before the playlist because the playlist's payload names it by the id
        // "fam". The changes are posted straight to the service under the account's token, without
        // the device's push code, and carry the id of another device, "device-a".
        const QJsonArray changes{
            QJsonObject{{"type", "profile.upsert"}, {"id", "fam"}, {"deviceUid", "device-a"},
                        {"updatedAt", "2026-01-01T00:00:00.000Z"},
                        {"payload", QJsonObject{{"name", name}, {"emoji", "x"}, {"color", 1}, {"sortOrder", 0}}}},
            QJsonObject{{"type", "playlist.upsert"}, {"id", "fam-u"}, {"deviceUid", "device-a"},
                        {"updatedAt", "2026-01-01T00:00:00.000Z"},
                        {"payload", QJsonObject{{"profileId", "fam"}, {"name", "未分類"}, {"color", 1}, {"sortOrder", 0},
                                                {"isUncategorized", true}, {"loopChecked", false}}}}};
        QCOMPARE(service->post("/api/sync/changes", QJsonObject{{"changes", changes}}, token).status, 200);
    }

private Q_SLOTS:
    void init()
    {
        // Qt Test calls this before every case and before every data row, so ids such as "v1" can
        // be reused freely and no request log or snapshot carries over. Failing here skips the
        // case itself.
        service = std::make_unique<ServiceFixture>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorText()));
    }
    // Runs after a failed case as well, so a service left with an unused fault does not reach the
    // next one.
    void cleanup() { service.reset(); }

    void stampsHaveMillisecondsAndMicrosecondsOnlyWhenSet()
    {
        using namespace std::chrono;
        // 1714555800123 ms since the epoch is 1714555800 s, which is 2024-05-01 09:30:00 UTC, and
        // 123 ms. The value is fixed, so the expected text does not depend on the clock or on the
        // machine's time zone.
        const system_clock::time_point at{milliseconds(1714555800123)};
        QCOMPARE(syncStamp(at), QString("2024-05-01T09:30:00.123Z"));
        // The 456 extra microseconds follow the 123 milliseconds as three more digits, giving
        // .123456. Without them the stamp above stops at .123 and is not padded with zeros.
        QCOMPARE(syncStamp(at + microseconds(456)), QString("2024-05-01T09:30:00.123456Z"));
        QVERIFY(kStamp.match(syncStampNow()).hasMatch());
        // A random (version 4) UUID in lower case and without braces: the third group starts with
        // 4 and the fourth with 8, 9, a or b. QUuid's default text form has braces and would fail
        // here.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(newCloudId())
                    .hasMatch());
    }

    // The sender keeps a given stamp, always puts its own device id, and says
    // whether the service took the change.
    void sendersStampAndJudge()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        SyncEngine &engine = device.engine();
        // The device has not signed in yet, so there is no account to send for: the future gives
        // false and no change reaches the service.
        QCOMPARE(awaitFuture(engine.pushChange(QJsonObject{{"type", "note.delete"}, {"id", "n1"}})), false);
        QVERIFY(sentChanges(*service).isEmpty());

        QVERIFY(device.bootstrap());
        const QString deviceUid = device.auth().session()->deviceUid;
        // The stamp is given and must survive as it is; the device id is given too, but must be
        // replaced by the session's own.
        QVERIFY(awaitFuture(engine.pushChange(QJsonObject{
            {"type", "note.delete"}, {"id", "n1"}, {"updatedAt", "2024-05-01T09:30:00.123Z"}, {"deviceUid", "forged"}})));
        // The first of these has no stamp and the second has a null one. Both count as missing,
        // and both get one stamp made for the whole batch, as the comparison with batchStamp below
        // shows.
        QVERIFY(awaitFuture(engine.pushChanges(QJsonArray{QJsonObject{{"type", "note.delete"}, {"id", "n2"}},
                                                          QJsonObject{{"type", "note.delete"}, {"id", "n3"}, {"updatedAt", QJsonValue()}}})));
        // An empty batch gives false, the same answer as a failed send, so a caller can't read
        // false as proof that the service refused something.
        QCOMPARE(awaitFuture(engine.pushChanges(QJsonArray())), false);
        // The answer 503 must turn into false for the caller. The change n4 is therefore not among
        // the three expected below.
        service->injectFault("/api/sync/changes", QJsonObject{{"status", 503}});
        QCOMPARE(awaitFuture(engine.pushChange(QJsonObject{{"type", "note.delete"}, {"id", "n4"}})), false);

        // The changes come in the order of the calls: n1 from the single send, then n2 and n3 from
        // the batch.
        const QJsonArray sent = sentChanges(*service, 3);
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(0).toObject().value("updatedAt").toString(), QString("2024-05-01T09:30:00.123Z"));
        const QString batchStamp = sent.at(1).toObject().value("updatedAt").toString();
        QVERIFY(kStamp.match(batchStamp).hasMatch());
        QCOMPARE(sent.at(2).toObject().value("updatedAt").toString(), batchStamp);
        for (const QJsonValue &c : sent)
            QCOMPARE(c.toObject().value("deviceUid").toString(), deviceUid);
    }

    // Each queued deletion is sent alone; a failed one stays; a row that
    // cannot make a message is dropped unsent, and so is one whose record is
    // on the device again (sent, it would delete the newer record).
    void pendingDeletions()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        // The times rise in the order of the rows, so the video's deletion is first either way and
        // meets the fault set below. Of the nine rows three make a message: v1, pl1:v1 and n1.
        // Three memberships lack the colon or one side of it, "shelf" is no known type, and the
        // last two name a membership and a note that the statements after them put back on the
        // device.
        QVERIFY(device.exec(
            "INSERT INTO pending_sync_deletions (entity_type, cloud_id, deleted_at) VALUES "
            "('video', 'v1', '2024-01-01 00:00:01'), ('membership', 'pl1:v1', '2024-01-01 00:00:02'),"
            "('membership', 'nocolon', '2024-01-01 00:00:03'), ('membership', ':v1', '2024-01-01 00:00:04'),"
            "('membership', 'pl1:', '2024-01-01 00:00:05'), ('shelf', 's1', '2024-01-01 00:00:06'),"
            "('note', 'n1', '2024-01-01 00:00:07'), ('membership', 'pl-back:v-back', '2024-01-01 00:00:08'),"
            "('note', 'n-back', '2024-01-01 00:00:09');"
            "INSERT INTO videos (id, title, kind, cloud_video_id) VALUES (7, 'Back', 'local', 'v-back');"
            "INSERT INTO playlists (id, profile_id, name, color, cloud_playlist_id) "
            "SELECT 70, id, 'Filed again', 0, 'pl-back' FROM profiles LIMIT 1;"
            "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (70, 7, 0);"
            "INSERT INTO video_notes (video_id, position_ms, body, cloud_note_id) VALUES (7, 0, 'again', 'n-back')"));
        // The first send fails: only that row stays.
        service->injectFault("/api/sync/changes", QJsonObject{{"status", 500}});
        // The queue is worked through by the engine's first tick, not by a call of its own. The
        // 500 hits one request and the later ones in the same tick go through, so one failure must
        // not stop the rest of the queue.
        QVERIFY(awaitFuture(device.engine().start()));
        const QJsonArray sent = sentChanges(*service, 2);
        QCOMPARE(types(sent), QStringList({"playlist_video.delete", "note.delete"}));
        // The queued id "pl1:v1" is taken apart at the colon: the left part is the playlist and
        // the right part the video. That is why a row with either part empty can't make a message.
        QCOMPARE(sent.at(0).toObject().value("payload").toObject(),
                 QJsonObject({{"playlistId", "pl1"}, {"videoId", "v1"}}));
        // One row is left of nine. The two sent were deleted after the service took them, and the
        // six that could not or should not be sent are gone as well, so they don't come up at
        // every tick.
        QCOMPARE(device.sql("SELECT entity_type || ':' || cloud_id FROM pending_sync_deletions"), QString("video:v1"));
        // The fault is used up, so the deletion that stayed goes out now, as the third and last
        // change in the log.
        device.tickByTimer();
        QCOMPARE(types(sentChanges(*service, 3)).last(), QString("video.delete"));
        QCOMPARE(device.sql("SELECT COUNT(*) FROM pending_sync_deletions"), QString("0"));
    }

    // After a pull, the local memberships the service lacks go again: an
    // orphan's (a video no membership of the service names), and one whose
    // playlist and video the service holds, as when it dropped the membership
    // with a deleted playlist that another device's later rename brought back.
    // Not one of a playlist the service does not hold; and once sent, the next
    // pull finds them all.
    void membershipsTheServiceLacksGoAgain()
    {
        // The service will hold v1, v2 and v3, the playlists pl-a and pl-b, and the memberships
        // pl-b:v2 and pl-b:v3. The device will hold pl-a:v1, pl-a:v2, pl-b:v2 and pl-x:v3.
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        const QString token = device.auth().session()->token;
        QJsonArray remote;
        // Collects the changes in one array, in the order of the calls, so that videos and
        // playlists stand before the memberships that name them and all go in a single request.
        const auto change = [&](const QString &type, const QString &id, const QJsonObject &payload) {
            remote.append(QJsonObject{{"type", type}, {"id", id}, {"updatedAt", "2030-01-01T00:00:00.000Z"},
                                      {"deviceUid", "other-device"}, {"payload", payload}});
        };
        for (const char *v : {"v1", "v2", "v3"})
            change("video.meta_upsert", v, {{"title", v}, {"kind", "local"}});
        for (const char *p : {"pl-a", "pl-b"})
            change("playlist.upsert", p, {{"profileId", "elsewhere"}, {"name", p}, {"color", 0}, {"sortOrder", 0}});
        // No membership names v1, which makes it the orphan. v2 and v3 are filed in pl-b, so a
        // check that looked for orphans alone would miss pl-a:v2.
        for (const char *v : {"v2", "v3"})
            change("playlist_video.upsert", QStringLiteral("pl-b:") + v,
                   {{"playlistId", "pl-b"}, {"videoId", v}, {"sortOrder", 0}});
        QCOMPARE(service->post("/api/sync/changes", {{"changes", remote}}, token).status, 200);
        // The inner SELECT numbers the playlists 1 to 3, which become the local ids 11 (pl-a), 12
        // (pl-b) and 13 (pl-x). They hang on the device's existing profile, whatever its id is.
        QVERIFY(device.exec(
            "INSERT INTO videos (id, title, kind, cloud_video_id) VALUES (1, 'v1', 'local', 'v1'),"
            "(2, 'v2', 'local', 'v2'), (3, 'v3', 'local', 'v3');"
            "INSERT INTO playlists (id, profile_id, name, color, cloud_playlist_id) "
            "SELECT 10 + n, (SELECT id FROM profiles LIMIT 1), 'p' || n, 0, c FROM "
            "(SELECT 1 AS n, 'pl-a' AS c UNION ALL SELECT 2, 'pl-b' UNION ALL SELECT 3, 'pl-x');"
            "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (11, 1, 0), (11, 2, 1), (12, 2, 0),"
            "(13, 3, 0)"));
        // The setup's own post holds membership changes too; without clearing the log they would
        // be counted as sent by the device.
        clearRequestLog(*service);
        // Reads the log at the time of each call, so it serves both ticks. The ids are sorted
        // because the order in which the memberships go again does not matter here.
        const auto membershipsSent = [&] {
            QStringList ids;
            for (const QJsonValue &c : sentChanges(*service))
                if (c.toObject().value("type") == "playlist_video.upsert")
                    ids.append(c.toObject().value("id").toString());
            ids.sort();
            return ids;
        };
        QVERIFY(awaitFuture(device.engine().start()));
        // pl-a:v1 goes as the orphan's, and pl-a:v2 because the service has both of its ends but
        // not the membership. pl-b:v2 is there already, and pl-x:v3 stays back because the service
        // does not know pl-x.
        QCOMPARE(membershipsSent(), QStringList({"pl-a:v1", "pl-a:v2"}));
        clearRequestLog(*service);
        device.tickByTimer();
        // Shows that the second tick really pulled. Without this the empty list that follows would
        // also pass if the tick had done nothing.
        QVERIFY(requestLines(*service).contains("GET /api/sync/snapshot"));
        QCOMPARE(membershipsSent(), QStringList());
    }

    // Videos without a cloud id go in batches of 25; a full batch asks again.
    void pendingMetadataBatches_data()
    {
        QTest::addColumn<int>("videos"); // one of them a video-site video
        QTest::addColumn<int>("requests");
        QTest::newRow("24: one batch") << 24 << 1;
        // A batch of 25 can't tell whether more rows wait, so the device looks again; the second
        // look finds none and must not post an empty request. With 26 it finds one, which makes
        // the second request.
        QTest::newRow("25: a full batch asks again, finds none") << 25 << 1;
        QTest::newRow("26: a full batch asks again, sends the rest") << 26 << 2;
        // 51 is 25 + 25 + 1.
        QTest::newRow("51: three batches") << 51 << 3;
    }
    void pendingMetadataBatches()
    {
        QFETCH(int, videos);
        QFETCH(int, requests);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        QStringList rows;
        // One fewer than asked for, because the embedded video inserted below completes the
        // number: for 24 this makes 23 local clips and one embed.
        for (int i = 0; i < videos - 1; ++i)
            rows.append(QStringLiteral("('clip %1', 'local', '/m/%1.mp4', 'h%1')").arg(i));
        // All the videos are filed in one playlist that has a cloud id already, so what a
        // membership message still lacks is the video's id, and that is made by this very push.
        QVERIFY(device.exec("INSERT INTO videos (title, kind, file_path, content_hash) VALUES " + rows.join(',')
                            + "; INSERT INTO videos (title, kind, youtube_id) VALUES ('embed', 'youtube_embed', 'yt1');"
                              "INSERT INTO playlists (profile_id, name, color, cloud_playlist_id) "
                              "SELECT id, 'Warm-up', 0, 'pl-w' FROM profiles LIMIT 1;"
                              "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) "
                              "SELECT (SELECT id FROM playlists WHERE cloud_playlist_id = 'pl-w'), id, id FROM videos"));
        LogCapture log;
        clearRequestLog(*service);
        awaitFuture(device.push().pushPendingMetadata());
        // Counts requests, not changes, since the size of the batches can be seen only in how the
        // changes are split up.
        const int posts = int(requestLines(*service).count("POST /api/sync/changes"));
        QCOMPARE(posts, requests);
        // Every video must have an id afterwards, those of the last, partly filled batch included.
        QCOMPARE(device.sql("SELECT COUNT(*) FROM videos WHERE cloud_video_id IS NULL"), QString("0"));
        // The kind decides the state: the embed is synced once its details are taken, while a
        // local video must not be marked so by this push, as the next query checks.
        QCOMPARE(device.sql("SELECT sync_state FROM videos WHERE kind = 'youtube_embed'"), QString("synced"));
        QCOMPARE(device.sql("SELECT COUNT(*) FROM videos WHERE kind = 'local' AND sync_state = 'synced'"), QString("0"));
        // One membership message per membership, with the new ids.
        const QJsonArray sent = sentChanges(*service, 2 * videos);
        // Two messages for each video, one with its details and one for its place in the playlist:
        // 48 for 24 videos, 102 for 51.
        QCOMPARE(types(sent).count("video.meta_upsert"), videos);
        QCOMPARE(types(sent).count("playlist_video.upsert"), videos);
        const QString firstId = device.sql("SELECT cloud_video_id FROM videos ORDER BY id LIMIT 1");
        QVERIFY(types(sent).contains("playlist_video.upsert"));
        // Looks for the membership of the first video under the id now stored in its row. This
        // ties the message to the database: a membership built with an id that was not kept would
        // not be found.
        bool found = false;
        for (const QJsonValue &c : sent)
            if (c.toObject().value("id").toString() == "pl-w:" + firstId)
                found = true;
        QVERIFY(found);
    }

    // A note, a state and a favourite set before the video had a cloud id
    // could not be sent then; they go with its details, in the same request.
    void editsBeforeTheCloudIdGoWithTheDetails()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        // Video 1 has something of every sort to send: a favourite, a mirrored state with two
        // points, one note that already has a cloud id and one without. Video 2 has a state row
        // with nothing set and is no favourite, so beyond its details it should add nothing.
        QVERIFY(device.exec(
            "INSERT INTO videos (id, title, kind, file_path, is_favorite) VALUES (1, 'New', 'local', '/m/1.mp4', 1),"
            "(2, 'Plain', 'local', '/m/2.mp4', 0);"
            "INSERT INTO video_states (video_id, mirrored, ab_start_ms, ab_end_ms) VALUES (1, 1, 1000, 3000), (2, 0, NULL, NULL);"
            "INSERT INTO video_notes (video_id, position_ms, body, cloud_note_id, updated_at_iso) VALUES "
            "(1, 500, 'knee', 'n-made', '2024-05-01T09:30:00.123Z'), (1, 900, 'arm', NULL, NULL)"));
        clearRequestLog(*service);
        awaitFuture(device.push().pushPendingMetadata());
        // One request carries it all, so the service can't end up with the details but without the
        // edits that belong to them.
        QCOMPARE(int(requestLines(*service).count("POST /api/sync/changes")), 1);
        const QString v1 = device.sql("SELECT cloud_video_id FROM videos WHERE id = 1");
        QStringList got;
        // Turns each change into a short line that a plain list can be compared with. The video's
        // new id is random, so it is written as "v1" where it fits and as "other" where it does
        // not; the messages with the details themselves are passed over.
        for (const QJsonValue &c : sentChanges(*service, 5)) {
            const QJsonObject change = c.toObject();
            const QJsonObject payload = change.value("payload").toObject();
            const QString type = change.value("type").toString();
            if (type == "video.favorite" || type == "video.state.update")
                got.append(type + ' ' + (change.value("id").toString() == v1 ? "v1" : "other") + ' '
                           + QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
            else if (type == "note.upsert")
                got.append(type + ' ' + payload.value("body").toString() + ' '
                           + (payload.value("videoId").toString() == v1 ? "v1" : "other"));
        }
        // The order counts: favourite, state, then the notes. The state goes whole, so it also
        // holds values the insert did not name, such as the tempo of 120. The JSON text can be
        // compared as it stands because QJsonObject keeps its keys sorted. A line for video 2
        // would show up as "other".
        QCOMPARE(got, QStringList({
            R"(video.favorite v1 {"isFavorite":true})",
            R"(video.state.update v1 {"abEndMs":3000,"abStartMs":1000,"metronomeBpm":120,"metronomeEnabled":false,"metronomeOffsetMs":0,"mirrored":true,"rotation":0})",
            "note.upsert knee v1",
            "note.upsert arm v1",
        }));
        // The note "arm" was given an id on the way out and must keep it, or a later edit would
        // make a second note of it.
        QCOMPARE(device.sql("SELECT COUNT(*) FROM video_notes WHERE cloud_note_id IS NULL"), QString("0"));
        // An id that was there before the push is used and not replaced.
        QCOMPARE(device.sql("SELECT cloud_note_id FROM video_notes WHERE body = 'knee'"), QString("n-made"));
    }

    // Edits made while the details are on their way find no cloud id, so their
    // own sends stop there: they follow the details once the ids are stored, and
    // only what changed goes again.
    void editsDuringTheMetadataPushFollowIt()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        // The first request will hold seven changes from these rows: two videos, two states, one
        // note and two memberships. Video 2 is not touched later, so none of its changes may go a
        // second time.
        QVERIFY(device.exec(
            "INSERT INTO videos (id, title, kind, file_path) VALUES (1, 'New', 'local', '/m/1.mp4'),"
            "(2, 'Other', 'local', '/m/2.mp4');"
            "INSERT INTO video_states (video_id, ab_start_ms) VALUES (1, 1000), (2, 500);"
            "INSERT INTO video_notes (video_id, position_ms, body) VALUES (2, 100, 'still');"
            "INSERT INTO playlists (profile_id, name, color, cloud_playlist_id) "
            "SELECT id, 'Warm-up', 0, 'pl-w' FROM profiles LIMIT 1;"
            "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) "
            "SELECT (SELECT id FROM playlists WHERE cloud_playlist_id = 'pl-w'), id, id FROM videos"));
        clearRequestLog(*service);
        // All on the database's queue before the event loop turns: the batch's
        // read first, then the edits' own sends and their writes; its ids are
        // stored only once the service answered.
        QFuture<void> pushed = device.push().pushPendingMetadata();
        // The range goes from 1000 without an end to 1000 to 3000. The batch has been read by then
        // but its ids are not stored, so this send finds video 1 without one.
        device.push().pushAbRange(1, 1000, 3000);
        Video favourite;
        favourite.id = 1;
        favourite.isFavorite = true;
        device.push().pushVideoFavorite(favourite, true);
        // The rows behind the edits: the end of the range, the favourite, a new note and a
        // membership taken away. They must be written before the event loop runs again, or the
        // batch's answer could come first and there would be no edit to catch up with.
        QVERIFY(device.exec("UPDATE video_states SET ab_end_ms = 3000 WHERE video_id = 1;"
                            "UPDATE videos SET is_favorite = 1 WHERE id = 1;"
                            "INSERT INTO video_notes (video_id, position_ms, body) VALUES (1, 2000, 'late');"
                            "DELETE FROM playlist_videos WHERE video_id = 1"));
        // The future covers the follow-up as well: when it is done, the second request has been
        // sent.
        awaitFuture(pushed);

        const QJsonArray sent = sentChanges(*service, 11);
        QCOMPARE(int(requestLines(*service).count("POST /api/sync/changes")), 2);
        QJsonArray again;
        // Each request to that path overwrites the last, so what remains is the list of the second
        // and final one.
        for (const QJsonValue &r : service->requestLog())
            if (r.toObject().value("path").toString() == "/api/sync/changes")
                again = r.toObject().value("body").toObject().value("changes").toArray();
        // Four edits, four messages. The removed membership has to go as a deletion, because the
        // first request had already filed video 1 on the service. The unchanged title of video 1
        // is not sent again.
        QCOMPARE(types(again),
                 QStringList({"video.favorite", "video.state.update", "note.upsert", "playlist_video.delete"}));
        // Seven changes with the details and four that follow. One more would mean that something
        // unchanged was repeated.
        QCOMPARE(sent.size(), 7 + 4);

        const QString v1 = device.sql("SELECT cloud_video_id FROM videos WHERE id = 1");
        // What counts in the end is what the service holds after both requests, so the rest of the
        // case reads that instead of the messages.
        const QJsonObject snapshot = service->get("/api/sync/snapshot", device.auth().session()->token).json();
        QJsonObject state, video;
        for (const QJsonValue &s : snapshot.value("videoStates").toArray())
            if (s.toObject().value("videoId").toString() == v1)
                state = s.toObject();
        for (const QJsonValue &v : snapshot.value("videos").toArray())
            if (v.toObject().value("id").toString() == v1)
                video = v.toObject();
        // The start came with the first request and again with the second; the end can only have
        // come with the second. Both must stand together in one state.
        QCOMPARE(state.value("abStartMs").toInteger(), 1000);
        QCOMPARE(state.value("abEndMs").toInteger(), 3000);
        QVERIFY(video.value("isFavorite").toBool());
        QStringList notes;
        for (const QJsonValue &n : snapshot.value("videoNotes").toArray())
            notes.append(n.toObject().value("body").toString());
        notes.sort();
        QCOMPARE(notes, QStringList({"late", "still"}));
        QStringList members;
        for (const QJsonValue &m : snapshot.value("playlistVideos").toArray())
            members.append(m.toObject().value("videoId").toString() == v1 ? "v1" : "other");
        // Both videos were filed by the first request, and the deletion in the second took video 1
        // out again.
        QCOMPARE(members, QStringList({"other"}));
    }

    // The first full push: profiles, videos (a favourite twice), playlists,
    // memberships, notes, settings without the device-local ones, practice days.
    void initialPush()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        // The rows carry old stamps on purpose of the checks below: the favourite that of 3 March
        // and the state that of 4 April 2024, which must go out as they are. The setting
        // "kiosk_mode" stays on the device, while "daily_goal" goes.
        QVERIFY(device.exec(
            "INSERT INTO videos (id, title, kind, file_path, is_favorite, favorite_updated_at) VALUES "
            "(1, 'Fav', 'local', '/m/1.mp4', 1, '2024-03-03T00:00:00.000Z'), (2, 'Plain', 'local', '/m/2.mp4', 0, NULL);"
            "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) "
            "SELECT (SELECT id FROM playlists LIMIT 1), 1, 0;"
            "INSERT INTO video_notes (video_id, position_ms, body) VALUES (1, 500, 'knee');"
            "INSERT INTO video_states (video_id, mirrored, ab_start_ms, ab_end_ms, metronome_enabled, metronome_bpm, "
            "updated_at_iso) VALUES (1, 1, 1800, 3720, 1, 96, '2024-04-04T00:00:00.000Z');"
            "INSERT INTO profile_settings (profile_id, key, value) SELECT id, 'kiosk_mode', 'true' FROM profiles;"
            "INSERT INTO profile_settings (profile_id, key, value) SELECT id, 'daily_goal', '600' FROM profiles;"
            "INSERT INTO practice_days (date, total_seconds) VALUES (1714500000, 90)"));
        // A slice fails: no flag, and the next tick sends everything again.
        SyncEngine &engine = device.engine();
        SyncPushService &push = device.push();
        // The engine calls the push through this hook during a tick, and takes it as it finds it;
        // without it, start() and the later ticks would send no initial state. Both objects belong
        // to the device, so the captured reference lasts as long as the engine.
        engine.initialPush = [&] { return push.pushInitialStateIfNeeded(); };
        // With the device's own profile this makes 101. The settings above were inserted before
        // these, so they belong to the first profile alone and the count of settings stays at one.
        QVERIFY(device.exec("INSERT INTO profiles (name, color, emoji) VALUES " + [] {
            QStringList rows;
            for (int i = 0; i < 100; ++i)
                rows.append(QStringLiteral("('kid %1', 1, 'x')").arg(i));
            return rows.join(',');
        }()));
        // With a count of 1 the fault is used up by the first request to this path, and the retry
        // at the next tick meets a working service.
        service->injectFault("/api/sync/changes", QJsonObject{{"status", 503}, {"count", 1}});
        LogCapture log;
        QVERIFY(awaitFuture(engine.start()));
        QCOMPARE(log.count("[SyncPush] initial push incomplete; will retry next tick"), 1);
        // The flag may be set only after everything was taken. Set here, it would keep the data
        // that failed from being sent by later ticks.
        QCOMPARE(device.sql("SELECT COUNT(*) FROM app_settings WHERE key = ?", {flagKey(device)}), QString("0"));
        // The profiles got their ids during the failed try. They are read now to be compared after
        // the retry: new ids would leave twins on the service if part of the first try had been
        // taken.
        const QString ids = device.sql("SELECT cloud_profile_id FROM profiles ORDER BY id");
        // From here on the log holds the retry alone, so the counts below show that it sent
        // everything again and not just the part that failed.
        clearRequestLog(*service);
        device.tickByTimer();
        QCOMPARE(device.sql("SELECT value FROM app_settings WHERE key = ?", {flagKey(device)}), QString("true"));
        QCOMPARE(device.sql("SELECT cloud_profile_id FROM profiles ORDER BY id"), ids);
        // The videos' ids never reached the service, so that tick's pull released
        // them (a video the service does not know starts again); they get new ones.
        QCOMPARE(device.sql("SELECT COUNT(*) FROM videos WHERE cloud_video_id IS NULL"), QString("0"));

        const QJsonArray sent = sentChanges(*service, 109);
        const QStringList kinds = types(sent);
        // The 100 inserted profiles and the device's own.
        QCOMPARE(kinds.count("profile.upsert"), 101);
        // The points, mirror and metronome the device had before it signed in, under their own stamp.
        QCOMPARE(kinds.count("video.state.update"), 1);
        QCOMPARE(kinds.count("video.meta_upsert"), 2);
        QCOMPARE(kinds.count("video.favorite"), 1);
        // A lower bound, because the pull in the same tick can send the membership once more.
        QVERIFY(kinds.count("playlist_video.upsert") >= 1); // and the Unsorted filing sent again by the pull
        QCOMPARE(kinds.count("note.upsert"), 1);
        // Two settings are in the table and one may leave the device; the loop below checks that
        // it is "daily_goal".
        QCOMPARE(kinds.count("settings.upsert"), 1);
        QCOMPARE(kinds.count("practice_day.upsert"), 1);
        for (const QJsonValue &c : sent) {
            const QJsonObject change = c.toObject();
            // Holds for rows with a stamp of their own and for those without one, such as the
            // note: each message has to leave with a stamp of the full form.
            QVERIFY(kStamp.match(change.value("updatedAt").toString()).hasMatch());
            if (change.value("type") == "video.favorite")
                QCOMPARE(change.value("updatedAt").toString(), QString("2024-03-03T00:00:00.000Z"));
            if (change.value("type") == "video.state.update") {
                // The old stamp must go along, not the time of the push. Otherwise an old state
                // would look new and win over a later edit from another device.
                QCOMPARE(change.value("updatedAt").toString(), QString("2024-04-04T00:00:00.000Z"));
                const QJsonObject state = change.value("payload").toObject();
                QCOMPARE(state.value("abStartMs").toInt(), 1800);
                QCOMPARE(state.value("abEndMs").toInt(), 3720);
                QCOMPARE(state.value("mirrored").toBool(), true);
                QCOMPARE(state.value("metronomeBpm").toInt(), 96);
            }
            if (change.value("type") == "settings.upsert")
                QCOMPARE(change.value("payload").toObject().value("key").toString(), QString("daily_goal"));
        }
        // Done once: the next tick sends nothing of it.
        clearRequestLog(*service);
        // With the flag set and nothing changed in between, a tick has nothing to send, so the
        // empty list covers every kind of change and not just the profiles.
        device.tickByTimer();
        QVERIFY(sentChanges(*service).isEmpty());
    }

    // Before the account's first pull a new database's own profile is held
    // back with its Unsorted playlist (no cloud id, no flag), exactly while the
    // pull would drop it; a profile the user made theirs goes at once.
    void seedProfileWaitsForTheFirstPull_data()
    {
        // "setup" is SQL run before the push, "pulled" marks the account's first pull as done, and
        // "held" says whether the profile must stay back.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("pulled");
        QTest::addColumn<bool>("held");
        // The one row of five that is held: nothing was done to the profile and no pull has been
        // made. Each of the other rows changes a single thing, which must be enough by itself to
        // let the profile go.
        QTest::newRow("untouched, before the first pull") << QString() << false << true;
        QTest::newRow("untouched, pulled before") << QString() << true << false;
        QTest::newRow("renamed") << "UPDATE profiles SET name = 'Mia'" << false << false;
        // The profile's name and colour are untouched here; it is the filed video that makes it
        // the user's own. The statement counts on the new database having its Unsorted playlist
        // under id 1.
        QTest::newRow("a video in its Unsorted playlist")
            << "INSERT INTO videos (id, title, kind) VALUES (1, 'v', 'local');"
               "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (1, 1, 0)"
            << false << false;
        QTest::newRow("a second playlist")
            << "INSERT INTO playlists (profile_id, name, color) VALUES (1, 'mine', 1)" << false << false;
    }

    void seedProfileWaitsForTheFirstPull()
    {
        QFETCH(QString, setup);
        QFETCH(bool, pulled);
        QFETCH(bool, held);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        if (!setup.isEmpty())
            QVERIFY(device.exec(setup));
        if (pulled)
            QVERIFY(markPulled(device));
        // Called directly, without starting the engine, so no pull runs in between and the
        // "pulled" column alone decides.
        awaitFuture(device.push().pushInitialStateIfNeeded());
        QCOMPARE(types(sentChanges(*service)).contains("profile.upsert"), !held);
        // SQLite gives "1" or "0" for IS NULL. Held means both ids are still null ("1") and no
        // flag is stored ("0"); otherwise it is the reverse. The flag must stay off while the
        // profile is held, or the push would not be tried again after the pull.
        const QString yes = held ? "1" : "0", no = held ? "0" : "1";
        QCOMPARE(device.sql("SELECT cloud_profile_id IS NULL FROM profiles WHERE id = 1"), yes);
        QCOMPARE(device.sql("SELECT cloud_playlist_id IS NULL FROM playlists WHERE profile_id = 1 AND is_uncategorized = 1"), yes);
        QCOMPARE(device.sql("SELECT COUNT(*) FROM app_settings WHERE key = ?", {flagKey(device)}), no);
    }

    // A second device signing in to a family: its own new profile never
    // becomes a twin. It takes the family's profile of the same name, or is
    // dropped beside a profile of another name (the device then shows the
    // family's); a new family, whose pull brought no profile, gets it next tick.
    void secondDeviceEndsWithTheFamilysProfile_data()
    {
        // "profiles" and "playlists" are the device's rows at the end, with the columns joined by
        // commas: local id, name and cloud id for a profile, profile id and cloud id for a
        // playlist.
        QTest::addColumn<QString>("family"); // the family's profile, none when empty
        QTest::addColumn<QString>("profiles");
        QTest::addColumn<QString>("playlists");
        // The local id 1 stays, so the device's own row was bound to the family's profile and not
        // replaced by a new one.
        QTest::newRow("the family's profile has the same name") << "じぶん" << "1,じぶん,fam" << "1,fam-u";
        // Row 1 is gone and the family's profile came in as row 2, which its Unsorted playlist
        // names as well.
        QTest::newRow("the family's profile has another name") << "Mia" << "2,Mia,fam" << "2,fam-u";
        QTest::newRow("a new family") << "" << "1,じぶん,own" << "1,own";
    }

    void secondDeviceEndsWithTheFamilysProfile()
    {
        QFETCH(QString, family);
        QFETCH(QString, profiles);
        QFETCH(QString, playlists);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        // Profile 1 is the one being shown. When that row is dropped in the second data row, the
        // setting must move to the profile that took its place.
        QVERIFY(device.exec("INSERT INTO app_settings (key, value) VALUES ('active_profile_id', '1')"));
        const QString token = device.auth().session()->token;
        if (!family.isEmpty())
            postFamily(token, family);
        SyncEngine &engine = device.engine();
        SyncPushService &push = device.push();
        engine.initialPush = [&] { return push.pushInitialStateIfNeeded(); };
        // The first tick pulls while the device's profile is still held back. The next one is
        // needed for the new family: there the pull found no profile, and the initial push now
        // sends the device's own.
        QVERIFY(awaitFuture(engine.start()));
        device.tickByTimer();
        // The ids this device made itself read as "own".
        const auto named = [&](QString rows) {
            for (const QString &own : {device.sql("SELECT cloud_profile_id FROM profiles WHERE cloud_profile_id <> 'fam'"),
                                       device.sql("SELECT cloud_playlist_id FROM playlists WHERE cloud_playlist_id <> 'fam-u'")})
                if (!own.isEmpty())
                    rows.replace(own, QStringLiteral("own"));
            return rows;
        };
        QCOMPARE(named(device.sql("SELECT id, name, cloud_profile_id FROM profiles")), profiles);
        QCOMPARE(named(device.sql("SELECT profile_id, cloud_playlist_id FROM playlists")), playlists);
        // The first field of the expected row is the local id, so the active profile must be 1, 2
        // and 1 for the three data rows.
        QCOMPARE(device.sql("SELECT value FROM app_settings WHERE key = 'active_profile_id'"), profiles.section(',', 0, 0));
        // The service, too, holds one profile and one Unsorted playlist.
        const QJsonObject snapshot = service->get("/api/sync/snapshot", token).json();
        // The device could look right and still have left a twin on the service, which other
        // devices would then pull.
        QCOMPARE(snapshot.value("profiles").toArray().size(), 1);
        QCOMPARE(snapshot.value("playlists").toArray().size(), 1);
        QCOMPARE(device.sql("SELECT value FROM app_settings WHERE key = ?", {flagKey(device)}), QString("true"));
    }

    // The device's own profile touched by a single edit before the first pull
    // (its colour, its Unsorted playlist's loop, a practice day): the edit
    // gives it no cloud id, so the pull still binds it to the family's profile
    // and no twin comes back. After the first pull the same edit goes at once.
    void aSingleEditBeforeTheFirstPullMakesNoTwin_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("pulled");
        // Gives six rows: each of the three edits once before the first pull and once after it.
        for (const char *edit : {"profile.upsert", "playlist.upsert", "practice_day.upsert"}) {
            QTest::addRow("%s before the first pull", edit) << QString(edit) << false;
            QTest::addRow("%s after it", edit) << QString(edit) << true;
        }
    }

    void aSingleEditBeforeTheFirstPullMakesNoTwin()
    {
        QFETCH(QString, edit);
        QFETCH(bool, pulled);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        const QString token = device.auth().session()->token;
        // The same name as the device's own profile, so the pull can bind the two.
        postFamily(token, "じぶん");
        clearRequestLog(*service);
        if (pulled)
            QVERIFY(markPulled(device));
        // The sends below take the edit as an argument and do not stand for the row, so the
        // changed colour and loop are written here first.
        QVERIFY(device.exec("UPDATE profiles SET color = 7; UPDATE playlists SET loop_checked = 1"));
        SyncPushService &push = device.push();
        if (edit == "profile.upsert") {
            Profile profile;
            profile.id = 1;
            profile.name = "じぶん";
            profile.color = 7;
            awaitFuture(push.sendProfileUpsert(profile));
        } else if (edit == "playlist.upsert") {
            Playlist unsorted;
            // The playlist's local id is looked up, while the profile's is taken to be 1, as in a
            // new database.
            unsorted.id = device.sql("SELECT id FROM playlists WHERE profile_id = 1").toLongLong();
            unsorted.profileId = 1;
            unsorted.name = "未分類";
            unsorted.isUncategorized = true;
            unsorted.loopChecked = true;
            awaitFuture(push.sendPlaylistUpsert(unsorted));
        } else {
            // A practice day is no edit of the profile, but its message is named after the
            // profile's cloud id. Sending it could therefore give the profile an id too early.
            awaitFuture(push.sendPracticeDay(1, QDateTime(QDate(2026, 12, 16), QTime(0, 0)), 600, false));
        }
        // After the first pull just the edit's own message goes, and the profile has a cloud id
        // from then on. The harness shows a null column as the text NULL, hence the comparison
        // with that word.
        if (pulled) {
            QCOMPARE(types(sentChanges(*service, 1)), QStringList({edit}));
            QVERIFY(device.sql("SELECT cloud_profile_id FROM profiles WHERE id = 1") != "NULL");
            return;
        }
        // Three things must hold before the pull: no message, no cloud id on the profile or on a
        // playlist, and no entry in the outbox. An entry there would go out with a later tick and
        // bring the twin after all.
        QVERIFY(sentChanges(*service).isEmpty());
        QCOMPARE(device.sql("SELECT cloud_profile_id, (SELECT COUNT(*) FROM playlists WHERE cloud_playlist_id IS NOT NULL) "
                            "FROM profiles"),
                 QString("NULL,0"));
        QCOMPARE(device.sql("SELECT COUNT(*) FROM sync_outbox"), QString("0"));

        SyncEngine &engine = device.engine();
        engine.initialPush = [&] { return push.pushInitialStateIfNeeded(); };
        QVERIFY(awaitFuture(engine.start()));
        device.tickByTimer();
        // Still row 1, now under the family's id: the edit did not stop the pull from binding it.
        QCOMPARE(device.sql("SELECT id, cloud_profile_id FROM profiles"), QString("1,fam"));
        QCOMPARE(device.sql("SELECT cloud_playlist_id FROM playlists"), QString("fam-u"));
        const QJsonObject snapshot = service->get("/api/sync/snapshot", token).json();
        QCOMPARE(snapshot.value("profiles").toArray().size(), 1);
        QCOMPARE(snapshot.value("playlists").toArray().size(), 1);
    }

    // A single edit whose send fails waits in the outbox, survives a restart
    // and goes with the next tick under the stamp its row got; a refusal that
    // would only be repeated is dropped.
    void failedEditGoesWithALaterTick()
    {
        // These three stand outside both devices and are handed to each of them, which is what
        // makes the second device the first one restarted: same database folder, preferences,
        // secrets and device id. They are declared before the options because those point to them,
        // and they must outlive both devices.
        QTemporaryDir root;
        MemoryPreferences preferences;
        MemorySecretStore secrets;
        const SyncDeviceHarness::Options options{.root = root.path(), .deviceId = "restarting-device",
                                                 .preferences = &preferences, .secrets = &secrets};
        QString token;
        {
            SyncDeviceHarness device(service->baseUrl().toString(), options);
            QVERIFY(device.bootstrap());
            token = device.auth().session()->token;
            QVERIFY(device.exec("INSERT INTO videos (id, title, kind, cloud_video_id) VALUES (1, 'A', 'local', 'v1');"
                                "INSERT INTO video_states (video_id, ab_start_ms, ab_end_ms, updated_at_iso) "
                                "VALUES (1, 1800, 3720, '2024-01-01T00:00:00.000Z')"));
            // The service has to know the video before it can show a state for it, so the video is
            // posted directly; the device's own push is not used for this.
            const QJsonObject video{{"type", "video.meta_upsert"}, {"id", "v1"}, {"deviceUid", "restarting-device"},
                                    {"payload", QJsonObject{{"title", "A"}, {"kind", "local"}}}};
            QCOMPARE(service->post("/api/sync/changes", QJsonObject{{"changes", QJsonArray{video}}}, token).status, 200);
            // A 400 would come again for the same message, so the change is not queued and the
            // outbox stays empty. The 503 further down may pass, so that change is kept.
            service->injectFault("/api/sync/changes", QJsonObject{{"status", 400}, {"count", 1}});
            awaitFuture(device.push().sendVideoState(1, {.mirrored = true}));
            QCOMPARE(device.sql("SELECT COUNT(*) FROM sync_outbox"), QString("0"));
            service->injectFault("/api/sync/changes", QJsonObject{{"status", 503}, {"count", 1}});
            awaitFuture(device.push().sendAbRange(1, 1800, 3720));
            // The queued message must hold the stamp written to the row, not one made when it is
            // sent again. If the two differed, the device and the service would disagree on which
            // state is newer.
            QCOMPARE(device.sql("SELECT json_extract(change, '$.updatedAt') FROM sync_outbox"),
                     device.sql("SELECT updated_at_iso FROM video_states WHERE video_id = 1"));
        }
        SyncDeviceHarness device(service->baseUrl().toString(), options);
        // The first device was destroyed at the end of its block, so the database is opened by one
        // device at a time. The outbox entry can only come from the file.
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        SyncPushService &push = device.push();
        // The tick empties the outbox through this hook; without it the entry would stay there.
        engine.outboxPush = [&] { return push.pushOutbox(); };
        QVERIFY(awaitFuture(engine.start()));
        QCOMPARE(device.sql("SELECT COUNT(*) FROM sync_outbox"), QString("0"));
        // The pull that followed kept the local row: it is the newer one.
        QCOMPARE(device.sql("SELECT ab_start_ms, ab_end_ms, mirrored FROM video_states WHERE video_id = 1"),
                 QString("1800,3720,0"));
        const QJsonArray states = service->get("/api/sync/snapshot", token).json().value("videoStates").toArray();
        // One state and not two: the message sent late went to the video it was made for.
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.at(0).toObject().value("abStartMs").toInt(), 1800);
        QCOMPARE(states.at(0).toObject().value("abEndMs").toInt(), 3720);
    }

    // Twins on the service as two devices left them: after this device's
    // repair and one tick the service holds the kept profile only, and every
    // video is still filed there (the twin's deletion took nothing with it).
    void twinMergeReachesTheService()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        const QString token = device.auth().session()->token;
        // Unlike the lambda of the same name in the memberships case, this one returns the change,
        // so the list below can be written as one array.
        const auto change = [](const char *type, const char *id, const QJsonObject &payload) {
            return QJsonObject{{"type", type}, {"id", id}, {"deviceUid", "device-a"},
                               {"updatedAt", "2026-01-01T00:00:00.000Z"}, {"payload", payload}};
        };
        const auto playlist = [](const char *profile, bool unsorted, const char *name) {
            return QJsonObject{{"profileId", profile}, {"name", name}, {"color", 1}, {"sortOrder", 0},
                               {"isUncategorized", unsorted}, {"loopChecked", false}};
        };
        const QJsonObject mia{{"name", "Mia"}, {"emoji", "x"}, {"color", 1}, {"sortOrder", 0}};
        // Profile cp-a has an empty Unsorted playlist, u-a. Its twin cp-b holds everything: v1 in
        // its Unsorted playlist u-b, and v2 in its own playlist w-b. Records stand before those
        // that name them.
        const QJsonArray family{
            change("profile.upsert", "cp-a", mia), change("profile.upsert", "cp-b", mia),
            change("playlist.upsert", "u-a", playlist("cp-a", true, "未分類")),
            change("playlist.upsert", "u-b", playlist("cp-b", true, "未分類")),
            change("playlist.upsert", "w-b", playlist("cp-b", false, "Warm-up")),
            change("video.meta_upsert", "v1", {{"title", "A"}, {"kind", "local"}}),
            change("video.meta_upsert", "v2", {{"title", "B"}, {"kind", "local"}}),
            change("playlist_video.upsert", "u-b:v1", {{"playlistId", "u-b"}, {"videoId", "v1"}, {"sortOrder", 0}}),
            change("playlist_video.upsert", "w-b:v2", {{"playlistId", "w-b"}, {"videoId", "v2"}, {"sortOrder", 0}})};
        QCOMPARE(service->post("/api/sync/changes", QJsonObject{{"changes", family}}, token).status, 200);
        SyncEngine &engine = device.engine();
        SyncPushService &push = device.push();
        // The initial push is not hooked up here, so the device's own profile stays off the
        // service and the snapshot at the end can list cp-a alone.
        engine.outboxPush = [&] { return push.pushOutbox(); };
        QVERIFY(awaitFuture(engine.start()));
        // The pull does not merge profiles that both have a cloud id, so the twins arrive as two
        // rows. This is what the repair below needs to have something to do.
        QCOMPARE(device.sql("SELECT COUNT(*) FROM profiles WHERE name = 'Mia'"), QString("2"));

        // The repair works on the device's database and must be finished before the tick that
        // carries its result to the service.
        awaitFuture(LibraryRepair(device.db()).runOnce());
        device.tickByTimer();
        const QJsonObject snapshot = service->get("/api/sync/snapshot", token).json();
        QStringList profiles, lists, filed;
        for (const QJsonValue &p : snapshot.value("profiles").toArray())
            profiles.append(p.toObject().value("id").toString());
        for (const QJsonValue &p : snapshot.value("playlists").toArray())
            lists.append(p.toObject().value("id").toString() + "@" + p.toObject().value("profileId").toString());
        for (const QJsonValue &m : snapshot.value("playlistVideos").toArray())
            filed.append(m.toObject().value("playlistId").toString() + ":" + m.toObject().value("videoId").toString());
        lists.sort();
        filed.sort();
        // The kept profile is cp-a although the videos were filed under cp-b, so they had to move.
        QCOMPARE(profiles, QStringList({"cp-a"}));
        // The playlist w-b keeps its id and changes its profile. The two Unsorted playlists become
        // one, u-a.
        QCOMPARE(lists, QStringList({"u-a@cp-a", "w-b@cp-a"}));
        // v1 moved from u-b to u-a, and v2 is still in w-b. If cp-b had been deleted on the
        // service before its playlists had moved, these would be missing.
        QCOMPARE(filed, QStringList({"u-a:v1", "w-b:v2"}));
        QCOMPARE(device.sql("SELECT cloud_profile_id FROM profiles WHERE name = 'Mia'"), QString("cp-a"));
    }

    // A practice day's message is named after its profile's cloud id, so with no profile in the
    // database there is nothing it could be sent under. The day is left out, yet the push counts
    // as complete and sets its flag; otherwise it would be tried again at every tick.
    void initialPushWithoutProfiles()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        // The playlists go before the profiles they belong to.
        QVERIFY(device.exec("DELETE FROM playlists; DELETE FROM profiles;"
                            "INSERT INTO practice_days (date, total_seconds) VALUES (1714500000, 90)"));
        awaitFuture(device.push().pushInitialStateIfNeeded());
        QVERIFY(!types(sentChanges(*service)).contains("practice_day.upsert"));
        QCOMPARE(device.sql("SELECT value FROM app_settings WHERE key = ?", {flagKey(device)}), QString("true"));
    }

    // The single edits, as the library, the player and the profile dialog send them.
    void singleEdits()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        SyncPushService &push = device.push();
        // Done before signing in, so the first rename below has a video with a cloud id and fails
        // to go out for one reason alone: there is no session.
        QVERIFY(device.exec("INSERT INTO videos (id, title, kind, cloud_video_id) VALUES (1, 'A', 'local', 'v1'),"
                            "(2, 'B', 'local', NULL)"));
        Video v1;
        v1.id = 1;
        v1.cloudVideoId = "v1";
        // Signed out: nothing now, and nothing later.
        awaitFuture(push.sendVideoRename(v1, "Signed out"));
        QVERIFY(device.bootstrap());
        // Signing in must not bring the earlier rename along: an edit made while signed out is not
        // queued for the account that comes later.
        QVERIFY(sentChanges(*service).isEmpty());
        // Without this the profile and membership edits below would be held back until the
        // account's first pull.
        QVERIFY(markPulled(device));

        awaitFuture(push.sendVideoRename(v1, "Renamed"));
        awaitFuture(push.sendVideoFavorite(v1, true));
        awaitFuture(push.sendVideoState(1, {.rotation = 5}));
        awaitFuture(push.sendVideoState(1, {}));      // nothing given: nothing sent
        awaitFuture(push.sendVideoState(2, {.mirrored = true})); // no cloud id yet
        // The missing end is a value here, "no end", and has to be sent as such; that differs from
        // the empty state above, which says nothing at all.
        awaitFuture(push.sendAbRange(1, 1000, std::nullopt));
        const QString profileId = device.sql("SELECT id FROM profiles LIMIT 1");
        Profile profile;
        profile.id = profileId.toLongLong();
        profile.name = "Mia";
        awaitFuture(push.sendProfileUpsert(profile));
        const QString playlistId = device.sql("SELECT id FROM playlists LIMIT 1");
        // The playlist may have no cloud id yet. It gets one for this message, but no
        // playlist.upsert goes along, as the list of types below shows.
        awaitFuture(push.sendPlaylistVideoUpsert(playlistId.toLongLong(), 1, 3));
        awaitFuture(push.sendPlaylistVideoUpsert(playlistId.toLongLong(), 2, 4)); // video without cloud id

        // Nine calls were made since signing in and six of them send. The empty state and the two
        // edits of video 2, which has no cloud id, leave no message.
        const QJsonArray sent = sentChanges(*service, 6);
        QCOMPARE(types(sent), QStringList({"video.rename", "video.favorite", "video.state.update", "video.state.update",
                                           "profile.upsert", "playlist_video.upsert"}));
        // The send writes its stamp to the row and uses the same one in the message, so that a
        // later pull can compare the two sides. The favourite has its own column for this, and a
        // rename does not touch it.
        QCOMPARE(sent.at(0).toObject().value("updatedAt").toString(),
                 device.sql("SELECT title_updated_at FROM videos WHERE id = 1"));
        QCOMPARE(sent.at(1).toObject().value("updatedAt").toString(),
                 device.sql("SELECT favorite_updated_at FROM videos WHERE id = 1"));
        // The rotation was given as 5 and goes out as 1, the rest of 5 divided by 4. The payload
        // holds no other key, so mirror, range and metronome on the service are left alone.
        QCOMPARE(sent.at(2).toObject().value("payload").toObject(), QJsonObject({{"rotation", 1}}));
        // The end is in the payload as null. Were the key left out, the service could not tell "no
        // end" from "end not mentioned".
        QCOMPARE(sent.at(3).toObject().value("payload").toObject(),
                 QJsonObject({{"abStartMs", 1000}, {"abEndMs", QJsonValue()}}));
        const QString profileCloud = device.sql("SELECT cloud_profile_id FROM profiles WHERE id = ?", {profileId});
        // The profile had no id before the edit, so the one in the message must be the one stored
        // in its row.
        QCOMPARE(sent.at(4).toObject().value("id").toString(), profileCloud);
        const QString playlistCloud = device.sql("SELECT cloud_playlist_id FROM playlists WHERE id = ?", {playlistId});
        QCOMPARE(sent.at(5).toObject().value("id").toString(), playlistCloud + ":v1");
        // The id made for the edit is kept: a second edit reuses it.
        awaitFuture(push.sendProfileUpsert(profile));
        QCOMPARE(sentChanges(*service, 7).last().toObject().value("id").toString(), profileCloud);
    }

    // The player's pushes of notes and practice days, through the player's seam.
    void notesAndPracticeDaysReachTheService()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        QVERIFY(markPulled(device));
        // The case uses the player's interface, not the wider push service, so it can reach just
        // what the player can.
        PlayerPushService &push = device.push();
        QVERIFY(device.exec("INSERT INTO videos (id, title, kind, cloud_video_id) VALUES (1, 'A', 'local', 'v1'),"
                            "(2, 'B', 'local', NULL);"
                            "INSERT INTO video_notes (id, video_id, position_ms, body) VALUES (5, 1, 12000, 'spin'),"
                            "(6, 2, 3000, 'later')"));
        VideoNote sent;
        sent.id = 5;
        sent.videoId = 1;
        sent.positionMs = 12000;
        sent.body = "spin";
        // A copy with another id and video; text and position stay those of the first note, which
        // does not matter as no message is made from it.
        VideoNote unsent = sent;
        unsent.id = 6;
        unsent.videoId = 2;
        push.pushNoteUpsert(unsent); // its video has no cloud id: an id, nothing sent
        push.pushNoteUpsert(sent);
        push.pushNoteDelete("n-old");
        const QString profileId = device.sql("SELECT id FROM profiles LIMIT 1");
        // The profile id comes from the database, so this push has a profile to be filed under.
        // The one after it names 999 and must leave nothing behind.
        push.pushPracticeDay(QDateTime(QDate(2026, 12, 16), QTime(0, 0)), true, profileId.toLongLong(), 1805);
        push.pushPracticeDay(QDateTime(QDate(2026, 12, 16), QTime(0, 0)), false, 999, 10); // no such profile

        // The results of the five calls are not waited for one by one; the case goes by the three
        // changes that reach the service.
        const QJsonArray changes = sentChanges(*service, 3);
        QCOMPARE(changes.size(), 3);
        // The calls don't wait for each other, so the changes are looked up by type instead of by
        // position. The size is checked before this, because the map would fold two changes of one
        // type into one. Its keys come out sorted.
        QMap<QString, QJsonObject> byType;
        for (const QJsonValue &c : changes)
            byType[c.toObject().value("type").toString()] = c.toObject();
        QCOMPARE(byType.keys(), QStringList({"note.delete", "note.upsert", "practice_day.upsert"}));
        const QString noteCloud = device.sql("SELECT cloud_note_id FROM video_notes WHERE id = 5");
        QVERIFY(!noteCloud.isEmpty());
        QVERIFY(!device.sql("SELECT cloud_note_id FROM video_notes WHERE id = 6").isEmpty());
        QCOMPARE(byType["note.upsert"].value("id").toString(), noteCloud);
        QCOMPARE(byType["note.upsert"].value("payload").toObject(),
                 QJsonObject({{"videoId", "v1"}, {"positionMs", 12000}, {"body", "spin"}}));
        QCOMPARE(byType["note.delete"].value("id").toString(), QStringLiteral("n-old"));
        const QString profileCloud = device.sql("SELECT cloud_profile_id FROM profiles WHERE id = ?", {profileId});
        // The id joins the profile's cloud id and the calendar date, so a second push for the same
        // day and profile would address the same record, not add another.
        QCOMPARE(byType["practice_day.upsert"].value("id").toString(), profileCloud + ":2026-12-16");
        QCOMPARE(byType["practice_day.upsert"].value("payload").toObject(),
                 QJsonObject({{"profileId", profileCloud}, {"date", "2026-12-16"}, {"totalSeconds", 1805},
                              {"goalReached", true}}));
    }
};

// Starts a QCoreApplication, not a GUI one: the timers and network replies need an event loop but
// no window. The moc file is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestSyncMessages)
#include "tst_sync_messages.moc"
