#include "migrations.h"

#include "core/soft_assert.h"

#include <cmath>

namespace schema_migration {

// Both palettes hold the same eight colors in a different order. The order decides only ties in
// nearestByHue(), where the earlier color wins.
const QVector<quint32> kProfilePalette = {0xFFFF8FA3, 0xFFFF9C2A, 0xFF3BC9DB, 0xFFFFD43B,
                                          0xFF94D82D, 0xFFC0A8F0, 0xFFF783AC, 0xFF4DABF7};
const QVector<quint32> kPlaylistPalette = {0xFFFF8FA3, 0xFFFF9C2A, 0xFFFFD43B, 0xFF94D82D,
                                           0xFF3BC9DB, 0xFF4DABF7, 0xFFC0A8F0, 0xFFF783AC};

namespace {

// Finds a definition by table name, or null. recording_chunks, my_shared_videos, the two deletion
// tables and sync_outbox are not listed, as their SQL is written out below.
const TableDef *declared(const char *name)
{
    static const QVector<const TableDef *> all = {
        &tableDefOf<Profile>(),      &tableDefOf<Playlist>(),      &tableDefOf<Video>(),
        &tableDefOf<PlaylistVideo>(), &tableDefOf<VideoState>(),   &tableDefOf<Bookmark>(),
        &tableDefOf<PracticeDay>(),  &tableDefOf<AppSetting>(),    &tableDefOf<VideoNote>(),
        &tableDefOf<ProfileSetting>(), &tableDefOf<SurveyResponse>(), &tableDefOf<Share>(),
    };
    for (const TableDef *d : all)
        if (d->name == QLatin1String(name))
            return d;
    return nullptr;
}

// A step that names an undeclared table or column fails the migration, which
// then rolls back and reports the database as unopened.
const TableDef &def(const char *name)
{
    const TableDef *d = declared(name);
    if (!PALVO_SOFT_ASSERT(d))
        throw SqlFailure{DbError{-1, QStringLiteral("undeclared table ") + QLatin1String(name)}};
    return *d;
}

// Uses the definition as declared now, not as it was at the version being upgraded from.
void createTable(SqlSession &s, const char *name) { s.execute(def(name).createSql()); }

// The migrator's plain addition: the declared definition, no existence check.
void addDeclaredColumn(SqlSession &s, const char *table, const char *column)
{
    // Meant for steps where the column cannot exist yet: SQLite refuses a second column of the
    // same name, and that would fail the migration.
    const ColumnDef *c = def(table).column(QString::fromUtf8(column));
    if (!PALVO_SOFT_ASSERT(c))
        throw SqlFailure{
            DbError{-1, QStringLiteral("undeclared column %1.%2").arg(QLatin1String(table), QLatin1String(column))}};
    s.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoteId(QString::fromUtf8(table)), c->definition()));
}

void addColumnIfMissing(SqlSession &s, const QString &table, const QString &column, const QString &type)
{
    const QList<QVariantMap> info = s.select(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')'));
    for (const QVariantMap &row : info)
        if (row.value(QStringLiteral("name")).toString() == column)
            return;
    s.execute(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") + column + QLatin1Char(' ') +
              type);
}

qint64 insertSeedProfile(SqlSession &s)
{
    return s.insert(QStringLiteral("INSERT INTO profiles (name, color, emoji) VALUES (?, ?, ?)"),
                    {QStringLiteral("じぶん"), qint64(kSeedProfileColor), QStringLiteral("🎵")});
}

void seedDefaults(SqlSession &s)
{
    // The profile comes first because the playlist needs its id.
    const qint64 profileId = insertSeedProfile(s);
    s.execute(QStringLiteral("INSERT INTO playlists (profile_id, name, color, sort_order, is_uncategorized) "
                             "VALUES (?, ?, ?, 0, 1)"),
              {profileId, QStringLiteral("未分類"), qint64(kUnsortedColor)});
    // Key and value pairs, all stored as text, numbers and booleans included. Only create() writes
    // them, so a key added here does not appear in an upgraded database.
    static const char *const settings[][2] = {
        {"ruby_mode", "kanjiWithRuby"},
        {"rest_seconds", "0"},
        {"daily_goal_seconds", "1800"},
        {"congrats_message", ""},
        {"stopwatch_pause_minutes", "5"},
        {"voice_enabled", "false"},
        {"voice_wake_word", "パルボ"},
        {"voice_wake_required", "true"},
        {"edit_locked", "true"},
        {"resume_enabled", "true"},
        {"auto_hide_mode", "minimize"},
        {"auto_hide_seconds", "3"},
        {"display_mode", "child"},
        {"recording_countdown_seconds", "5"},
        {"recording_pip_layout", "sideBySide"},
    };
    for (const auto &kv : settings)
        s.execute(QStringLiteral("INSERT INTO app_settings (key, value) VALUES (?, ?)"),
                  {QString::fromUtf8(kv[0]), QString::fromUtf8(kv[1])});
}

