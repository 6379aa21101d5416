/*
 * Creates and reads the ids under which local rows are known to the sync. The ensure functions
 * differ only in table, column and stamp and share one helper, which does a guarded write and then
 * a read. Looking up a video writes nothing.
 */
#include "cloud_ids.h"

#include "change_message.h"
#include "sync_rows.h"

namespace {

// Table and column names cannot be bound as parameters, so they are put into the SQL text and must
// stay fixed names from this file.
QString ensureCloudId(SqlSession &s, const QString &table, const QString &column, qint64 id,
                      const std::optional<QString> &stamp)
{
    // A row that already has an id matches nothing, so neither its id nor its stamp changes and
    // the fresh UUID is dropped.
    const QString guard = QStringLiteral(" WHERE id=? AND (%1 IS NULL OR %1='')").arg(column);
    if (stamp)
        s.execute(QStringLiteral("UPDATE %1 SET %2=?, updated_at_iso=?").arg(table, column) + guard,
                  {newCloudId(), *stamp, id});
    else
        s.execute(QStringLiteral("UPDATE %1 SET %2=?").arg(table, column) + guard, {newCloudId(), id});
    // Reading back returns the id that is really stored, old or new.
    const auto row = SyncRows::first(s, QStringLiteral("SELECT %1 AS c FROM %2 WHERE id=? LIMIT 1").arg(column, table), {id});
    return row ? row->value(QStringLiteral("c")).toString() : QString();
}

} // namespace

namespace CloudIds {

QString ensureProfile(SqlSession &s, qint64 id, const QString &now)
{
    return ensureCloudId(s, QStringLiteral("profiles"), QStringLiteral("cloud_profile_id"), id, now);
}

QString ensurePlaylist(SqlSession &s, qint64 id, const QString &now)
{
    return ensureCloudId(s, QStringLiteral("playlists"), QStringLiteral("cloud_playlist_id"), id, now);
}

QString ensureNote(SqlSession &s, qint64 id, const std::optional<QString> &stamp)
{
    return ensureCloudId(s, QStringLiteral("video_notes"), QStringLiteral("cloud_note_id"), id, stamp);
}

QString ensureVideo(SqlSession &s, qint64 id)
{
    return ensureCloudId(s, QStringLiteral("videos"), QStringLiteral("cloud_video_id"), id, std::nullopt);
}

// An empty answer covers both a missing row and a row without an id; callers that must tell them
// apart pass `exists`.
QString ofVideo(SqlSession &s, qint64 videoId, bool *exists)
{
    const auto row =
        SyncRows::first(s, QStringLiteral("SELECT cloud_video_id FROM videos WHERE id=? LIMIT 1"), {videoId});
    if (exists)
        *exists = row.has_value();
    return row ? row->value(QStringLiteral("cloud_video_id")).toString() : QString();
}

} // namespace CloudIds
