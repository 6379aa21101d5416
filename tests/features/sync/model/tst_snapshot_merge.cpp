// The merge of the service's snapshot into a real account database, over one
// small library: every case starts from the same rows.

#include "db_test_support.h"

#include "features/player/model/app_database_player_store.h"
#include "features/player/model/time_notes.h"
#include "features/sync/model/orphan_filing.h"
#include "features/sync/model/snapshot_merge.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Seeded rows that carry a stamp carry this one, so a case can put a record before, at or after
// it. Stamps share one fixed-width ISO form, which makes text order the same as time order.
const char kStamp[] = "2024-01-01T00:00:00.000Z";
// Has to lie ahead of the real clock: local edits are stamped when the test runs, and the "newer"
// records must still beat them.
const char kLater[] = "2030-01-01T00:00:00.000Z";

// The timer keys a day at its local midnight.
qint64 todayKey() { return QDate::currentDate().startOfDay().toSecsSinceEpoch(); }
// Month and day are not padded, so 5 March 2024 gives 2024-3-5. The practice cases expect the
// merge to match this form to the row keyed by todayKey().
QString todayText()
{
    const QDate d = QDate::currentDate();
    return QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month()).arg(d.day());
}

// A typo in a case's JSON ends the run here; otherwise it would give an empty object, which reads
// like a valid snapshot with nothing in it. The result is the top-level object, so callers that
// need an array wrap it in a key first.
QJsonObject json(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s in %s", qPrintable(error.errorString()), qPrintable(text));
    return doc.object();
}

// The two synced videos as the service lists them, so that a case touching
// other keys does not release them.
QString knownVideos(const QString &extra = {})
{
    // The extra entry is passed without its comma, which is added here; an empty extra leaves the
    // array at two entries. The hashes and ids must match the rows seeded in init().
    return QStringLiteral(R"([{"id":"v1","title":"Step A","contentHash":"h-a"},{"id":"v2","title":"Step B","contentHash":"h-b"}%1])")
        .arg(extra.isEmpty() ? QString() : QStringLiteral(",") + extra);
}

} // namespace

// Each case follows the same path: init() seeds a fresh database, exec() adjusts it, a merge or
// filing runs inside f->db->run(), and text() reads the outcome back as one string to compare. The
// merge cases build their snapshot from JSON text and pass it through SnapshotContent::read()
// before applySnapshot(). The only state shared between the methods is the fixture f.
class TestSnapshotMerge : public QObject
{
    Q_OBJECT

    std::unique_ptr<DbFixture> f;

