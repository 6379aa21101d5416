// The one-time repair of a real account database: duplicate profiles and
// playlists merged, stuck details-only videos queued for upload again.

#include "db_test_support.h"
#include "../../../core/network/network_test_support.h"

#include "features/sync/model/library_repair.h"

#include <QtTest>

class TestLibraryRepair : public QObject
{
    Q_OBJECT

    static void exec(DbFixture &f, const QString &sql)
    {
        // Splits at every semicolon, so a statement may not hold one inside a text or a trigger
        // body. Empty pieces, such as the one after a closing semicolon, are skipped.
        const auto done = await(f.db->run([sql](SqlSession &s) {
            for (const QString &statement : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (!statement.trimmed().isEmpty())
                    s.execute(statement);
        }));
        QVERIFY2(done.ok(), qPrintable(done.error().message));
    }
    static QString text(DbFixture &f, const QString &sql)
    {
        // Closes the database, reads it through a separate connection and opens it again, so the
        // answer is what reached the file. Columns are joined with commas and rows with
        // semicolons. Nothing may still be using the database, and the tests take *f.db afresh for
        // each repair.
        await(f.db->close());
        RawDb raw(f.path());
        const QString out = raw.text(sql);
        f.reopen();
        return out;
    }
    static const QString &library()
    {
        // Profiles 1 and 2 share a name, and 3 differs from them only in case. Playlists 1 and 2
        // are both uncategorized under different names; 3 and 4 become doubles once profile 2
        // merges into 1, while 5 belongs to profile 3. Of the videos, only 3 is local,
        // details-only and has a file. The deletes come first so that the fixed ids are free.
        static const QString sql = QStringLiteral(
            "DELETE FROM playlists; DELETE FROM profiles;"
            "INSERT INTO profiles (id, name, color, emoji) VALUES (1, 'Mia', 1, 'a'), (2, 'Mia', 2, 'b'), (3, 'mia', 3, 'c');"
            "INSERT INTO profile_settings (profile_id, key, value) VALUES "
            "(1, 'daily_goal', '600'), (2, 'daily_goal', '900'), (2, 'rest_seconds', '30');"
            "INSERT INTO playlists (id, profile_id, name, color, is_uncategorized) VALUES "
            "(1, 1, 'Unsorted', 0, 1), (2, 2, 'Sin ordenar', 0, 1), (3, 1, 'Warm-up', 0, 0), (4, 2, 'Warm-up', 0, 0),"
            "(5, 3, 'Warm-up', 0, 0);"
            "INSERT INTO videos (id, title, kind, file_path, sync_state, youtube_id) VALUES "
            "(1, 'A', 'local', '/m/a.mp4', 'synced', NULL), (2, 'B', 'local', '/m/b.mp4', 'synced', NULL),"
            "(3, 'C', 'local', '/m/c.mp4', 'meta_only', NULL), (4, 'D', 'youtube_embed', '/m/d.mp4', 'meta_only', 'yt'),"
            "(5, 'E', 'local', NULL, 'meta_only', NULL);"
            "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES "
            "(3, 1, 0), (4, 1, 7), (4, 2, 8), (2, 3, 0)");
        return sql;
    }

private Q_SLOTS:
    // The rows share one library and each looks at a different table after the repair; the last
    // row has nothing to merge or queue.
    void repairs_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("log"); // the summary line; empty: none

        // One profile (2 into 1), two playlists (2 into 1 and 4 into 3) and one upload (video 3).
        const QString summary = QStringLiteral("[LibraryRepair] merged 1 profiles / 2 playlists / requeued 1 uploads");
        QTest::newRow("the later profile of a name merges into the first; other letter case stays")
            << library() << "SELECT id, name FROM profiles ORDER BY id" << "1,Mia;3,mia" << summary;
        // The uncategorized pair merges although the names differ, Unsorted and Sin ordenar, so it
        // is the flag that matches them. Playlist 5 keeps its name twin's name because its profile
        // is another one.
        QTest::newRow("two Unsorted playlists of one profile merge into the lower id")
            << library() << "SELECT id, profile_id, name FROM playlists ORDER BY id"
            << "1,1,Unsorted;3,1,Warm-up;5,3,Warm-up" << summary;
        // Video 1 is in playlist 3 at 0 and in 4 at 7, and keeps the 0. Video 2 was only in 4 and
        // moves with its 8; video 3 moves from playlist 2 to 1.
        QTest::newRow("a video in both merged playlists is listed once, with the kept one's order")
            << library() << "SELECT playlist_id, video_id, sort_order FROM playlist_videos ORDER BY playlist_id, video_id"
            << "1,3,0;3,1,0;3,2,8" << summary;
        // daily_goal stays 600 and the 900 of profile 2 is lost; rest_seconds exists only there,
        // so it moves.
        QTest::newRow("a setting the kept profile has is dropped; one it lacks moves")
            << library() << "SELECT profile_id, key, value FROM profile_settings ORDER BY profile_id, key"
            << "1,daily_goal,600;1,rest_seconds,30" << summary;
        // Video 4 has a file but is not local, and video 5 is local but has no file.
        QTest::newRow("only local details-only videos with a file go back to pending")
            << library() << "SELECT id, sync_state FROM videos WHERE id >= 3 ORDER BY id"
            << "3,pending;4,meta_only;5,meta_only" << summary;
        QTest::newRow("nothing to repair: no summary, the flag is still stored")
            << "DELETE FROM playlist_videos" << "SELECT value FROM app_settings WHERE key = 'repair.dedupe_library.v2'"
            << "true" << "";
    }

