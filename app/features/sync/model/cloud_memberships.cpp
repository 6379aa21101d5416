/*
 * Reads playlist memberships joined with the cloud ids of both sides and turns each into an upsert
 * message on request. The public queries share one SELECT and differ only in the condition
 * appended to it.
 */
#include "cloud_memberships.h"

#include "change_message.h"

namespace {

// The narrowing follows directly on the WHERE clause, so it must be empty or start with " AND",
// and args must match its placeholders in order. The joins leave out memberships whose playlist or
// video row is gone.
QList<CloudMembership> cloudMembershipsWhere(SqlSession &s, const char *narrowing, const QVariantList &args)
{
    QList<CloudMembership> memberships;
    for (const QVariantMap &row : s.select(
             QStringLiteral("SELECT pv.video_id AS vid, pl.cloud_playlist_id AS pcid, v.cloud_video_id AS vcid, "
                            "pv.sort_order AS so, pv.updated_at_iso AS at FROM playlist_videos pv JOIN playlists pl ON pl.id = pv.playlist_id "
                            "JOIN videos v ON v.id = pv.video_id WHERE pl.cloud_playlist_id IS NOT NULL "
                            "AND v.cloud_video_id IS NOT NULL AND v.cloud_video_id <> ''")
                 + QLatin1String(narrowing),
             args))
        memberships.append({row.value(QStringLiteral("vid")).toLongLong(), row.value(QStringLiteral("pcid")).toString(),
                            row.value(QStringLiteral("vcid")).toString(), row.value(QStringLiteral("so")).toLongLong(),
                            row.value(QStringLiteral("at")).toString()});
    return memberships;
}

} // namespace

// The stored time wins; the fallback counts only when it is empty. With neither, the message has
// no updatedAt.
QJsonObject CloudMembership::upsert(const std::optional<QString> &fallback) const
{
    return ChangeMessage::membershipUpsert(playlistCloudId, videoCloudId, sortOrder,
                                           updatedAt.isEmpty() ? fallback : std::optional<QString>(updatedAt));
}

namespace CloudMemberships {

QList<CloudMembership> all(SqlSession &s) { return cloudMembershipsWhere(s, "", {}); }

QList<CloudMembership> ofVideo(SqlSession &s, qint64 videoId)
{
    return cloudMembershipsWhere(s, " AND pv.video_id = ?", {videoId});
}

QList<CloudMembership> ofPlaylist(SqlSession &s, qint64 playlistId)
{
    // Equal sort orders are settled by video id, so the order is stable; the other two queries
    // promise none.
    return cloudMembershipsWhere(s, " AND pv.playlist_id = ? ORDER BY pv.sort_order, v.id", {playlistId});
}

} // namespace CloudMemberships