// Already has kind, cloud_id and updated_at_iso, so the version 15 step finds nothing to add when
// the table was made in the same run.
void createRecordingChunksTable(SqlSession &s)
{
    s.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS recording_chunks ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "video_id INTEGER NOT NULL, "
        "video_start_ms INTEGER NOT NULL, "
        "duration_ms INTEGER NOT NULL DEFAULT 0, "
        "file_path TEXT NOT NULL, "
        "kind TEXT NOT NULL DEFAULT 'video', "
        "cloud_id TEXT, "
        "updated_at_iso TEXT, "
        "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
        "FOREIGN KEY (video_id) REFERENCES videos(id) ON DELETE CASCADE)"));
    // Leads with video_id, so the chunks of one video can be read in start order straight from the
    // index.
    s.execute(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_recording_chunks_video ON recording_chunks(video_id, video_start_ms)"));
}

void createMySharedVideosTable(SqlSession &s)
{
    s.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS my_shared_videos ("
        "video_id INTEGER PRIMARY KEY, "
        "cloud_video_id TEXT NOT NULL, "
        "sync_state TEXT NOT NULL DEFAULT 'syncing', "
        "added_at TEXT NOT NULL DEFAULT (datetime('now')), "
        "updated_at TEXT NOT NULL DEFAULT (datetime('now')), "
        "FOREIGN KEY (video_id) REFERENCES videos(id) ON DELETE CASCADE)"));
}

// A statement whose failure is ignored, in its own savepoint so that a failure
// leaves nothing half done inside the migration's transaction.
void tolerated(SqlSession &s, const QString &sql)
{
    // Only SqlFailure is swallowed; another exception still ends the migration.
    try {
        s.transaction([&](SqlSession &inner) { inner.execute(sql); });
    } catch (const SqlFailure &) {
    }
}

// Adds the sync columns and their indexes. The tables must all exist by now; with initial set
// there is no my_shared_videos to take over, so the function stops after the indexes.
void upgradeToV10(SqlSession &s, bool initial)
{
    // Table, column and type. A new database goes through this list too, because some entries,
    // such as playlists.deleted_at, are missing from the declared records.
    static const char *const columns[][3] = {
        {"videos", "cloud_video_id", "TEXT"},
        {"videos", "sync_state", "TEXT DEFAULT 'pending'"},
        {"videos", "updated_at_iso", "TEXT"},
        {"videos", "last_modified_by", "TEXT"},
        {"videos", "favorite_updated_at", "TEXT"},
        {"profiles", "cloud_profile_id", "TEXT"},
        {"profiles", "updated_at_iso", "TEXT"},
        {"profiles", "last_modified_by", "TEXT"},
        {"profiles", "deleted_at", "TEXT"},
        {"playlists", "cloud_playlist_id", "TEXT"},
        {"playlists", "updated_at_iso", "TEXT"},
        {"playlists", "last_modified_by", "TEXT"},
        {"playlists", "deleted_at", "TEXT"},
        {"playlist_videos", "updated_at_iso", "TEXT"},
        {"playlist_videos", "last_modified_by", "TEXT"},
        {"video_notes", "cloud_note_id", "TEXT"},
        {"video_notes", "updated_at_iso", "TEXT"},
        {"video_notes", "last_modified_by", "TEXT"},
        {"video_notes", "deleted_at", "TEXT"},
        {"video_states", "default_speed", "REAL"},
        {"video_states", "updated_at_iso", "TEXT"},
        {"video_states", "last_modified_by", "TEXT"},
        {"profile_settings", "updated_at_iso", "TEXT"},
        {"profile_settings", "last_modified_by", "TEXT"},
        {"practice_days", "profile_id", "INTEGER"},
        {"practice_days", "updated_at_iso", "TEXT"},
        {"practice_days", "last_modified_by", "TEXT"},
    };
    for (const auto &c : columns)
        addColumnIfMissing(s, QString::fromUtf8(c[0]), QString::fromUtf8(c[1]), QString::fromUtf8(c[2]));
    // The indexes name columns added by the loop above, so they have to come after it.
    s.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_videos_cloud_id ON videos(cloud_video_id)"));
    s.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_videos_sync_state ON videos(sync_state)"));
    s.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_profiles_cloud_id ON profiles(cloud_profile_id)"));
    s.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_playlists_cloud_id ON playlists(cloud_playlist_id)"));
    s.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notes_cloud_id ON video_notes(cloud_note_id)"));
    if (initial)
        return;
    // Copies the cloud id, state and time of each listed video into its own row. The WHERE is
    // essential: for a video not in my_shared_videos the subqueries give NULL and would wipe its
    // cloud_video_id. COALESCE turns a missing state into 'pending'.
    tolerated(s, QStringLiteral(
                     "UPDATE videos SET "
                     "cloud_video_id = (SELECT ms.cloud_video_id FROM my_shared_videos ms WHERE ms.video_id = videos.id), "
                     "sync_state = COALESCE((SELECT ms.sync_state FROM my_shared_videos ms WHERE ms.video_id = videos.id), "
                     "'pending'), "
                     "updated_at_iso = (SELECT ms.updated_at FROM my_shared_videos ms WHERE ms.video_id = videos.id) "
                     "WHERE id IN (SELECT video_id FROM my_shared_videos)"));
    tolerated(s, QStringLiteral("DROP TABLE IF EXISTS my_shared_videos"));
}

