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
        const auto done = await(f.db->run([sql](SqlSession &s) {
            for (const QString &statement : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (!statement.trimmed().isEmpty())
                    s.execute(statement);
        }));
        QVERIFY2(done.ok(), qPrintable(done.error().message));
    }
    static QString text(DbFixture &f, const QString &sql)
    {
        await(f.db->close());
        RawDb raw(f.path());
        const QString out = raw.text(sql);
        f.reopen();
        return out;
    }
    static const QString &library()
    {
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
    void repairs_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("log"); // the summary line; empty: none

        const QString summary = QStringLiteral("[LibraryRepair] merged 1 profiles / 2 playlists / requeued 1 uploads");
        QTest::newRow("the later profile of a name merges into the first; other letter case stays")
            << library() << "SELECT id, name FROM profiles ORDER BY id" << "1,Mia;3,mia" << summary;
        QTest::newRow("two Unsorted playlists of one profile merge into the lower id")
            << library() << "SELECT id, profile_id, name FROM playlists ORDER BY id"
            << "1,1,Unsorted;3,1,Warm-up;5,3,Warm-up" << summary;
        QTest::newRow("a video in both merged playlists is listed once, with the kept one's order")
            << library() << "SELECT playlist_id, video_id, sort_order FROM playlist_videos ORDER BY playlist_id, video_id"
            << "1,3,0;3,1,0;3,2,8" << summary;
        QTest::newRow("a setting the kept profile has is dropped; one it lacks moves")
            << library() << "SELECT profile_id, key, value FROM profile_settings ORDER BY profile_id, key"
            << "1,daily_goal,600;1,rest_seconds,30" << summary;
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
        LogCapture capture;
        {
            LibraryRepair repair(*f.db);
            await(repair.runOnce());
        }
        QCOMPARE(capture.hasPrefix(QStringLiteral("[LibraryRepair] merged")), !log.isEmpty());
        if (!log.isEmpty())
            QCOMPARE(capture.count(log), 1);
        QCOMPARE(text(f, query), expected);
        QCOMPARE(text(f, "SELECT value FROM app_settings WHERE key = 'repair.dedupe_library.v2'"), QStringLiteral("true"));
    }

    // The statements are not one transaction: a failure keeps what was done,
    // leaves the flag unset, and the next start finishes the rest.
    void aFailureHalfWayIsFinishedAtTheNextStart()
    {
        DbFixture f;
        QVERIFY(f.open());
        exec(f, library());
        DB_OK(await(f.db->customStatement("CREATE TRIGGER block_playlist_delete BEFORE DELETE ON playlists "
                                          "BEGIN SELECT RAISE(ABORT, 'held'); END")));
        LogCapture capture;
        await(LibraryRepair(*f.db).runOnce());
        QVERIFY(capture.hasPrefix(QStringLiteral("[LibraryRepair] failed: ")));
        QCOMPARE(text(f, "SELECT COUNT(*) FROM app_settings WHERE key = 'repair.dedupe_library.v2'"), QStringLiteral("0"));
        QCOMPARE(text(f, "SELECT id FROM profiles ORDER BY id"), QStringLiteral("1;3"));

        exec(f, "DROP TRIGGER block_playlist_delete");
        await(LibraryRepair(*f.db).runOnce());
        QCOMPARE(text(f, "SELECT id FROM playlists ORDER BY id"), QStringLiteral("1;3;5"));
        QCOMPARE(text(f, "SELECT sync_state FROM videos WHERE id = 3"), QStringLiteral("pending"));
        QCOMPARE(text(f, "SELECT value FROM app_settings WHERE key = 'repair.dedupe_library.v2'"), QStringLiteral("true"));

        // Stored: a third start changes nothing.
        exec(f, "UPDATE videos SET sync_state = 'meta_only' WHERE id = 3");
        await(LibraryRepair(*f.db).runOnce());
        QCOMPARE(text(f, "SELECT sync_state FROM videos WHERE id = 3"), QStringLiteral("meta_only"));
    }
};

QTEST_GUILESS_MAIN(TestLibraryRepair)
#include "tst_library_repair.moc"
