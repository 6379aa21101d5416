/*
 * Checks that database files from older schema versions are brought up to the current one with
 * their data carried over, and that a failed upgrade changes nothing. upgrades() is driven by its
 * data rows: build a file at some version, fill it over a raw connection, let the database open
 * and close it, then compare query results. The failure test breaks one upgrade on purpose, then
 * repairs the file and lets it succeed. The last pair tests the hue matching, whose results also
 * appear in the colour rows, without a database.
 */
#include "db_test_support.h"

#include "core/db/migrations.h"

class TestDbMigrations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void upgrades_data()
    {
        // A row gives the schema version to build, the parts of that schema to leave out (a table,
        // or table.column), and the SQL that fills the old file.
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("omit");
        QTest::addColumn<QStringList>("setup");
        // "query | expected" pairs, run on the upgraded file.
        QTest::addColumn<QStringList>("checks");

        // These playlists carry no profile_id, so the upgrade has to create a profile and point
        // both rows at it. That profile gets no Unsorted playlist, hence the 0 for
        // is_uncategorized.
        QTest::newRow("v4 playlists go to one seed profile")
            << 4 << QStringList() << QStringList{"INSERT INTO playlists (name, color) VALUES ('a', 4294938531), ('b', 4288010199)"}
            << QStringList{"SELECT count(*) FROM profiles | 1",
                           "SELECT name, color, emoji FROM profiles | じぶん,4294941738,🎵",
                           "SELECT count(*) FROM playlists WHERE profile_id = (SELECT id FROM profiles) | 2",
                           "SELECT count(*) FROM playlists WHERE is_uncategorized = 1 | 0",
                           "SELECT count(*) FROM app_settings | 0"};
        // The former text is 6 characters, a line break and 10 more, 17 in total. The second row
        // differs by its key and by a trailing space, so its 18 characters must survive.
        QTest::newRow("v13 former congrats text becomes empty, others stay")
            << 13 << QStringList()
            << QStringList{"INSERT INTO app_settings VALUES ('congrats_message', 'お疲れさま！' || char(10) || '今日も頑張ってるね！')",
                           "INSERT INTO app_settings VALUES ('other', 'お疲れさま！' || char(10) || '今日も頑張ってるね！ ')"}
            << QStringList{"SELECT value FROM app_settings WHERE key = 'congrats_message' | ",
                           "SELECT length(value) FROM app_settings WHERE key = 'other' | 18"};
        QTest::newRow("v13 own congrats text kept")
            << 13 << QStringList() << QStringList{"INSERT INTO app_settings VALUES ('congrats_message', 'よくできました')"}
            << QStringList{"SELECT value FROM app_settings WHERE key = 'congrats_message' | よくできました"};
        // 4289769648 is 0xFFB0B0B0. A version 16 file is past the hue remap, so the step that
        // looks for this exact grey still finds it.
        QTest::newRow("v16 old grey becomes the Unsorted colour")
            << 16 << QStringList() << QStringList{"INSERT INTO profiles (name, color) VALUES ('p', 4294938531)",
                                                   "INSERT INTO playlists (profile_id, name, color) VALUES (1, 'u', 4289769648)"}
            << QStringList{"SELECT color FROM playlists | 4291081635"};
        // The same grey one version earlier: the hue remap turns it into 0xFFFF8FA3 (4294938531),
        // so the later grey step finds no match. Swapping the two steps would change this result.
        QTest::newRow("v15 old grey is remapped by hue first")
            << 15 << QStringList() << QStringList{"INSERT INTO profiles (name, color) VALUES ('p', 4294938531)",
                                                   "INSERT INTO playlists (profile_id, name, color) VALUES (1, 'u', 4289769648)"}
            << QStringList{"SELECT color FROM playlists | 4294938531"};
        QTest::newRow("blue is remapped in playlists and profiles; palette and Unsorted colours kept")
            << 15 << QStringList()
            << QStringList{"INSERT INTO profiles (name, color) VALUES ('p', 4280391411), ('q', 4282108379)",
                           "INSERT INTO playlists (profile_id, name, color) VALUES (1, 'a', 4280391411), (1, 'b', 4287944749), "
                           "(1, 'c', 4291081635)"}
            << QStringList{"SELECT group_concat(color, ' ') FROM profiles | 4283280375 4282108379",
                           "SELECT group_concat(color, ' ') FROM playlists | 4283280375 4287944749 4291081635"};
        // Leaving local_quality out shows where the upgrade starts: a step from before version 19
        // that ran again would put the column back.
        QTest::newRow("v19 gains only the two size columns")
            << 19 << QStringList{"videos.local_quality"} << QStringList()
            << QStringList{"SELECT count(*) FROM pragma_table_info('videos') WHERE name IN ('cloud_bytes', 'cloud_light_bytes') | 2",
                           "SELECT count(*) FROM pragma_table_info('videos') WHERE name = 'local_quality' | 0"};
        // The old queue has no type column, so the moved row becomes a 'video' and keeps its time.
        // The row with an empty cloud id is dropped.
        QTest::newRow("v11 pending deletions move to the queue")
            << 11 << QStringList()
            << QStringList{"INSERT INTO pending_deletions VALUES ('c1', '2024-01-02 03:04:05'), ('', '2024-01-02 03:04:06')"}
            << QStringList{"SELECT entity_type, cloud_id, deleted_at FROM pending_sync_deletions | video,c1,2024-01-02 03:04:05"};
        // Video 1 takes over its shared row whole, video 2 has a NULL sync_state that turns into
        // 'pending', and video 3 has no shared row, so its cloud id and time stay NULL.
        QTest::newRow("v9 shared videos are copied into videos and dropped")
            << 9 << QStringList()
            << QStringList{"INSERT INTO videos (title, kind) VALUES ('a', 'local'), ('b', 'local'), ('c', 'local')",
                           "INSERT INTO my_shared_videos (video_id, cloud_video_id, sync_state, updated_at) VALUES "
                           "(1, 'cv1', 'synced', '2024-05-06 07:08:09'), (2, 'cv2', NULL, '2024-05-06 07:08:10')"}
            << QStringList{"SELECT group_concat(ifnull(cloud_video_id, '-') || '/' || ifnull(sync_state, '-') || '/' || "
                           "ifnull(updated_at_iso, '-'), ' ') FROM videos | "
                           "cv1/synced/2024-05-06 07:08:09 cv2/pending/2024-05-06 07:08:10 -/pending/-",
                           "SELECT count(*) FROM sqlite_master WHERE name = 'my_shared_videos' | 0"};
        QTest::newRow("v1 ends with the triggers and indexes")
            << 1 << QStringList() << QStringList()
            << QStringList{"SELECT count(*) FROM sqlite_master WHERE type = 'trigger' | 5",
                           "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' | 6",
                           "SELECT count(*) FROM pragma_table_info('videos') | 20",
                           "SELECT count(*) FROM pragma_table_info('video_states') | 13",
                           "SELECT count(*) FROM profiles | 1"};
        // upgrades() compares user_version with 21 for this row as well, so a file marked 25 must
        // end there. Its empty profiles table must not be given a seed.
        QTest::newRow("a later version is set back to 20")
            << 25 << QStringList() << QStringList() << QStringList{"SELECT count(*) FROM profiles | 0"};
    }

    void upgrades()
    {
        QFETCH(int, version);
        QFETCH(QStringList, omit);
        QFETCH(QStringList, setup);
        QFETCH(QStringList, checks);
        DbFixture f;
        buildOldFile(f.path(), version, omit);
        {
            // The block limits this connection to the setup, so it is gone before the database
            // opens the file.
            RawDb raw(f.path());
            for (const QString &sql : setup)
                QVERIFY(raw.exec(sql));
        }
        QVERIFY(f.open());
        await(f.db->close());
        RawDb raw(f.path());
        QCOMPARE(raw.text("PRAGMA user_version"), QStringLiteral("21"));
        for (const QString &check : checks) {
            // Splits at the last bar, so an expected value must not contain ' | ' itself. A check
            // that ends in the bar expects empty text.
            const qsizetype bar = check.lastIndexOf(QStringLiteral(" | "));
            QCOMPARE(raw.text(check.left(bar)), check.mid(bar + 3).trimmed());
        }
    }

    // Leaves out recording_chunks, which a step after version 13 needs. The upgrade fails there,
    // and whatever it did before must be undone with it.
    void failedUpgradeLeavesTheFileAsItWas()
    {
        DbFixture f;
        buildOldFile(f.path(), 13, {QStringLiteral("recording_chunks")});
        {
            RawDb raw(f.path());
            QVERIFY(raw.exec("INSERT INTO profiles (name, color) VALUES ('p', 4294938531)"));
            QVERIFY(raw.exec("INSERT INTO app_settings VALUES ('congrats_message', 'お疲れさま！' || char(10) || '今日も頑張ってるね！')"));
        }
        // The second attempt tests the rollback: columns left over from the first would make it
        // fail with a duplicate column instead of the absent table.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto result = await(f.db->customSelect(QStringLiteral("SELECT 1")));
            QVERIFY(!result.ok());
            QVERIFY2(result.error().message.contains(QStringLiteral("recording_chunks")), qPrintable(result.error().message));
            QVERIFY(!result.error().message.contains(QStringLiteral("duplicate column")));
            // The instance keeps the failure for every later statement.
            QVERIFY(!await(f.db->getSetting(QStringLiteral("congrats_message"))).ok());
            f.reopen();
            RawDb raw(f.path());
            QCOMPARE(raw.text("PRAGMA user_version"), QStringLiteral("13"));
            // Still the 17 characters of the former text, so the step that empties it left no
            // trace.
            QCOMPARE(raw.text("SELECT length(value) FROM app_settings WHERE key = 'congrats_message'"), QStringLiteral("17"));
            QCOMPARE(raw.text("SELECT count(*) FROM pragma_table_info('videos')"), QStringLiteral("17"));
        }
        {
            RawDb raw(f.path());
            // Supplies the table in an older form with 6 columns, so the same file can now go
            // through. The upgrade adds 3, which gives the 9 checked at the end.
            QVERIFY(raw.exec("CREATE TABLE recording_chunks (id INTEGER PRIMARY KEY AUTOINCREMENT, video_id INTEGER NOT NULL, "
                             "video_start_ms INTEGER NOT NULL, duration_ms INTEGER NOT NULL DEFAULT 0, file_path TEXT NOT NULL, "
                             "created_at TEXT NOT NULL DEFAULT (datetime('now')))"));
        }
        QVERIFY(f.open());
        await(f.db->close());
        RawDb raw(f.path());
        QCOMPARE(raw.text("PRAGMA user_version"), QStringLiteral("21"));
        QCOMPARE(raw.text("SELECT value FROM app_settings WHERE key = 'congrats_message'"), QString());
        QCOMPARE(raw.text("SELECT count(*) FROM profiles"), QStringLiteral("1"));
        QCOMPARE(raw.text("SELECT count(*) FROM pragma_table_info('recording_chunks')"), QStringLiteral("9"));
    }

    void nearestColourByHue_data()
    {
        QTest::addColumn<quint32>("colour");
        QTest::addColumn<QVector<quint32>>("palette");
        QTest::addColumn<quint32>("expected");
        // Red lies 60 degrees from both yellow and magenta: the one listed first wins.
        QTest::newRow("tie, yellow first") << 0xFFFF0000u << QVector<quint32>{0xFFFFFF00, 0xFFFF00FF} << 0xFFFFFF00u;
        QTest::newRow("tie, magenta first") << 0xFFFF0000u << QVector<quint32>{0xFFFF00FF, 0xFFFFFF00} << 0xFFFF00FFu;
        // The hue of 0xFFFF8FA3 is about 349, so it lies about 11 degrees from 0 once the distance
        // is measured across 360.
        QTest::newRow("grey has hue 0") << 0xFFB0B0B0u << schema_migration::kPlaylistPalette << 0xFFFF8FA3u;
        QTest::newRow("distance wraps at 360") << 0xFFFF0010u << QVector<quint32>{0xFF00FF00, 0xFFFF8FA3} << 0xFFFF8FA3u;
        // Both blues have a hue of about 207 degrees; they differ in saturation and brightness,
        // which the match ignores.
        QTest::newRow("blue to the palette blue") << 0xFF2196F3u << schema_migration::kProfilePalette << 0xFF4DABF7u;
    }

    void nearestColourByHue()
    {
        QFETCH(quint32, colour);
        QFETCH(QVector<quint32>, palette);
        QFETCH(quint32, expected);
        QCOMPARE(schema_migration::nearestByHue(colour, palette), expected);
    }
};

QTEST_GUILESS_MAIN(TestDbMigrations)
#include "tst_db_migrations.moc"