// Notes the cloud id of a deleted video. INSERT OR IGNORE keeps the first entry, with its time,
// when the same id is deleted again.
void createPendingDeletionsTable(SqlSession &s)
{
    s.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS pending_deletions ("
                             "cloud_video_id TEXT PRIMARY KEY, "
                             "deleted_at TEXT NOT NULL DEFAULT (datetime('now')))"));
    s.execute(QStringLiteral("CREATE TRIGGER IF NOT EXISTS videos_after_delete AFTER DELETE ON videos "
                             "WHEN old.cloud_video_id IS NOT NULL AND old.cloud_video_id != '' "
                             "BEGIN INSERT OR IGNORE INTO pending_deletions(cloud_video_id) "
                             "VALUES (old.cloud_video_id); END;"));
}

void createPendingSyncDeletionsTable(SqlSession &s)
{
    s.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS pending_sync_deletions ("
                             "entity_type TEXT NOT NULL, "
                             "cloud_id TEXT NOT NULL, "
                             "deleted_at TEXT NOT NULL DEFAULT (datetime('now')), "
                             "PRIMARY KEY (entity_type, cloud_id))"));
    // The trigger made for version 10 has the same name, so without this drop CREATE TRIGGER IF
    // NOT EXISTS would keep it, and deletions would go on into pending_deletions.
    s.execute(QStringLiteral("DROP TRIGGER IF EXISTS videos_after_delete"));
    struct Trigger
    {
        const char *name, *table, *column, *type;
    };
    static const Trigger triggers[] = {
        {"videos_after_delete", "videos", "cloud_video_id", "video"},
        {"profiles_after_delete", "profiles", "cloud_profile_id", "profile"},
        {"playlists_after_delete", "playlists", "cloud_playlist_id", "playlist"},
        {"video_notes_after_delete", "video_notes", "cloud_note_id", "note"},
    };
    // For playlists this gives a trigger that tests old.cloud_playlist_id and inserts ('playlist',
    // old.cloud_playlist_id). Every %3 is replaced, so the three uses of the column stay the same.
    for (const Trigger &t : triggers)
        s.execute(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON %2 "
                                 "WHEN old.%3 IS NOT NULL AND old.%3 <> '' "
                                 "BEGIN INSERT OR IGNORE INTO pending_sync_deletions(entity_type, cloud_id) "
                                 "VALUES ('%4', old.%3); END;")
                      .arg(QLatin1String(t.name), QLatin1String(t.table), QLatin1String(t.column),
                           QLatin1String(t.type)));
    // Removing video "v9" from playlist "p1" is noted as 'membership' with the id "p1:v9". The
    // cloud ids are read from the parent rows, so if the playlist or video is already gone the
    // join is empty and nothing is noted.
    s.execute(QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS playlist_videos_after_delete AFTER DELETE ON playlist_videos "
        "BEGIN INSERT OR IGNORE INTO pending_sync_deletions(entity_type, cloud_id) "
        "SELECT 'membership', pl.cloud_playlist_id || ':' || v.cloud_video_id "
        "FROM playlists pl JOIN videos v ON v.id = old.video_id "
        "WHERE pl.id = old.playlist_id "
        "AND pl.cloud_playlist_id IS NOT NULL AND pl.cloud_playlist_id <> '' "
        "AND v.cloud_video_id IS NOT NULL AND v.cloud_video_id <> ''; END;"));
}

