/*
 * Pins down what a newly created database file contains and how rows written through the typed API
 * come back from it. Schema and seed rows are read as text over a separate raw connection, which
 * checks the file itself, not the mapping code; defaults, date-times and constraints go through
 * AppDatabase. Each test builds its own DbFixture, so no rows carry over from one to the next. An
 * intended change to tables, indexes, triggers, seeds or schema version has to be matched in the
 * expected strings here.
 */
#include "db_test_support.h"

#include "core/db/rows.h"

#include <QDateTime>
#include <QScopeGuard>

#include <ctime>

// Qt Test calls the private slots one by one. A failing QVERIFY or QCOMPARE returns from its slot
// at once, so the checks after it in that slot do not run.
class TestDbSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newFileHasTheCurrentSchema()
    {
        DbFixture f;
        QVERIFY(f.open());
        // The raw connection comes after open(), so that it looks at a file whose schema has
        // already been created.
        RawDb raw(f.path());
        QCOMPARE(raw.text("PRAGMA user_version"), QStringLiteral("21"));
        // SQLite keeps foreign_keys per connection, not in the file, so this 0 describes the raw
        // connection alone. user_version above is stored in the file, and so is WAL mode, which
        // would show up in the journal_mode check below.
        QCOMPARE(raw.text("PRAGMA foreign_keys"), QStringLiteral("0"));
        QCOMPARE(raw.text("PRAGMA journal_mode"), QStringLiteral("delete"));
        // busy_timeout is per connection: ask the database's own connection.
        const auto busy = await(f.db->customSelect(QStringLiteral("PRAGMA busy_timeout")));
        DB_OK(busy);
        QCOMPARE(busy.value().first().first().toInt(), 8000);

        // Builds one "table:column count" entry per table, in sqlite_master order, so adding a
        // column to videos turns videos:20 into videos:21. The NOT LIKE filter drops SQLite's own
        // tables, such as the sqlite_sequence that AUTOINCREMENT brings with it.
        QCOMPARE(raw.text("SELECT group_concat(name || ':' || (SELECT count(*) FROM pragma_table_info(m.name)), ' ') "
                          "FROM (SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                          "ORDER BY rowid) m"),
                 QStringLiteral("profiles:10 playlists:13 videos:20 playlist_videos:5 video_states:13 bookmarks:5 "
                                "practice_days:6 app_settings:2 video_notes:9 profile_settings:6 survey_responses:4 "
                                "shares:7 recording_chunks:9 pending_sync_deletions:3 sync_outbox:2"));
        QCOMPARE(raw.text("SELECT group_concat(name, ',') FROM pragma_table_info('practice_days')"),
                 QStringLiteral("date,total_seconds,goal_reached,profile_id,updated_at_iso,last_modified_by"));
        // The name filter leaves out the sqlite_autoindex entries SQLite makes for keys, and
        // sorting by name keeps the result independent of creation order.
        QCOMPARE(raw.text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                          "AND name LIKE 'idx_%' ORDER BY name)"),
                 QStringLiteral("idx_notes_cloud_id,idx_playlists_cloud_id,idx_profiles_cloud_id,"
                                "idx_recording_chunks_video,idx_videos_cloud_id,idx_videos_sync_state"));
        QCOMPARE(raw.text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'trigger' "
                          "ORDER BY name)"),
                 QStringLiteral("playlist_videos_after_delete,playlists_after_delete,profiles_after_delete,"
                                "video_notes_after_delete,videos_after_delete"));

        // The DDL words the declarations as declared.
        const QString videos = raw.text("SELECT sql FROM sqlite_master WHERE name = 'videos'");
        // sqlite_master keeps the text of the CREATE statement, so these checks depend on exact
        // quoting and spacing: an equivalent declaration worded differently fails.
        QVERIFY(videos.contains(QStringLiteral("\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT")));
        QVERIFY(videos.contains(QStringLiteral("\"is_favorite\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_favorite\" IN (0, 1))")));
        // strftime returns text; the cast makes the stored default an integer count of whole
        // seconds.
        QVERIFY(videos.contains(QStringLiteral("\"created_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))")));
        QVERIFY(videos.contains(QStringLiteral("\"sync_state\" TEXT NOT NULL DEFAULT 'pending'")));
        QVERIFY(raw.text("SELECT sql FROM sqlite_master WHERE name = 'playlist_videos'")
                    .contains(QStringLiteral("REFERENCES playlists (id) ON DELETE CASCADE")));
        // The pair as key means a video can be in many playlists but only once in each.
        QVERIFY(raw.text("SELECT sql FROM sqlite_master WHERE name = 'playlist_videos'")
                    .contains(QStringLiteral("PRIMARY KEY (\"playlist_id\", \"video_id\")")));
        QCOMPARE(raw.text("SELECT count(*) FROM sqlite_master WHERE name IN ('pending_deletions', 'my_shared_videos')"),
                 QStringLiteral("0"));
    }

    void newFileHasTheSeedRows()
    {
        DbFixture f;
        QVERIFY(f.open());
        RawDb raw(f.path());
        // The colour 4294941738 is above 2147483647, the largest signed 32-bit value, so code
        // reading this column needs a wider type.
        QCOMPARE(raw.text("SELECT id, name, color, emoji, sort_order FROM profiles"),
                 QStringLiteral("1,じぶん,4294941738,🎵,0"));
        QCOMPARE(raw.text("SELECT profile_id, name, color, sort_order, is_uncategorized, loop_checked FROM playlists"),
                 QStringLiteral("1,未分類,4291081635,0,1,0"));
        // Joining a NULL value would make the whole entry NULL, and group_concat skips NULLs, so a
        // key listed here also proves that its value is not NULL.
        QCOMPARE(raw.text("SELECT group_concat(key || '=' || value, ';') FROM (SELECT * FROM app_settings ORDER BY rowid)"),
                 QStringLiteral("ruby_mode=kanjiWithRuby;rest_seconds=0;daily_goal_seconds=1800;congrats_message=;"
                                "stopwatch_pause_minutes=5;voice_enabled=false;voice_wake_word=パルボ;"
                                "voice_wake_required=true;edit_locked=true;resume_enabled=true;"
                                "auto_hide_mode=minimize;auto_hide_seconds=3;display_mode=child;"
                                "recording_countdown_seconds=5;recording_pip_layout=sideBySide"));
        // The two counts are joined as text, not added: "0" and "0" give "00".
        QCOMPARE(raw.text("SELECT count(*) FROM bookmarks") + raw.text("SELECT count(*) FROM shares"), QStringLiteral("00"));
    }

    void insertedRowsTakeTheDeclaredDefaults()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        // Both bounds are whole seconds because the default is too. An insert at 100.9 s stores
        // 100, which a bound with milliseconds, such as 100.8, would wrongly reject.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const auto id = await(db.insert(db.videos(), VideosCompanion::insert(QStringLiteral("Warm-up"), QStringLiteral("local"))));
        DB_OK(id);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        const auto read = await(db.getSingle(Select(db.videos()).where(db.videos().id.eq(id.value()))));
        DB_OK(read);
        QVERIFY(read.value().has_value());
        const Video v = *read.value();
        QCOMPARE(v.title, QStringLiteral("Warm-up"));
        QCOMPARE(v.isFavorite, false);
        QCOMPARE(v.syncState, QStringLiteral("pending"));
        // Holds even when the insert falls on a second boundary only if both columns get the same
        // clock reading.
        QCOMPARE(v.createdAt, v.updatedAt);
        QVERIFY(v.createdAt.toSecsSinceEpoch() >= before && v.createdAt.toSecsSinceEpoch() <= after);
        QCOMPARE(v.createdAt.time().msec(), 0);
        QVERIFY(!v.filePath && !v.cloudBytes && !v.cloudLightBytes && !v.localQuality && !v.youtubeId &&
                !v.thumbnailPath && !v.durationMs && !v.contentHash && !v.cloudVideoId && !v.updatedAtIso &&
                !v.lastModifiedBy && !v.favoriteUpdatedAt && !v.titleUpdatedAt);

        DB_OK(await(db.insert(db.videoStates(), VideoStatesCompanion::insert({.videoId = id.value()}))));
        const auto state = await(db.getSingle(Select(db.videoStates())));
        DB_OK(state);
        const VideoState s = *state.value();
        QCOMPARE(s.videoId, id.value());
        QVERIFY(!s.mirrored && s.rotation == 0 && s.lastSpeed == 1.0 && s.lastPositionMs == 0 && !s.abStartMs &&
                !s.abEndMs && !s.metronomeEnabled && s.metronomeBpm == 120 && s.metronomeOffsetMs == 0);

        // A date-time with a fraction of a second keeps the instant, without the fraction.
        const QDateTime day = QDateTime::fromMSecsSinceEpoch(1700000000123);
        DB_OK(await(db.insert(db.practiceDays(), PracticeDaysCompanion::insert(day))));
        const auto days = await(db.get(Select(db.practiceDays())));
        DB_OK(days);
        // 1700000000123 ms loses its last 123 ms and comes back as 1700000000000. The JSON form
        // below is in milliseconds as well, and must be a number, since toInteger() gives 0 for a
        // string.
        QCOMPARE(days.value().first().date.toMSecsSinceEpoch(), qint64(1700000000000));
        QCOMPARE(days.value().first().toJson().value("date").toInteger(), qint64(1700000000000));
    }

    // Away from UTC a stored date-time reads back as the instant that was
    // written, which local code sees at its own clock time; a row's text shows
    // the local time as well.
    void dateTimesReadBackAsTheWrittenInstants()
    {
        // A null result means TZ was not set at all, which differs from set but empty; the guard
        // below needs this to choose between unsetting and restoring.
        const QByteArray zoneBefore = qgetenv("TZ");
        qputenv("TZ", "Asia/Tokyo"); // +09:00 all year
        tzset();
        // TZ belongs to the whole process, so it must be put back even when a failed check returns
        // early. Being declared before the fixture, the guard runs after the fixture is destroyed.
        const auto restore = qScopeGuard([&] {
            if (zoneBefore.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", zoneBefore);
            tzset();
        });
        DbFixture f;
        AppDatabase &db = *f.db;
        const QDateTime written = QDateTime::fromSecsSinceEpoch(1700000000); // 2023-11-14T22:13:20Z
        VideosCompanion c = VideosCompanion::insert(QStringLiteral("Warm-up"), QStringLiteral("local"));
        c.createdAt = written;
        // An hour apart from createdAt, so that swapped columns would be noticed.
        c.updatedAt = written.addSecs(3600);
        const auto id = await(db.insert(db.videos(), c));
        DB_OK(id);
        const auto read = await(db.getSingle(Select(db.videos()).where(db.videos().id.eq(id.value()))));
        DB_OK(read);
        const Video v = *read.value();
        QCOMPARE(v.createdAt, written);
        QCOMPARE(v.updatedAt, written.addSecs(3600));
        // QDateTime equality compares instants whatever the zone, so local time needs its own
        // check: 22:13:20Z plus nine hours is 07:13:20 on the next day, the 15th.
        QCOMPARE(v.createdAt.toLocalTime().date(), QDate(2023, 11, 15));
        QCOMPARE(v.createdAt.toLocalTime().time(), QTime(7, 13, 20));
        QVERIFY2(v.toString().contains(QStringLiteral("createdAt: 2023-11-15T07:13:20,")), qPrintable(v.toString()));
        QCOMPARE(v.toJson().value("updatedAt").toInteger(), qint64(1700003600000));
    }

    void booleanCheckAndAutoincrement()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        // Written as SQL because the typed field is a bool and could not carry a 2 to the
        // constraint.
        const auto bad = await(db.customInsert(QStringLiteral("INSERT INTO videos (title, kind, is_favorite) VALUES ('x', 'local', 2)")));
        QVERIFY(!bad.ok());
        // Matching the message shows that the CHECK refused the row, not some other error in the
        // statement.
        QVERIFY(bad.error().message.contains(QStringLiteral("CHECK")));

        const auto a = await(db.insert(db.videos(), VideosCompanion::insert("a", "local")));
        const auto b = await(db.insert(db.videos(), VideosCompanion::insert("b", "local")));
        DB_OK(b);
        // The row with the highest id has to go before the next insert. With ids 1 and 2, a plain
        // INTEGER PRIMARY KEY would give 2 again, while AUTOINCREMENT remembers 2 as used and
        // gives 3.
        DB_OK(await(db.remove(db.videos(), db.videos().id.eq(b.value()))));
        const auto c = await(db.insert(db.videos(), VideosCompanion::insert("c", "local")));
        DB_OK(c);
        QVERIFY(a.value() < b.value());
        QVERIFY(c.value() > b.value()); // ids of deleted videos are never given again
    }
};

// Runs the tests under a QCoreApplication, with no GUI. The moc include stays below the class,
// whose definition the generated code needs.
QTEST_GUILESS_MAIN(TestDbSchema)
#include "tst_db_schema.moc"
