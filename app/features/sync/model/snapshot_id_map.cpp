/*
 * Answers which local row a cloud id names while a snapshot is merged. Profiles are queried at
 * each call, while videos and playlists come from hashes filled at their first lookup. The video
 * hashes are filled once, so the merge has to report each video it inserts, rebinds or deletes.
 * The playlist hash is instead marked stale and read again. An empty cloud id names no row.
 */
#include "snapshot_id_map.h"

#include "sync_rows.h"

namespace {
const QString kIdColumn = QStringLiteral("id");
}

// Nothing is cached here, so a profile written or removed earlier in the merge needs no notice to
// the map.
std::optional<qint64> SnapshotIdMap::profile(const QString &cloudId)
{
    if (cloudId.isEmpty())
        return std::nullopt;
    const auto row =
        SyncRows::first(m_s, QStringLiteral("SELECT id FROM profiles WHERE cloud_profile_id = ? LIMIT 1"), {cloudId});
    return row ? std::optional<qint64>(row->value(kIdColumn).toLongLong()) : std::nullopt;
}

// The map keeps "the first row (by id) with that cloud id" as the merge
// rewrites cloud ids; an id whose first row it no longer knows asks the database.
void SnapshotIdMap::loadVideoIds()
{
    if (m_videoIdsLoaded)
        return;
    m_videoIdsLoaded = true;
    for (const QVariantMap &row : m_s.select(
             QStringLiteral("SELECT id, cloud_video_id, youtube_id, content_hash FROM videos ORDER BY id"))) {
        const qint64 id = row.value(kIdColumn).toLongLong();
        // The rows arrive in id order, so the first one to bring a key keeps it: of videos 3 and 8
        // with one hash, 3 stays. A NULL column reads as an empty string and is left out.
        const auto keep = [id](QHash<QString, qint64> &map, const QString &key) {
            if (!key.isEmpty() && !map.contains(key))
                map.insert(key, id);
        };
        keep(m_videoIds, row.value(QStringLiteral("cloud_video_id")).toString());
        keep(m_videoKeys[youtubeId], row.value(QStringLiteral("youtube_id")).toString());
        keep(m_videoKeys[contentHash], row.value(QStringLiteral("content_hash")).toString());
    }
}

void SnapshotIdMap::videoCloudIdChanged(qint64 videoId, const QString &from, const QString &to)
{
    if (from == to)
        return;
    // Another video may carry the same cloud id. When 3 and 8 both hold "a" and 3 moves to "b",
    // "a" leaves the map and becomes unsure, and video("a") then finds 8 by query.
    if (!from.isEmpty() && m_videoIds.value(from) == videoId) {
        m_videoIds.remove(from);
        m_unsureVideoIds.insert(from);
    }
    // An unsure id is not put back, because the new holder need not be the lowest row with it.
    if (to.isEmpty() || m_unsureVideoIds.contains(to))
        return;
    const auto it = m_videoIds.find(to);
    if (it == m_videoIds.end())
        m_videoIds.insert(to, videoId);
    else if (videoId < it.value())
        it.value() = videoId;
}

void SnapshotIdMap::videoInserted(qint64 videoId, const QString &youtube, const QString &hash, const QString &cloudId)
{
    if (!youtube.isEmpty() && !m_videoKeys[youtubeId].contains(youtube))
        m_videoKeys[youtubeId].insert(youtube, videoId);
    if (!hash.isEmpty() && !m_videoKeys[contentHash].contains(hash))
        m_videoKeys[contentHash].insert(hash, videoId);
    videoCloudIdChanged(videoId, {}, cloudId);
}

void SnapshotIdMap::videoYoutubeIdSet(qint64 videoId, const QString &youtube)
{
    // The video here is an existing row, so unlike an inserted one it can have a lower id than the
    // one held: 3 replaces 8.
    if (!m_videoKeys[youtubeId].contains(youtube) || videoId < m_videoKeys[youtubeId].value(youtube))
        m_videoKeys[youtubeId].insert(youtube, videoId);
}

std::optional<qint64> SnapshotIdMap::video(const QString &cloudId)
{
    if (cloudId.isEmpty())
        return std::nullopt;
    loadVideoIds();
    if (m_unsureVideoIds.contains(cloudId)) {
        const auto row =
            SyncRows::first(m_s, QStringLiteral("SELECT id FROM videos WHERE cloud_video_id = ? LIMIT 1"), {cloudId});
        return row ? std::optional<qint64>(row->value(kIdColumn).toLongLong()) : std::nullopt;
    }
    const auto it = m_videoIds.constFind(cloudId);
    return it == m_videoIds.constEnd() ? std::nullopt : std::optional<qint64>(it.value());
}

// Playlists are few and the memberships many.
std::optional<qint64> SnapshotIdMap::playlist(const QString &cloudId)
{
    if (cloudId.isEmpty())
        return std::nullopt;
    if (!m_playlistIdsLoaded) {
        m_playlistIdsLoaded = true;
        // Without this, playlists deleted since the last read would stay in the hash, and the
        // contains() check below would prefer them to the fresh rows.
        m_playlistIds.clear();
        for (const QVariantMap &row : m_s.select(QStringLiteral(
                 "SELECT id, cloud_playlist_id FROM playlists WHERE cloud_playlist_id IS NOT NULL ORDER BY id"))) {
            const QString cloud = row.value(QStringLiteral("cloud_playlist_id")).toString();
            if (!cloud.isEmpty() && !m_playlistIds.contains(cloud))
                m_playlistIds.insert(cloud, row.value(kIdColumn).toLongLong());
        }
    }
    const auto it = m_playlistIds.constFind(cloudId);
    return it == m_playlistIds.constEnd() ? std::nullopt : std::optional<qint64>(it.value());
}

// Neither key has an index, so the keys are read once per merge instead of a
// table scan per record.
std::optional<qint64> SnapshotIdMap::firstVideoWith(VideoKey key, const QString &value)
{
    loadVideoIds();
    const auto it = m_videoKeys[key].constFind(value);
    return it == m_videoKeys[key].constEnd() ? std::nullopt : std::optional<qint64>(it.value());
}
