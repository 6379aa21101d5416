/*
 * Writes database files with the schema of an earlier version, as input for the migration tests.
 * The tables come from today's declarations, filtered by the version in which each table and
 * column appeared; columns and tables outside those declarations are then added in plain SQL. The
 * version number goes in last, and the connection closes when the builder returns, leaving the
 * file free for the database under test.
 */
#include "db_test_support.h"

#include "core/db/rows.h"

namespace {

// First version that has the table; a name not listed counts as present from version 1.
int tableSince(const QString &table)
{
    if (table == QLatin1String("video_notes"))
        return 4;
    if (table == QLatin1String("profiles"))
        return 5;
    if (table == QLatin1String("profile_settings") || table == QLatin1String("survey_responses") ||
        table == QLatin1String("shares"))
        return 6;
    return 1;
}

// First version that has the column. Exact entries win, then the rule for synchronisation columns,
// and otherwise a column is as old as its table.
int columnSince(const QString &table, const QString &column)
{
    static const QHash<QString, int> since = {
        {"videos.content_hash", 2},        {"videos.is_favorite", 3},          {"videos.cloud_video_id", 10},
        {"videos.sync_state", 10},         {"videos.updated_at_iso", 10},      {"videos.last_modified_by", 10},
        {"videos.favorite_updated_at", 10}, {"videos.title_updated_at", 11},   {"videos.cloud_bytes", 20},
        {"videos.cloud_light_bytes", 20},  {"videos.local_quality", 19},       {"playlists.profile_id", 5},
        {"video_states.metronome_enabled", 7}, {"video_states.metronome_bpm", 7},
        {"video_states.metronome_offset_ms", 7}, {"video_states.rotation", 13},
    };
    // Looked up before the prefix rule: videos.cloud_bytes is 20 here, while its "cloud_" prefix
    // alone would give 10.
    const auto it = since.constFind(table + QLatin1Char('.') + column);
    if (it != since.constEnd())
        return *it;
    if (column == QLatin1String("updated_at_iso") || column == QLatin1String("last_modified_by") ||
        column.startsWith(QLatin1String("cloud_")) || column == QLatin1String("default_speed"))
        return qMax(10, tableSince(table));
    return tableSince(table);
}

} // namespace

void buildOldFile(const QString &path, int version, const QStringList &omit)
{
    RawDb raw(path);
    const QVector<const TableDef *> declared = {
        &tableDefOf<Profile>(),        &tableDefOf<Playlist>(),       &tableDefOf<Video>(),
        &tableDefOf<PlaylistVideo>(),  &tableDefOf<VideoState>(),     &tableDefOf<Bookmark>(),
        &tableDefOf<PracticeDay>(),    &tableDefOf<AppSetting>(),     &tableDefOf<VideoNote>(),
        &tableDefOf<ProfileSetting>(), &tableDefOf<SurveyResponse>(), &tableDefOf<Share>(),
    };
    for (const TableDef *def : declared) {
        if (tableSince(def->name) > version || omit.contains(def->name))
            continue;
        // Works on a copy, since tableDefOf hands out the definition by address and the filter
        // must not alter it for others.
        TableDef old = *def;
        old.columns.clear();
        for (const ColumnDef &c : def->columns)
            if (columnSince(def->name, c.name) <= version && !omit.contains(def->name + QLatin1Char('.') + c.name))
                old.columns.append(c);
        raw.exec(old.createSql());
    }
    if (version >= 10) {
        // Added by ALTER TABLE, so the tables have to exist by now; at version 10 and up the loop
        // above has created them unless `omit` names one.
        for (const char *c : {"profiles.deleted_at", "playlists.deleted_at", "playlist_videos.updated_at_iso",
                              "playlist_videos.last_modified_by", "video_notes.deleted_at", "practice_days.profile_id",
                              "practice_days.updated_at_iso", "practice_days.last_modified_by"}) {
            const QStringList parts = QString::fromUtf8(c).split(QLatin1Char('.'));
            raw.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(parts[0], parts[1]));
        }
        raw.exec(QStringLiteral("CREATE TABLE pending_deletions (cloud_video_id TEXT PRIMARY KEY, "
                                "deleted_at TEXT NOT NULL DEFAULT (datetime('now')))"));
    }
    if (version >= 8 && !omit.contains(QStringLiteral("recording_chunks")))
        raw.exec(QStringLiteral("CREATE TABLE recording_chunks (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "video_id INTEGER NOT NULL, video_start_ms INTEGER NOT NULL, "
                                "duration_ms INTEGER NOT NULL DEFAULT 0, file_path TEXT NOT NULL, %1"
                                "created_at TEXT NOT NULL DEFAULT (datetime('now')))")
                     .arg(version >= 15 ? QStringLiteral("kind TEXT NOT NULL DEFAULT 'video', cloud_id TEXT, "
                                                         "updated_at_iso TEXT, ")
                                        : QString()));
    // Equality, not >=: the table is put only into files of version 9, and a file of version 10
    // gets pending_deletions instead.
    if (version == 9)
        raw.exec(QStringLiteral("CREATE TABLE my_shared_videos (video_id INTEGER PRIMARY KEY, "
                                "cloud_video_id TEXT NOT NULL, sync_state TEXT DEFAULT 'syncing', "
                                "added_at TEXT NOT NULL DEFAULT (datetime('now')), "
                                "updated_at TEXT NOT NULL DEFAULT (datetime('now')))"));
    if (version >= 12)
        raw.exec(QStringLiteral("CREATE TABLE pending_sync_deletions (entity_type TEXT NOT NULL, "
                                "cloud_id TEXT NOT NULL, deleted_at TEXT NOT NULL DEFAULT (datetime('now')), "
                                "PRIMARY KEY (entity_type, cloud_id))"));
    // SQLite keeps user_version in the file itself, so it travels with the file and needs no
    // table.
    raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}