    void repairs()
    {
        QFETCH(QString, setup);
        QFETCH(QString, query);
        QFETCH(QString, expected);
        QFETCH(QString, log);

        DbFixture f;
        QVERIFY(f.open());
        exec(f, setup);
        // Started after the setup, so the lines counted below come from the repair.
        LogCapture capture;
        {
            // The block ends the repair before text() closes the database it was given.
            LibraryRepair repair(*f.db);
            await(repair.runOnce());
        }
        // Looks for the beginning of the summary, so a row that expects none also fails on a
        // summary with other numbers.
        QCOMPARE(capture.hasPrefix(QStringLiteral("[LibraryRepair] merged")), !log.isEmpty());
        if (!log.isEmpty())
            QCOMPARE(capture.count(log), 1);
        QCOMPARE(text(f, query), expected);
        // Checked in each row: the flag is stored whether or not there was anything to repair.
        QCOMPARE(text(f, "SELECT value FROM app_settings WHERE key = 'repair.dedupe_library.v2'"), QStringLiteral("true"));
    }

    // The statements are not one transaction: a failure keeps what was done,
    // leaves the flag unset, and the next start finishes the rest.
    void aFailureHalfWayIsFinishedAtTheNextStart()
    {
        DbFixture f;
        QVERIFY(f.open());
        exec(f, library());
        // Makes each delete from playlists fail. It is sent as one statement because exec() would
        // cut it at the semicolon inside its body.
        DB_OK(await(f.db->customStatement("CREATE TRIGGER block_playlist_delete BEFORE DELETE ON playlists "
                                          "BEGIN SELECT RAISE(ABORT, 'held'); END")));
        LogCapture capture;
        // The temporary lives until the whole expression is done, so until await() returns.
        await(LibraryRepair(*f.db).runOnce());
        QVERIFY(capture.hasPrefix(QStringLiteral("[LibraryRepair] failed: ")));
        QCOMPARE(text(f, "SELECT COUNT(*) FROM app_settings WHERE key = 'repair.dedupe_library.v2'"), QStringLiteral("0"));
        // Profile 2 is already gone: the merged profile was kept although deleting a playlist
        // failed later.
        QCOMPARE(text(f, "SELECT id FROM profiles ORDER BY id"), QStringLiteral("1;3"));

        exec(f, "DROP TRIGGER block_playlist_delete");
        await(LibraryRepair(*f.db).runOnce());
        // The second run merges playlists 2 and 4, which the trigger had held, and the next check
        // shows that it also reaches the uploads.
        QCOMPARE(text(f, "SELECT id FROM playlists ORDER BY id"), QStringLiteral("1;3;5"));
        QCOMPARE(text(f, "SELECT sync_state FROM videos WHERE id = 3"), QStringLiteral("pending"));
        QCOMPARE(text(f, "SELECT value FROM app_settings WHERE key = 'repair.dedupe_library.v2'"), QStringLiteral("true"));

        // Stored: a third start changes nothing.
        exec(f, "UPDATE videos SET sync_state = 'meta_only' WHERE id = 3");
        // Video 3 is again as the repair found it the first time, so it would go to pending if the
        // flag did not stop the run.
        await(LibraryRepair(*f.db).runOnce());
        QCOMPARE(text(f, "SELECT sync_state FROM videos WHERE id = 3"), QStringLiteral("meta_only"));
    }
    // Twin profiles that two devices each sent: the databases of the two
    // devices hold them under swapped local ids, and both must keep the same
    // cloud profile. What moves to it waits in the outbox, which the tick
    // sends before the twin's queued deletion.
    void twinProfilesMergeTheSameWayOnEveryDevice()
    {
        QStringList outcomes;
        // In the first round cp-b has local id 1, in the second cp-a has it. cp-a must stay both
        // times, so for twins with cloud ids the lower local id does not decide.
        for (const auto &[first, second] : {std::pair{"cp-b", "cp-a"}, {"cp-a", "cp-b"}}) {
            DbFixture f;
            QVERIFY(f.open());
            // Only the two profile ids are swapped. The other rows find their profile or playlist
            // by cloud id, so both databases hold the same library. The active profile, the videos
            // and the setting all hang on cp-b, the twin that goes.
            exec(f, QStringLiteral(
                        "DELETE FROM playlists; DELETE FROM profiles;"
                        "INSERT INTO profiles (id, name, color, cloud_profile_id) VALUES (1, 'Mia', 1, '%1'), (2, 'Mia', 1, '%2');"
                        "INSERT INTO app_settings (key, value) VALUES ('active_profile_id', (SELECT id FROM profiles WHERE cloud_profile_id = 'cp-b'));"
                        "INSERT INTO playlists (profile_id, name, color, is_uncategorized, cloud_playlist_id) VALUES "
                        "((SELECT id FROM profiles WHERE cloud_profile_id = 'cp-a'), 'Unsorted', 0, 1, 'u-a'),"
                        "((SELECT id FROM profiles WHERE cloud_profile_id = 'cp-b'), 'Unsorted', 0, 1, 'u-b'),"
                        "((SELECT id FROM profiles WHERE cloud_profile_id = 'cp-b'), 'Warm-up', 0, 0, 'w-b');"
                        "INSERT INTO videos (id, title, kind, cloud_video_id) VALUES (1, 'A', 'local', 'v1'), (2, 'B', 'local', 'v2');"
                        "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES "
                        "((SELECT id FROM playlists WHERE cloud_playlist_id = 'u-b'), 1, 0),"
                        "((SELECT id FROM playlists WHERE cloud_playlist_id = 'w-b'), 2, 0);"
                        "INSERT INTO profile_settings (profile_id, key, value) VALUES "
                        "((SELECT id FROM profiles WHERE cloud_profile_id = 'cp-b'), 'daily_goal', '600')")
                        .arg(QLatin1String(first), QLatin1String(second)));
            await(LibraryRepair(*f.db).runOnce());
            QCOMPARE(text(f, "SELECT cloud_profile_id FROM profiles"), QStringLiteral("cp-a"));
            // Every video is still filed, now under the kept profile.
            QCOMPARE(text(f, "SELECT pl.cloud_playlist_id, v.cloud_video_id FROM playlist_videos pv "
                             "JOIN playlists pl ON pl.id = pv.playlist_id JOIN videos v ON v.id = pv.video_id "
                             "JOIN profiles p ON p.id = pl.profile_id WHERE p.cloud_profile_id = 'cp-a' ORDER BY 1"),
                     QStringLiteral("u-a,v1;w-b,v2"));
            // The active profile follows the merge. One profile is left, so its id is the expected
            // value: 2 in the first round and 1 in the second.
            QCOMPARE(text(f, "SELECT value FROM app_settings WHERE key = 'active_profile_id'"),
                     text(f, "SELECT id FROM profiles"));
            // cp-a had no daily_goal of its own, so the one from cp-b moves over.
            QCOMPARE(text(f, "SELECT p.cloud_profile_id, s.key FROM profile_settings s JOIN profiles p ON p.id = s.profile_id"),
                     QStringLiteral("cp-a,daily_goal"));
            // Holds cloud ids only, as local ids differ between the rounds. Outbox rows keep the
            // order they were queued in; deletions are sorted, so their order of insertion does
            // not matter.
            outcomes.append(text(f, "SELECT json_extract(change, '$.type') || ' ' || json_extract(change, '$.id') || ' ' || "
                                    "COALESCE(json_extract(change, '$.payload.profileId'), '') FROM sync_outbox ORDER BY id")
                            + QLatin1Char('|')
                            + text(f, "SELECT entity_type, cloud_id FROM pending_sync_deletions ORDER BY entity_type, cloud_id"));
        }
        // u-b merges into u-a, so v1 is sent for u-a, and its old membership, u-b and cp-b are
        // queued for deletion. w-b has no twin and is sent again under cp-a, as is the setting. v2
        // does not appear because its playlist stays. The first entry has no profileId, which
        // leaves the space before the semicolon.
        QCOMPARE(outcomes.first(), QStringLiteral("playlist_video.upsert u-a:v1 ;playlist.upsert w-b cp-a;"
                                                  "settings.upsert cp-a:daily_goal cp-a|membership,u-b:v1;playlist,u-b;profile,cp-b"));
        QCOMPARE(outcomes.last(), outcomes.first());
    }
};

QTEST_GUILESS_MAIN(TestLibraryRepair)
#include "tst_library_repair.moc"
