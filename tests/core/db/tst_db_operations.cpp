/*
 * Checks the ready-made database operations on a fresh file: the delete triggers that queue cloud
 * deletions, the settings store, and the creating, updating and deleting of profiles and videos.
 * Most tests prepare rows over a raw connection, run the operation through AppDatabase, and read
 * the outcome back raw or through pendingDeletionKeys(). Many lean on what a fresh file holds:
 * profile 1, named じぶん, with its Unsorted playlist, also id 1. Membership triggers need the cloud
 * ids of the parent rows, so the order of deletes matters.
 */
#include "db_test_support.h"

class TestDbOperations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A row is a list of SQL steps and the queue keys they must leave, sorted and joined by
    // spaces. A key is a type and a cloud id; a membership has two, the playlist's and then the
    // video's.
    void deleteTriggersQueueCloudDeletions_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("queued");
        // Usable cloud ids sit beside empty and NULL ones, which must queue nothing. Of the three
        // memberships just (20, 10) has a cloud id on both sides: playlist 21 and video 11 have
        // empty ones.
        const QString setup = QStringLiteral(
            "INSERT INTO videos (id, title, kind, cloud_video_id) VALUES (10, 'a', 'local', 'c1'), (11, 'b', 'local', ''), "
            "(12, 'c', 'local', NULL);"
            "INSERT INTO playlists (id, profile_id, name, color, cloud_playlist_id) VALUES (20, 1, 'p', 1, 'P'), "
            "(21, 1, 'q', 1, '');"
            "INSERT INTO playlist_videos (playlist_id, video_id) VALUES (20, 10), (21, 10), (20, 11);"
            "INSERT INTO video_notes (video_id, body, cloud_note_id) VALUES (10, 'n', 'N1'), (10, 'm', '');"
            "UPDATE profiles SET cloud_profile_id = 'PR' WHERE id = 1;");
        QTest::newRow("videos by cloud id") << QStringList{setup, "DELETE FROM playlist_videos", "DELETE FROM videos"}
                                            << "membership:P:c1 video:c1";
        QTest::newRow("profile, playlists, notes")
            << QStringList{setup, "DELETE FROM video_notes", "DELETE FROM playlists", "DELETE FROM profiles"}
            << "note:N1 playlist:P profile:PR";
        // Removes two memberships while their parents exist: (20, 10) queues P:c1, and (21, 10)
        // queues nothing because playlist 21 has an empty cloud id.
        QTest::newRow("memberships before their parents")
            << QStringList{setup, "DELETE FROM playlist_videos WHERE video_id = 10"} << "membership:P:c1";
        // A membership is keyed by its parents' cloud ids, which its trigger has to look up. With
        // playlist 20 gone there is no P to find, so the playlist's own key is what remains.
        QTest::newRow("memberships after their playlist")
            << QStringList{setup, "DELETE FROM playlists WHERE id = 20", "DELETE FROM playlist_videos"} << "playlist:P";
        QTest::newRow("memberships after their video")
            << QStringList{setup, "DELETE FROM videos WHERE id = 10", "DELETE FROM playlist_videos"} << "video:c1";
    }

    void deleteTriggersQueueCloudDeletions()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, queued);
        DbFixture f;
        QVERIFY(f.open());
        for (const QString &sql : statements)
            QVERIFY(RawDb(f.path()).exec(sql));
        // The keys come as a set without a fixed order, so they are sorted before the comparison.
        QStringList keys = await(f.db->pendingDeletionKeys()).value().values();
        keys.sort();
        QCOMPARE(keys.join(QLatin1Char(' ')), queued);
    }

    // Deletes two videos in turn that share cloud id c1. The queue row is stamped 2020 in between,
    // so a row replaced by the second delete would give itself away by a newer time.
    void repeatedDeleteKeepsTheFirstQueueRow()
    {
        DbFixture f;
        QVERIFY(f.open());
        RawDb raw(f.path());
        QVERIFY(raw.exec("INSERT INTO videos (title, kind, cloud_video_id) VALUES ('a', 'local', 'c1'); DELETE FROM videos;"));
        QVERIFY(raw.exec("UPDATE pending_sync_deletions SET deleted_at = '2020-01-01 00:00:00'"));
        QVERIFY(raw.exec("INSERT INTO videos (title, kind, cloud_video_id) VALUES ('b', 'local', 'c1'); DELETE FROM videos;"));
        QCOMPARE(raw.text("SELECT entity_type, cloud_id, deleted_at FROM pending_sync_deletions"),
                 QStringLiteral("video,c1,2020-01-01 00:00:00"));
        QVERIFY(raw.exec("DELETE FROM pending_sync_deletions; INSERT INTO videos (title, kind, cloud_video_id) VALUES ('c', 'local', 'c2'); DELETE FROM videos;"));
        // The time above was set by hand, so a newly queued row is used to check the format that
        // the trigger itself writes.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(raw.text("SELECT deleted_at FROM pending_sync_deletions")).hasMatch());
        DB_OK(await(f.db->clearPendingDeletion(QStringLiteral("video"), QStringLiteral("c2"))));
        QVERIFY(await(f.db->pendingDeletionKeys()).value().isEmpty());
    }

    void settings()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        QCOMPARE(await(db.getSetting(QStringLiteral("never"))).value(), std::optional<QString>());
        // A null QString is stored as an empty value, so the key reads back as set, unlike a key
        // that was not written, which gives no value.
        DB_OK(await(db.setSetting(QStringLiteral("k"), QString())));
        QCOMPARE(await(db.getSetting(QStringLiteral("k"))).value(), std::optional<QString>(QString()));
        DB_OK(await(db.setSetting(QStringLiteral("k"), QStringLiteral("1"))));
        DB_OK(await(db.setSetting(QStringLiteral("k"), QStringLiteral("2"))));
        QCOMPARE(RawDb(f.path()).text("SELECT value FROM app_settings WHERE key = 'k'"), QStringLiteral("2"));
    }

    // Compares three profiles: the seed with playlist 1, one from createProfile() with its own
    // Unsorted playlist, and one inserted directly, which has none. Without an argument the lookup
    // gives playlist 1, and for the bare profile it succeeds with no value.
    void uncategorizedPlaylistLookup()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        const qint64 second = await(db.createProfile(QStringLiteral("b"), 1, QString())).value();
        const qint64 bare = await(db.insert(db.profiles(), ProfilesCompanion::insert(QStringLiteral("c"), 1))).value();
        QCOMPARE(await(db.getUncategorizedPlaylistId()).value(), std::optional<qint64>(1));
        const auto ofSecond = await(db.getUncategorizedPlaylistId(second)).value();
        QVERIFY(ofSecond && *ofSecond > 1);
        QCOMPARE(await(db.getUncategorizedPlaylistId(bare)).value(), std::optional<qint64>());
    }

    // The seed goes when a cloud profile exists and the seed is still as it was created. Each of
    // the last four rows changes one thing about it, and that alone must keep it.
    void dropUnusedSeedProfiles_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<QString>("profilesLeft");
        const QString cloud = QStringLiteral("INSERT INTO profiles (name, color, cloud_profile_id) VALUES ('cloud', 1, 'cp');");
        QTest::newRow("no cloud profile yet") << QString() << 0 << "じぶん";
        QTest::newRow("untouched seed goes") << cloud << 1 << "cloud";
        QTest::newRow("renamed seed stays") << cloud + "UPDATE profiles SET name = 'Mia' WHERE id = 1;" << 0 << "Mia,cloud";
        QTest::newRow("seed with another playlist stays")
            << cloud + "INSERT INTO playlists (profile_id, name, color) VALUES (1, 'mine', 1);" << 0 << "じぶん,cloud";
        QTest::newRow("seed with a video in Unsorted stays")
            << cloud + "INSERT INTO videos (id, title, kind) VALUES (5, 'v', 'local'); INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (1, 5, 0);"
            << 0 << "じぶん,cloud";
        QTest::newRow("seed with a cloud id stays") << cloud + "UPDATE profiles SET cloud_profile_id = 'x' WHERE id = 1;" << 0
                                                    << "じぶん,cloud";
    }

    void dropUnusedSeedProfiles()
    {
        QFETCH(QString, setup);
        QFETCH(int, dropped);
        QFETCH(QString, profilesLeft);
        DbFixture f;
        QVERIFY(f.open());
        // The seed is made the active profile in each row, so the last check can tell whether the
        // setting moved. The cloud profile is inserted second and therefore gets id 2.
        QVERIFY(RawDb(f.path()).exec(setup + "INSERT INTO app_settings VALUES ('active_profile_id', '1');"));
        QCOMPARE(await(f.db->dropUnusedSeedProfiles()).value(), dropped);
        RawDb raw(f.path());
        QCOMPARE(raw.text("SELECT group_concat(name) FROM profiles"), profilesLeft);
        // The dropped profile takes its Unsorted playlist along; a kept one keeps it.
        QCOMPARE(raw.text("SELECT count(*) FROM playlists WHERE profile_id = 1 AND is_uncategorized = 1"),
                 dropped ? QStringLiteral("0") : QStringLiteral("1"));
        // A device whose seed was active goes on with the family's profile.
        QCOMPARE(raw.text("SELECT value FROM app_settings WHERE key = 'active_profile_id'"),
                 dropped ? QStringLiteral("2") : QStringLiteral("1"));
    }

    void profileLifecycle()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        const qint64 id = await(db.createProfile(QStringLiteral("Ken"), 0xFF3BC9DB, QString())).value();
        RawDb raw(f.path());
        // 0xFF3BC9DB is 4282108379 in decimal, and the null emoji comes back as empty text after
        // the last comma.
        QCOMPARE(raw.text(QStringLiteral("SELECT name, color, emoji FROM profiles WHERE id = %1").arg(id)),
                 QStringLiteral("Ken,4282108379,"));
        QCOMPARE(raw.text(QStringLiteral("SELECT name, color, sort_order, is_uncategorized FROM playlists WHERE profile_id = %1").arg(id)),
                 QStringLiteral("未分類,4291081635,0,1"));
        // Set by hand so that updateProfile() has sync fields to leave alone, and so that the
        // delete further down has a cloud id to queue.
        QVERIFY(raw.exec(QStringLiteral("UPDATE profiles SET cloud_profile_id = 'k1', updated_at_iso = '2024-01-01T00:00:00Z' WHERE id = %1").arg(id)));
        DB_OK(await(db.updateProfile(id, QStringLiteral("Kenta"), 1, QStringLiteral("icon:3"))));
        QCOMPARE(raw.text(QStringLiteral("SELECT name, color, emoji, cloud_profile_id, updated_at_iso FROM profiles WHERE id = %1").arg(id)),
                 QStringLiteral("Kenta,1,icon:3,k1,2024-01-01T00:00:00Z"));
        // An id that matches no row counts as a successful update of nothing, not as an error.
        DB_OK(await(db.updateProfile(999, QStringLiteral("x"), 1, QString())));
        DB_OK(await(db.deleteProfile(id)));
        QCOMPARE(raw.text(QStringLiteral("SELECT count(*) FROM playlists WHERE profile_id = %1").arg(id)), QStringLiteral("0"));
        QCOMPARE(raw.text(QStringLiteral("SELECT count(*) FROM profiles WHERE id = %1").arg(id)), QStringLiteral("0"));
        // The Unsorted playlist was deleted as well, but it had no cloud id, so the profile's key
        // stands alone.
        QCOMPARE(await(db.pendingDeletionKeys()).value(), QSet<QString>{QStringLiteral("profile:k1")});
    }

    // Each trap is a trigger that aborts one statement in the middle of an operation. RAISE(ABORT)
    // undoes that statement but leaves the transaction open, so earlier writes disappear only if
    // the operation itself rolls back. The unchanged query covers tables that those earlier writes
    // can touch.
    void operationsAreAtomic_data()
    {
        QTest::addColumn<QString>("trap");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("unchanged");
        QTest::newRow("createProfile without its Unsorted playlist")
            << "CREATE TRIGGER trap BEFORE INSERT ON playlists BEGIN SELECT RAISE(ABORT, 'trap'); END;" << 0
            << "SELECT (SELECT count(*) FROM profiles) || '/' || (SELECT count(*) FROM playlists)";
        QTest::newRow("deleteProfile midway")
            << "CREATE TRIGGER trap BEFORE DELETE ON profiles BEGIN SELECT RAISE(ABORT, 'trap'); END;" << 1
            << "SELECT (SELECT count(*) FROM profiles) || '/' || (SELECT count(*) FROM playlists)";
        // The cloud profile is needed here: without it there would be no seed to drop, so the
        // operation would not reach the trap and would succeed.
        QTest::newRow("dropUnusedSeedProfiles midway")
            << "INSERT INTO profiles (name, color, cloud_profile_id) VALUES ('cloud', 1, 'cp');"
               "INSERT INTO app_settings VALUES ('active_profile_id', '1');"
               "CREATE TRIGGER trap BEFORE DELETE ON profiles BEGIN SELECT RAISE(ABORT, 'trap'); END;"
            << 2 << "SELECT (SELECT count(*) FROM playlists) || '/' || (SELECT value FROM app_settings WHERE key = 'active_profile_id')";
        QTest::newRow("deleteVideoWithDependents midway")
            << "INSERT INTO videos (id, title, kind) VALUES (7, 'v', 'local'); INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (1, 7, 0);"
               "INSERT INTO video_states (video_id) VALUES (7);"
               "CREATE TRIGGER trap BEFORE DELETE ON videos BEGIN SELECT RAISE(ABORT, 'trap'); END;"
            << 3 << "SELECT (SELECT count(*) FROM playlist_videos) || '/' || (SELECT count(*) FROM video_states)";
    }

    void operationsAreAtomic()
    {
        QFETCH(QString, trap);
        QFETCH(int, operation);
        QFETCH(QString, unchanged);
        DbFixture f;
        AppDatabase &db = *f.db;
        // Opening creates the tables, which have to exist before a trap can be put on them.
        QVERIFY(f.open());
        RawDb raw(f.path());
        QVERIFY(raw.exec(trap));
        const QString before = raw.text(unchanged);
        bool failed = false;
        // The numbers are those of the operation column. A number without a case would leave
        // failed at false, and the test would fail.
        switch (operation) {
        case 0: failed = !await(db.createProfile(QStringLiteral("n"), 1, QString())).ok(); break;
        case 1: failed = !await(db.deleteProfile(1)).ok(); break;
        case 2: failed = !await(db.dropUnusedSeedProfiles()).ok(); break;
        case 3: failed = !await(db.deleteVideoWithDependents(7)).ok(); break;
        }
        QVERIFY(failed);
        QCOMPARE(raw.text(unchanged), before);
    }

    // Video 8 is the control: it has the same dependents apart from a note. Afterwards each list
    // must name 8 alone and the note count must be 0, which reads as 8/8/0/8/8.
    void deleteVideoWithDependents()
    {
        DbFixture f;
        QVERIFY(f.open());
        RawDb raw(f.path());
        // The seed's Unsorted playlist gets a cloud id first, since a membership in a playlist
        // without one is not queued.
        QVERIFY(raw.exec("UPDATE playlists SET cloud_playlist_id = 'P';"
                         "INSERT INTO videos (id, title, kind, cloud_video_id) VALUES (7, 'v', 'local', 'V'), (8, 'w', 'local', 'W');"
                         "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (1, 7, 0), (1, 8, 1);"
                         "INSERT INTO video_states (video_id) VALUES (7), (8);"
                         "INSERT INTO video_notes (video_id, body, cloud_note_id) VALUES (7, 'n', 'N');"
                         "INSERT INTO recording_chunks (video_id, video_start_ms, file_path) VALUES (7, 0, '/c.webm'), (8, 0, '/d.webm');"));
        DB_OK(await(f.db->deleteVideoWithDependents(7)));
        QCOMPARE(raw.text("SELECT (SELECT group_concat(video_id) FROM playlist_videos) || '/' || "
                          "(SELECT group_concat(video_id) FROM video_states) || '/' || (SELECT count(*) FROM video_notes) || '/' || "
                          "(SELECT group_concat(video_id) FROM recording_chunks) || '/' || (SELECT group_concat(id) FROM videos)"),
                 QStringLiteral("8/8/0/8/8"));
        // The membership key also proves the order inside the operation: had video 7 been deleted
        // before its membership, the trigger could no longer have found V.
        QCOMPARE(await(f.db->pendingDeletionKeys()).value(),
                 (QSet<QString>{QStringLiteral("membership:P:V"), QStringLiteral("video:V"), QStringLiteral("note:N")}));
    }
};

QTEST_GUILESS_MAIN(TestDbOperations)
#include "tst_db_operations.moc"