// Change messages of single edits not yet accepted by the service, in the
// order they were made; the sync tick sends them again.
void createSyncOutboxTable(SqlSession &s)
{
    // AUTOINCREMENT never hands out an old id again, so the id order stays the order of the edits
    // even after the newest rows have been deleted.
    s.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_outbox ("
                             "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "change TEXT NOT NULL)"));
}

// Moves each color outside the palette to the palette color nearest in hue. A second run changes
// nothing, because palette colors are skipped.
void remapColors(SqlSession &s, const char *table, const QVector<quint32> &palette, bool keepUnsorted)
{
    const QString t = QString::fromUtf8(table);
    const QList<QVariantMap> rows = s.select(QStringLiteral("SELECT id, color FROM ") + t);
    for (const QVariantMap &row : rows) {
        // Keeps the low 32 bits, so the negative number -28765 is also read as 0xFFFF8FA3.
        const quint32 color = quint32(row.value(QStringLiteral("color")).toLongLong());
        if (palette.contains(color) || (keepUnsorted && color == kUnsortedColor))
            continue;
        s.execute(QStringLiteral("UPDATE ") + t + QStringLiteral(" SET color = ? WHERE id = ?"),
                  {qint64(nearestByHue(color, palette)), row.value(QStringLiteral("id"))});
    }
}

// Tables first, then the sync columns on them, then the triggers that read those columns. Seeding
// comes last, when everything it writes to exists. A new database gets no pending_deletions table.
void create(SqlSession &s)
{
    for (const char *name : {"profiles", "playlists", "videos", "playlist_videos", "video_states", "bookmarks",
                             "practice_days", "app_settings", "video_notes", "profile_settings",
                             "survey_responses", "shares"})
        createTable(s, name);
    createRecordingChunksTable(s);
    upgradeToV10(s, true);
    createPendingSyncDeletionsTable(s);
    createSyncOutboxTable(s);
    seedDefaults(s);
}

// from stays the stored version throughout, so a database at 9 runs every step from 10 on. The
// steps build on one another; a new one belongs at the end with the next number, together with a
// raised kSchemaVersion.
void upgrade(SqlSession &s, int from)
{
    if (from < 2)
        addDeclaredColumn(s, "videos", "content_hash");
    // Existing rows need a value at once; the declared default 0 makes them not favorite.
    if (from < 3)
        addDeclaredColumn(s, "videos", "is_favorite");
    if (from < 4)
        createTable(s, "video_notes");
    // profiles must exist before a column can refer to it. The new column is nullable because
    // SQLite, with foreign keys on, accepts an added REFERENCES column only with a NULL default.
    // Every playlist then goes to the seeded profile.
    if (from < 5) {
        createTable(s, "profiles");
        s.execute(QStringLiteral("ALTER TABLE playlists ADD COLUMN profile_id INTEGER REFERENCES profiles(id) ON "
                                 "DELETE CASCADE"));
        const qint64 id = insertSeedProfile(s);
        s.execute(QStringLiteral("UPDATE playlists SET profile_id = ") + QString::number(id));
    }
    if (from < 6) {
        createTable(s, "profile_settings");
        createTable(s, "survey_responses");
        createTable(s, "shares");
    }
    if (from < 7) {
        addDeclaredColumn(s, "video_states", "metronome_enabled");
        addDeclaredColumn(s, "video_states", "metronome_bpm");
        addDeclaredColumn(s, "video_states", "metronome_offset_ms");
    }
    if (from < 8)
        createRecordingChunksTable(s);
    // Below version 9 the table lives only for a moment: the next step reads it and drops it.
    if (from < 9)
        createMySharedVideosTable(s);
    // The trigger reads videos.cloud_video_id, which upgradeToV10() adds, so the order matters.
    if (from < 10) {
        upgradeToV10(s, false);
        createPendingDeletionsTable(s);
    }
    if (from < 11)
        addColumnIfMissing(s, QStringLiteral("videos"), QStringLiteral("title_updated_at"), QStringLiteral("TEXT"));
    // Carries the noted video deletions over with their original time. pending_deletions is there
    // for every version below 12, since the step for 10 makes it when it is missing.
    if (from < 12) {
        createPendingSyncDeletionsTable(s);
        s.execute(QStringLiteral("INSERT OR IGNORE INTO pending_sync_deletions(entity_type, cloud_id, deleted_at) "
                                 "SELECT 'video', cloud_video_id, deleted_at FROM pending_deletions "
                                 "WHERE cloud_video_id IS NOT NULL AND cloud_video_id <> ''"));
    }
    // NOT NULL on a filled table needs a default, so the 0 cannot be left out.
    if (from < 13)
        addColumnIfMissing(s, QStringLiteral("video_states"), QStringLiteral("rotation"),
                           QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    // Matches the exact text, line break included; a message that differs in one character stays.
    if (from < 14)
        s.execute(QStringLiteral("UPDATE app_settings SET value = '' WHERE key = 'congrats_message' AND value = ?"),
                  {QStringLiteral("お疲れさま！\n今日も頑張ってるね！")});
    if (from < 15) {
        addColumnIfMissing(s, QStringLiteral("recording_chunks"), QStringLiteral("kind"),
                           QStringLiteral("TEXT NOT NULL DEFAULT 'video'"));
        addColumnIfMissing(s, QStringLiteral("recording_chunks"), QStringLiteral("cloud_id"), QStringLiteral("TEXT"));
        addColumnIfMissing(s, QStringLiteral("recording_chunks"), QStringLiteral("updated_at_iso"),
                           QStringLiteral("TEXT"));
    }
    if (from < 16)
        remapColors(s, "playlists", kPlaylistPalette, true);
    // The fixed gray goes to kUnsortedColor first, which the remap keeps. Left as 0xFFB0B0B0 it
    // would count as hue 0 and end up as 0xFFFF8FA3.
    if (from < 17) {
        s.execute(QStringLiteral("UPDATE playlists SET color = ? WHERE color = ?"),
                  {qint64(kUnsortedColor), qint64(0xFFB0B0B0)});
        remapColors(s, "playlists", kPlaylistPalette, true);
    }
    if (from < 18)
        remapColors(s, "profiles", kProfilePalette, false);
    // Stands before the step for 19, which does no harm: the two add different columns, and each
    // checks for its own.
    if (from < 20) {
        addColumnIfMissing(s, QStringLiteral("videos"), QStringLiteral("cloud_bytes"), QStringLiteral("INTEGER"));
        addColumnIfMissing(s, QStringLiteral("videos"), QStringLiteral("cloud_light_bytes"), QStringLiteral("INTEGER"));
    }
    if (from < 19)
        addColumnIfMissing(s, QStringLiteral("videos"), QStringLiteral("local_quality"), QStringLiteral("TEXT"));
    if (from < 21)
        createSyncOutboxTable(s);
}

} // namespace