    // Runs several statements in one database call. The text is cut at every semicolon, so no
    // literal in a setup may contain one. A failed check returns from this helper alone: the test
    // is marked failed, but its caller goes on to the next line.
    void exec(const QString &sql)
    {
        const auto done = await(f->db->run([sql](SqlSession &s) {
            for (const QString &statement : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (!statement.trimmed().isEmpty())
                    s.execute(statement);
        }));
        QVERIFY2(done.ok(), qPrintable(done.error().message));
    }
    // Reads a query as text, with commas between columns, semicolons between rows and NULL for a
    // null, which is the form of the expected values. The database is closed for the raw read and
    // reopened after it, so work still under way must be finished before the call.
    QString text(const QString &sql)
    {
        await(f->db->close());
        RawDb raw(f->path());
        const QString out = raw.text(sql);
        f->reopen();
        return out;
    }

private Q_SLOTS:
    // Qt Test calls this before each data row, not just once per test function, so no case sees
    // what another one wrote.
    void init()
    {
        f = std::make_unique<DbFixture>();
        QVERIFY(f->open());
        // Profiles and playlists are emptied first so that the fixed ids 1 and 2 are free. Mia has
        // cloud id p1 and Ken has none. Steps A and B are synced and sit in Warm-up at 0 and 1;
        // Step C has no cloud id, no state row and no playlist, which makes it the orphan of the
        // filing cases. Many expected values rest on these numbers, such as rotation 2, A-B 1000
        // to 2000 and 1500 practice seconds.
        exec(QStringLiteral(
                 "DELETE FROM playlists; DELETE FROM profiles;"
                 "INSERT INTO profiles (id, name, color, emoji, cloud_profile_id, updated_at_iso) VALUES "
                 "(1, 'Mia', 1, 'a', 'p1', '%1'), (2, 'Ken', 2, 'b', NULL, NULL);"
                 "INSERT INTO playlists (id, profile_id, name, color, is_uncategorized, cloud_playlist_id) VALUES "
                 "(1, 1, 'Unsorted', 3, 1, 'pl-u'), (2, 1, 'Warm-up', 4, 0, 'pl-w');"
                 "INSERT INTO videos (id, title, kind, file_path, content_hash, cloud_video_id, sync_state, title_updated_at) VALUES "
                 "(1, 'Step A', 'local', '/m/a.mp4', 'h-a', 'v1', 'synced', '%1'),"
                 "(2, 'Step B', 'local', '/m/b.mp4', 'h-b', 'v2', 'synced', '%1'),"
                 "(3, 'Step C', 'local', '/m/c.mp4', 'h-c', NULL, 'pending', NULL);"
                 "INSERT INTO video_states (video_id, rotation, ab_start_ms, ab_end_ms, updated_at_iso) VALUES "
                 "(1, 2, 1000, 2000, '%1'), (2, 0, NULL, NULL, '%1');"
                 "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (2, 1, 0), (2, 2, 1);"
                 "INSERT INTO practice_days (date, total_seconds) VALUES (%2, 1500);"
                 "INSERT INTO profile_settings (profile_id, key, value, updated_at_iso) VALUES "
                 "(1, 'kiosk_mode', 'false', '%1'), (1, 'daily_goal', '600', '%1')")
                 .arg(QLatin1String(kStamp))
                 .arg(todayKey()));
    }
    void cleanup() { f.reset(); }

    // Every row changes one thing against the seeded library. Its query is chosen so that a record
    // wrongly ignored and one wrongly applied give different text.
    void mergeCases_data()
    {
        QTest::addColumn<QString>("setup");    // more SQL over the common rows
        QTest::addColumn<QString>("snapshot"); // "videos" defaults to the two known ones
        // Deletions not yet sent, keyed as type:id, or as membership:playlist:video for a playlist
        // entry, with cloud ids throughout.
        QTest::addColumn<QStringList>("pending");
        QTest::addColumn<bool>("fileOrphans");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        // True when the merge itself reports an error. The database call around it must succeed
        // either way.
        QTest::addColumn<bool>("fails");

        const QString later = QLatin1String(kLater);
        // Ken is row 2 without a cloud id. The result 2,p9 shows the existing row being bound, not
        // a second Ken inserted.
        QTest::newRow("a profile of the same name takes the record's cloud id")
            << "" << R"({"profiles":[{"id":"p9","name":"Ken","updatedAt":"2024-02-01T00:00:00.000Z"}]})"
            << QStringList() << false << "SELECT id, cloud_profile_id FROM profiles WHERE name='Ken'" << "2,p9"
            << false;
        // Both local profiles are now called Mia, and the unknown p9 comes first in the list. A
        // match by name alone would hand p9 a row that belongs to p1 or p2; instead p9 gets a new
        // row, 3.
        QTest::newRow("a profile of the same name bound elsewhere in the snapshot stays bound")
            << "UPDATE profiles SET name = 'Mia' WHERE id = 2; UPDATE profiles SET cloud_profile_id = 'p2' WHERE id = 2"
            << R"({"profiles":[{"id":"p9","name":"Mia"},{"id":"p1","name":"Mia"},{"id":"p2","name":"Mia"}]})"
            << QStringList() << false << "SELECT id, cloud_profile_id FROM profiles WHERE name='Mia' ORDER BY id"
            << "1,p1;2,p2;3,p9" << false;
        // h-c is the hash of Step C. The count staying at 3 shows that no second row was made for
        // v7.
        QTest::newRow("the same content hash binds the local video, whatever the youtubeId")
            << "" << QStringLiteral(R"({"videos":%1})").arg(knownVideos(R"({"id":"v7","contentHash":"h-c","youtubeId":"zz"})"))
            << QStringList() << false << "SELECT (SELECT cloud_video_id FROM videos WHERE id=3), COUNT(*) FROM videos"
            << "v7,3" << false;
        // Both rows start as synced, so the first value proves a change and the second proves that
        // a missing status is not taken for pending.
        QTest::newRow("uploading reads as pending, an absent status as synced")
            << "" << R"({"videos":[{"id":"v1","status":"uploading"},{"id":"v2"}]})" << QStringList() << false
            << "SELECT sync_state FROM videos WHERE id IN (1, 2) ORDER BY id" << "pending;synced" << false;
        // The 2 is the seeded rotation; mirrored and the start point come from the same record, so
        // the record did apply and only the missing field was left as it was.
        QTest::newRow("a state without rotation keeps the local one")
            << "" << QStringLiteral(R"({"videoStates":[{"videoId":"v1","mirrored":true,"abStartMs":10,"abEndMs":20,"updatedAt":"%1"}]})").arg(later)
            << QStringList() << false << "SELECT rotation, mirrored, ab_start_ms FROM video_states WHERE video_id=1"
            << "2,1,10" << false;
        // The seeded rotation is 2, so a result of 1 shows that the record was applied with its
        // value brought into range, rather than skipped.
        QTest::newRow("rotation 5 is stored as 1")
            << "" << QStringLiteral(R"({"videoStates":[{"videoId":"v1","rotation":5,"updatedAt":"%1"}]})").arg(later)
            << QStringList() << false << "SELECT rotation FROM video_states WHERE video_id=1" << "1" << false;
        // The seeded bounds are 1000 and 2000. Two NULLs mean that a reversed pair neither keeps
        // the old loop nor stores half of the new one.
        QTest::newRow("A-B 4000 to 3000 clears both bounds")
            << "" << QStringLiteral(R"({"videoStates":[{"videoId":"v1","abStartMs":4000,"abEndMs":3000,"updatedAt":"%1"}]})").arg(later)
            << QStringList() << false << "SELECT ab_start_ms, ab_end_ms FROM video_states WHERE video_id=1"
            << "NULL,NULL" << false;
        // The two kinds of record treat a tie differently: a profile needs a strictly newer stamp,
        // while a state applies at an equal one. So the name stays Mia while the rotation goes
        // from 2 to 1.
        QTest::newRow("the same stamp changes no profile; a state of the same stamp is the service's merge and applies")
            << "" << QStringLiteral(R"({"profiles":[{"id":"p1","name":"Mia 2","updatedAt":"%1"}],"videoStates":[{"videoId":"v1","rotation":1,"updatedAt":"%1"}]})").arg(QLatin1String(kStamp))
            << QStringList() << false
            << "SELECT (SELECT name FROM profiles WHERE id=1), (SELECT rotation FROM video_states WHERE video_id=1)"
            << "Mia,1" << false;
        // The larger total wins: 1200 is below the stored 1500. Practice days carry no stamp to
        // compare.
        QTest::newRow("a smaller practice total changes nothing")
            << "" << QStringLiteral(R"({"practiceDays":[{"date":"%1","totalSeconds":1200}]})").arg(todayText())
            << QStringList() << false << "SELECT date, total_seconds FROM practice_days"
            << QStringLiteral("%1,1500").arg(todayKey()) << false;
        // The query reads the whole table, so a day keyed at any other moment, such as midnight
        // UTC in another time zone, would show up as a second row.
        QTest::newRow("a larger practice total lands on the timer's local-midnight row")
            << "" << QStringLiteral(R"({"practiceDays":[{"date":"%1","totalSeconds":1800}]})").arg(todayText())
            << QStringList() << false << "SELECT date, total_seconds FROM practice_days"
            << QStringLiteral("%1,1800").arg(todayKey()) << false;
        QTest::newRow("a day that is not a date is skipped, the next day still applies")
            << "" << QStringLiteral(R"({"practiceDays":[{"date":"2024-x-01","totalSeconds":10},{"date":"%1","totalSeconds":1800}]})").arg(todayText())
            << QStringList() << false << "SELECT total_seconds FROM practice_days" << "1800" << false;
        // Both records have the same newer stamp, so the key alone decides: daily_goal goes from
        // 600 to 900 and kiosk_mode keeps its local false.
        QTest::newRow("kiosk_mode is never taken; other settings are")
            << "" << QStringLiteral(R"({"profileSettings":[{"profileId":"p1","key":"kiosk_mode","value":"true","updatedAt":"%1"},{"profileId":"p1","key":"daily_goal","value":"900","updatedAt":"%1"}]})").arg(later)
            << QStringList() << false << "SELECT key, value FROM profile_settings ORDER BY key"
            << "daily_goal,900;kiosk_mode,false" << false;
        // Both playlists are named for deletion. Row 1 survives because of its is_uncategorized
        // flag, and Warm-up goes.
        QTest::newRow("the service never deletes an Unsorted playlist")
            << "" << R"({"deletions":{"playlists":["pl-u","pl-w"]}})" << QStringList() << false
            << "SELECT id FROM playlists ORDER BY id" << "1" << false;
        // The state row has to go with its video. The queue entry holds the cloud id, since the
        // local row that carried it no longer exists.
        QTest::newRow("a video the service deleted goes, and is queued for the next flush")
            << "" << R"({"videos":[{"id":"v1","contentHash":"h-a"}],"deletions":{"videos":["v2"]}})" << QStringList()
            << false
            << "SELECT (SELECT COUNT(*) FROM videos WHERE id=2), (SELECT COUNT(*) FROM video_states WHERE video_id=2), "
               "(SELECT group_concat(entity_type || '=' || cloud_id) FROM pending_sync_deletions WHERE entity_type='video')"
            << "0,0,video=v2" << false;
        // The key is present with a null, so mergeCases() does not fill in the known videos.
        // Released rows stay in the library: they lose their cloud id and turn pending, a state
        // Step C is in already.
        QTest::newRow("a snapshot without videos releases every video")
            << "" << R"({"videos":null})" << QStringList() << false
            << "SELECT id, cloud_video_id, sync_state FROM videos ORDER BY id"
            << "1,NULL,pending;2,NULL,pending;3,NULL,pending" << false;
        // The title stamp is newer than the seeded one, so the pending key is the only thing that
        // holds the rename back. The kept cloud id shows that the video was not released either.
        QTest::newRow("a video waiting for deletion is neither applied nor released")
            << "" << QStringLiteral(R"({"videos":[{"id":"v1","contentHash":"h-a"},{"id":"v2","title":"Renamed","titleUpdatedAt":"%1","status":"uploading"}]})").arg(later)
            << QStringList{"video:v2"} << false << "SELECT title, cloud_video_id, sync_state FROM videos WHERE id=2"
            << "Step B,v2,synced" << false;
        // Both stamps are compared with the seeded 2024 one: 2030 is later and wins, 2023 is
        // earlier and loses.
        QTest::newRow("a newer rename applies, an older one does not")
            << "" << QStringLiteral(R"({"videos":[{"id":"v1","title":"New A","titleUpdatedAt":"%1"},{"id":"v2","title":"Old B","titleUpdatedAt":"2023-01-01T00:00:00.000Z"}]})").arg(later)
            << QStringList() << false << "SELECT title FROM videos WHERE id IN (1, 2) ORDER BY id" << "New A;Step B"
            << false;
        // destBytes ends up in cloud_bytes, and the final 1 in the result is the state row made
        // along with the video.
        QTest::newRow("a new video keeps its favourite and has no file")
            << "" << QStringLiteral(R"({"videos":%1})").arg(knownVideos(QStringLiteral(R"({"id":"v8","title":"New","isFavorite":true,"favoriteUpdatedAt":"%1","destBytes":100})").arg(later)))
            << QStringList() << false
            << "SELECT is_favorite, favorite_updated_at, file_path, cloud_bytes, sync_state, "
               "(SELECT COUNT(*) FROM video_states s WHERE s.video_id = v.id) FROM videos v WHERE cloud_video_id='v8'"
            << QStringLiteral("1,%1,NULL,100,synced,1").arg(later) << false;
        // The setup has removed Step B here while the service still lists it; without the pending
        // key the merge would bring it back. Step A moves from order 0 to the service's 5.
        QTest::newRow("a membership waiting for deletion is not restored; the service's order wins")
            << "DELETE FROM playlist_videos WHERE video_id=2"
            << R"({"playlistVideos":[{"playlistId":"pl-w","videoId":"v2","sortOrder":7},{"playlistId":"pl-w","videoId":"v1","sortOrder":5}]})"
            << QStringList{"membership:pl-w:v2"} << false
            << "SELECT video_id, sort_order FROM playlist_videos WHERE playlist_id=2" << "1,5" << false;
        // The missing profile is no error: the playlist is passed over and the merge goes on.
        QTest::newRow("a playlist of an unknown profile waits for it")
            << "" << R"({"playlists":[{"id":"pl-x","profileId":"p-none","name":"Later"}]})" << QStringList() << false
            << "SELECT COUNT(*) FROM playlists WHERE cloud_playlist_id='pl-x'" << "0" << false;
        // The match goes by the flag, not by the name, which differs here. Row 1 keeps its id, so
        // its memberships stay attached.
        QTest::newRow("the local Unsorted playlist takes the service's Unsorted id")
            << "UPDATE playlists SET cloud_playlist_id=NULL WHERE id=1"
            << R"({"playlists":[{"id":"pl-u2","profileId":"p1","name":"Other name","isUncategorized":true}]})"
            << QStringList() << false << "SELECT id, cloud_playlist_id FROM playlists WHERE is_uncategorized=1"
            << "1,pl-u2" << false;
        // Ken is the profile left over. Both playlists belonged to Mia, so no playlist and no
        // membership remains.
        QTest::newRow("a deleted profile takes its playlists and their memberships")
            << "" << R"({"deletions":{"profiles":["p1"]}})" << QStringList() << false
            << "SELECT (SELECT COUNT(*) FROM profiles), (SELECT COUNT(*) FROM playlists), (SELECT COUNT(*) FROM playlist_videos)"
            << "1,0,0" << false;
        // The title of v2 is a number. The profile p5 was applied before that point and is not
        // rolled back, and Step B keeps its cloud id.
        QTest::newRow("a field of the wrong type ends the merge; earlier records stay")
            << "" << R"({"profiles":[{"id":"p5","name":"Aya"}],"videos":[{"id":"v1","title":"Kept"},{"id":"v2","title":5}]})"
            << QStringList() << false
            << "SELECT (SELECT COUNT(*) FROM profiles WHERE cloud_profile_id='p5'), (SELECT cloud_video_id FROM videos WHERE id=2)"
            << "1,v2" << true;
        // Step A is in Warm-up from the seed and in Unsorted from the setup, so it leaves
        // Unsorted. Step C is in no playlist and joins at 0. The empty snapshot gets the known
        // videos, so the merge releases nothing before the filing.
        QTest::newRow("filing: a video in Unsorted and another playlist leaves Unsorted; orphans join it")
            << "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (1, 1, 0)" << QStringLiteral(R"({})") << QStringList() << true
            << "SELECT video_id, sort_order FROM playlist_videos WHERE playlist_id=1" << "3,0" << false;
        // Step A is in the Unsorted lists of both profiles and nowhere else. If the other list
        // counted as a proper place, the video would be dropped from an Unsorted playlist.
        QTest::newRow("filing: another profile's Unsorted is no filing, the video stays in both")
            << "INSERT INTO playlists (id, profile_id, name, color, is_uncategorized) VALUES (3, 2, 'Unsorted', 3, 1);"
               "DELETE FROM playlist_videos; INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES "
               "(1, 1, 0), (3, 1, 0), (2, 2, 0), (1, 3, 1)"
            << "{}" << QStringList() << true
            << "SELECT playlist_id, video_id FROM playlist_videos ORDER BY playlist_id, video_id" << "1,1;1,3;2,2;3,1"
            << false;
        // Steps A and B tie at 0. The lower video id comes first, giving 1,0 then 2,1, and Step C
        // moves from 1 to 2 to make room.
        QTest::newRow("filing renumbers 0, 0, 1 as 0, 1, 2, ties by video id")
            << "DELETE FROM playlist_videos; INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (1, 2, 0), (1, 1, 0), (1, 3, 1)"
            << "{}" << QStringList() << true
            << "SELECT video_id, sort_order FROM playlist_videos WHERE playlist_id=1 ORDER BY sort_order"
            << "1,0;2,1;3,2" << false;
        // Gaps are valid as long as the numbers differ; it takes a tie, as in the case above, to
        // start a renumbering. Closing gaps would cause needless writes and changes to send.
        QTest::newRow("filing leaves 0, 2, 5 alone")
            << "DELETE FROM playlist_videos; INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (1, 1, 0), (1, 2, 2), (1, 3, 5)"
            << "{}" << QStringList() << true
            << "SELECT video_id, sort_order FROM playlist_videos WHERE playlist_id=1 ORDER BY sort_order"
            << "1,0;2,2;3,5" << false;
    }

    // What the filing wrote is answered for the service: the memberships it
    // filed or renumbered, when their playlist and video have cloud ids.
    void filingAnswersWhatItWrote_data()
    {
        QTest::addColumn<QString>("setup");
        // Each entry is written as playlist:video=order, in the order in which the filing answers
        // them.
        QTest::addColumn<QStringList>("changes");
        QTest::newRow("nothing filed, nothing renumbered") << "" << QStringList();
        // Step C already holds 0 in Unsorted, so Step B is added behind it at 1.
        QTest::newRow("an orphan with a cloud id")
            << "DELETE FROM playlist_videos WHERE video_id = 2" << QStringList{"pl-u:v2=1"};
        // The DELETE also removes the Step C row that the test inserts ahead of the setup. Steps A
        // and B tie at 0 and become 0 and 1. Step A is answered although its number did not
        // change, so a renumbering reports the memberships it went through, not just those that
        // moved.
        QTest::newRow("renumbered, the orphan without a cloud id left out")
            << "DELETE FROM playlist_videos; INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES "
               "(1, 2, 0), (1, 1, 0)"
            << QStringList{"pl-u:v1=0", "pl-u:v2=1"};
    }
    void filingAnswersWhatItWrote()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, changes);
        // Step C (no cloud id) is filed already, unless the setup says otherwise.
        exec("INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (1, 3, 0);" + setup);
        // The filing is called without a merge before it, so every change it answers is its own.
        const auto filed = await(f->db->run([](SqlSession &s) { return fileOrphansIntoUncategorized(s); }));
        QVERIFY(filed.ok());
        QStringList got;
        for (const QJsonValue &c : filed.value().changes) {
            const QJsonObject payload = c.toObject().value("payload").toObject();
            QCOMPARE(c.toObject().value("type").toString(), QString("playlist_video.upsert"));
            got.append(payload.value("playlistId").toString() + ':' + payload.value("videoId").toString() + '='
                       + QString::number(payload.value("sortOrder").toInt()));
        }
        QCOMPARE(got, changes);
        // Filed once, a second filing has nothing to do and writes nothing:
        // the database stays as the idle ticks read it.
        const auto again = await(f->db->run([](SqlSession &s) {
            // The stamp is taken on the same connection before and after the filing; an equal one
            // means that nothing was written in between.
            const std::optional<SqlConnection::ReadStamp> before = s.connection().readStamp();
            const OrphanFiling filing = fileOrphansIntoUncategorized(s);
            // Two empty optionals compare equal, so has_value() is needed to keep an unreadable
            // stamp from passing as an unchanged one. The sum is 0 only when nothing was filed and
            // nothing renumbered.
            return std::make_pair(filing.changes.size() + filing.renumbered,
                                  before.has_value() && before == s.connection().readStamp());
        }));
        QVERIFY(again.ok());
        QCOMPARE(again.value().first, 0);
        QVERIFY(again.value().second);
    }

    void mergeCases()
    {
        QFETCH(QString, setup);
        QFETCH(QString, snapshot);
        QFETCH(QStringList, pending);
        QFETCH(bool, fileOrphans);
        QFETCH(QString, query);
        QFETCH(QString, expected);
        QFETCH(bool, fails);

        if (!setup.isEmpty())
            exec(setup);
        QJsonObject snap = json(snapshot);
        // A case that leaves out videos would otherwise release them all and blur its result. A
        // null counts as present and is left alone. The array is wrapped in the key v because
        // json() returns objects.
        if (!snap.contains(QLatin1String("videos")))
            snap.insert(QStringLiteral("videos"), json(QStringLiteral(R"({"v":%1})").arg(knownVideos())).value("v"));
        // Reading comes before the database call and needs no session, so a snapshot with a
        // malformed top level never reaches the rows.
        const SnapshotContent content = SnapshotContent::read(snap);
        MergeMemory memory;
        memory.pendingDeletions = QSet<QString>(pending.begin(), pending.end());
        // Merge and filing share one session, in that order, so the filing sees the memberships
        // the merge has just written. The lambda borrows content and memory by reference, which
        // holds because the call is awaited here.
        const auto applied = await(f->db->run([&](SqlSession &s) {
            SnapshotApplied a = applySnapshot(s, content, memory, QStringLiteral("2025-06-01T00:00:00.000Z"));
            if (fileOrphans)
                fileOrphansIntoUncategorized(s);
            return a;
        }));
        QVERIFY2(applied.ok(), qPrintable(applied.ok() ? QString() : applied.error().message));
        // There are two levels of failure: ok() covers the database call, and the error inside the
        // value is the merge stopping at a bad record.
        QCOMPARE(applied.value().error.has_value(), fails);
        QCOMPARE(text(query), expected);
    }

    // An edit on this device against the service's record of the same state or
    // note at the next pull: the edit stamps its row, so an older record loses,
    // a newer one (another device's later edit) wins. A write of this device's
    // speed alone stamps nothing: it must not hold off another device's points.
    void localEditsAgainstTheService_data()
    {
        // Selects the local edit: 0 sets new A-B points, 1 changes the speed alone, 2 rewrites the
        // note.
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("remote"); // "older", "same" (the edit's own stamp) or "newer"
        QTest::addColumn<QString>("expected");
        const QString points = QStringLiteral("SELECT ab_start_ms, ab_end_ms FROM video_states WHERE video_id=1");
        for (const auto &[name, remote, expected] :
             {std::tuple{"A-B set here, older record", "older", "1800,3720"},
              {"A-B set here, the service's merge as new as the edit", "same", "500,900"},
              {"A-B set here, newer record", "newer", "500,900"}})
            QTest::newRow(name) << 0 << remote << expected;
        // The older record is from 2025 and the seeded state from 2024. Had the speed write
        // stamped the row with the present time, the record would lose and the result would be
        // 1000,2000.
        QTest::newRow("speed only, older record") << 1 << "older" << "500,900";
        for (const auto &[name, remote, expected] : {std::tuple{"note edited here, older record", "older", "mine"},
                                                     {"note edited here, newer record", "newer", "theirs"}})
            QTest::newRow(name) << 2 << remote << expected;
    }

    void localEditsAgainstTheService()
    {
        QFETCH(int, edit);
        QFETCH(QString, remote);
        QFETCH(QString, expected);
        // The older record is still newer than the rows' first stamp.
        const QString older = QStringLiteral("2025-01-01T00:00:00.000Z");
        exec(QStringLiteral("INSERT INTO video_notes (id, video_id, position_ms, body, cloud_note_id, updated_at_iso) "
                            "VALUES (4, 1, 100, 'first', 'n4', '%1')").arg(QLatin1String(kStamp)));
        AppDatabasePlayerStore store(*f->db);
        bool written = false;
        // The store answers through a callback, so the result is kept in a flag that the test
        // waits on below.
        const auto done = [&](const DbResult<std::monostate> &r) { written = r.ok(); };
        switch (edit) {
        case 0: store.upsertVideoState({.videoId = 1, .rotation = 2, .abStartMs = 1800, .abEndMs = 3720}, done); break;
        // Rotation and points repeat the seeded values, so the speed is the only real difference.
        // Changing any of the others here would turn this into a shared edit.
        case 1: store.upsertVideoState({.videoId = 1, .rotation = 2, .lastSpeed = 0.5, .abStartMs = 1000, .abEndMs = 2000}, done); break;
        case 2: {
            TimeNoteEditor notes(*f->db, [] { return nullptr; });
            VideoNote note;
            note.id = 4;
            written = await(notes.save(1, 100, note, QStringLiteral("mine"))).ok();
            break;
        }
        }
        // Runs the event loop until the callback has set the flag. Without the wait, text() could
        // close the database before the edit has landed.
        QTRY_VERIFY(written);
        // Reads back the stamp the edit left on its row, which the "same" case then sends as the
        // service's own.
        const QString local = edit == 2 ? text("SELECT updated_at_iso FROM video_notes WHERE id=4")
                                        : text("SELECT updated_at_iso FROM video_states WHERE video_id=1");
        // Confirms that the edit is later than the older record, without which the older cases
        // would prove nothing. The speed edit is left out because its row is meant to keep the
        // 2024 stamp.
        if (edit != 1)
            QVERIFY2(local > older, qPrintable(local));
        const QString stamp = remote == QLatin1String("older") ? older : remote == QLatin1String("same") ? local : QLatin1String(kLater);
        // The state and the note travel in one snapshot with one stamp, whichever of them was
        // edited; the query at the end picks the one that matters.
        const QJsonObject snap = json(QStringLiteral(
            R"({"videos":%1,"videoStates":[{"videoId":"v1","rotation":2,"abStartMs":500,"abEndMs":900,"updatedAt":"%2"}],)"
            R"("videoNotes":[{"id":"n4","videoId":"v1","positionMs":100,"body":"theirs","updatedAt":"%2"}]})")
                                          .arg(knownVideos(), stamp));
        MergeMemory memory;
        const auto applied = await(f->db->run([&](SqlSession &s) {
            return applySnapshot(s, SnapshotContent::read(snap), memory, QStringLiteral("2025-06-01T00:00:00.000Z"));
        }));
        QVERIFY(applied.ok() && !applied.value().error);
        QCOMPARE(text(edit == 2 ? QStringLiteral("SELECT body FROM video_notes WHERE id=4")
                                : QStringLiteral("SELECT ab_start_ms, ab_end_ms FROM video_states WHERE video_id=1")),
                 expected);
    }

    // The pull names the videos whose shared state it changed, so an open
    // player can show them: a record that changes nothing is not named.
    void theMergeNamesTheStatesItChanged_data()
    {
        QTest::addColumn<QString>("record"); // the fields after "videoId" and "updatedAt"
        QTest::addColumn<bool>("newer");
        QTest::addColumn<QList<qint64>>("changed");
        const QString same = QStringLiteral(R"("rotation":2,"abStartMs":1000,"abEndMs":2000)");
        QTest::newRow("newer, other points") << R"("rotation":2,"abStartMs":1800,"abEndMs":3720)" << true << QList<qint64>{1};
        QTest::newRow("newer, mirrored") << same + R"(,"mirrored":true)" << true << QList<qint64>{1};
        QTest::newRow("newer, metronome on") << same + R"(,"metronomeEnabled":true,"metronomeBpm":96)" << true << QList<qint64>{1};
        // A newer stamp alone does not count as a change: the video is named when a value differs.
        QTest::newRow("newer, the same values") << same << true << QList<qint64>{};
        // The missing rotation falls back to the local 2, so the record equals the row and video 1
        // is not named.
        QTest::newRow("newer, no rotation given") << R"("abStartMs":1000,"abEndMs":2000)" << true << QList<qint64>{};
        QTest::newRow("older, other points") << R"("rotation":2,"abStartMs":1800,"abEndMs":3720)" << false << QList<qint64>{};
    }
    void theMergeNamesTheStatesItChanged()
    {
        QFETCH(QString, record);
        QFETCH(bool, newer);
        QFETCH(QList<qint64>, changed);
        // Video 4 has no state row yet: the record makes one.
        exec(QStringLiteral("INSERT INTO videos (id, title, kind, cloud_video_id) VALUES (4, 'Step D', 'local', 'v4')"));
        // The older stamp is before the seeded 2024 one, so video 1 refuses it. Video 4 has no
        // state to compare with and takes the record under either stamp.
        const QString stamp = QString::fromLatin1(newer ? kLater : "2020-01-01T00:00:00.000Z");
        const QJsonObject snap = json(QStringLiteral(
            R"({"videos":%1,"videoStates":[{"videoId":"v1","updatedAt":"%2",%3},{"videoId":"v4","updatedAt":"%2"}]})")
                                          .arg(knownVideos(R"({"id":"v4","title":"Step D"})"), stamp, record));
        // v4 is listed among the videos as well, since a cloud id missing from the list would be
        // released.
        MergeMemory memory;
        const auto applied = await(f->db->run([&](SqlSession &s) {
            return applySnapshot(s, SnapshotContent::read(snap), memory, QStringLiteral("2025-06-01T00:00:00.000Z"));
        }));
        QVERIFY(applied.ok() && !applied.value().error);
        QList<qint64> named = applied.value().changedStateVideoIds.values();
        // The ids come from a set, which has no fixed order. Sorting puts 1 before 4, matching the
        // expected list built by appending 4.
        std::sort(named.begin(), named.end());
        QCOMPARE(named, changed + QList<qint64>{4});
    }

    void wrongTypedTopLevelKeyIsRefusedBeforeAnythingApplies()
    {
        // Each of these keys expects an array and is given a string. The key is the failure
        // message, so a miss shows which one got through.
        for (const char *key : {"profiles", "videos", "playlistVideos", "practiceDays", "recordings"}) {
            bool thrown = false;
            try {
                SnapshotContent::read(QJsonObject{{QLatin1String(key), QStringLiteral("nope")}});
            } catch (const MalformedSnapshot &) {
                thrown = true;
            }
            QVERIFY2(thrown, key);
        }
        bool thrown = false;
        try {
            // Deletions work the other way round: an object of lists is expected, so here the
            // array is the wrong type.
            SnapshotContent::read(QJsonObject{{QStringLiteral("deletions"), QJsonArray()}});
        } catch (const MalformedSnapshot &) {
            thrown = true;
        }
        QVERIFY(thrown);
    }

    void serverOrphansLeaveOutNamedAndPendingVideos()
    {
        const QJsonArray memberships{QJsonObject{{"playlistId", "pl"}, {"videoId", "v1"}}};
        // Four ids go in and one comes out: v1 is named by a membership, v3 is waiting for
        // deletion, and the empty id is dropped, which leaves v2.
        const QSet<QString> orphans =
            serverOrphanCloudIds({"v1", "v2", "v3", ""}, {"video:v3"}, memberships);
        QCOMPARE(orphans, QSet<QString>{"v2"});
    }
};

// Supplies a main with a core application and no GUI, enough for the event loop that the awaited
// calls and QTRY_VERIFY depend on.
QTEST_GUILESS_MAIN(TestSnapshotMerge)
#include "tst_snapshot_merge.moc"