// A SqlFailure from a step leaves this function, and the stored version stays as it was, so the
// next call starts again from the same point.
void migrate(SqlSession &session)
{
    // SQLite reports 0 for a file whose version was never set, which is how a new database is told
    // from an old one.
    const int stored = int(session.connection().query(QStringLiteral("PRAGMA user_version")).rows.value(0).value(0).toLongLong());
    if (stored == kSchemaVersion)
        return;
    session.transaction([&](SqlSession &s) {
        if (stored == 0)
            create(s);
        else
            upgrade(s, stored);
        s.execute(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    });
    session.dropChanges();
}

// Hue in degrees from 0 up to 360, with alpha ignored. 0xFF4DABF7 has blue as its largest part:
// (77 - 171) / 170 + 4 = 3.447, times 60 is about 206.8.
double hueOf(quint32 argb)
{
    const double r = ((argb >> 16) & 0xFF) / 255.0;
    const double g = ((argb >> 8) & 0xFF) / 255.0;
    const double b = (argb & 0xFF) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double d = max - min;
    // Grays have no hue and would divide by zero below; they share 0 with pure red.
    if (d == 0)
        return 0;
    double h;
    if (max == r)
        h = std::fmod((g - b) / d, 6.0);
    else if (max == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    // Negative when red leads and blue exceeds green: 0xFFFF8FA3 gives about -10.7, which becomes
    // 349.3.
    h *= 60;
    return h < 0 ? h + 360 : h;
}

quint32 nearestByHue(quint32 argb, const QVector<quint32> &palette)
{
    const double hue = hueOf(argb);
    // The palette must not be empty, since first() needs an element.
    quint32 best = palette.first();
    double bestDistance = 999;
    for (quint32 candidate : palette) {
        double distance = std::abs(hue - hueOf(candidate));
        // Hue is a circle, so the shorter way round counts: 0 and 349.3 are 10.7 apart, not 349.3.
        if (distance > 180)
            distance = 360 - distance;
        // Strictly less, so the earlier of two equally near colors stays. The starting 999 is
        // above the largest possible distance of 180, so the first candidate is always taken.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

} // namespace schema_migration
