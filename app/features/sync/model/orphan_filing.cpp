/*
 * Finds videos that no playlist holds, in a snapshot by comparing sets in memory, and in the
 * database by changing playlist_videos. The database part first takes out of Unsorted what an
 * ordinary playlist holds, then appends the orphans, then renumbers if sort orders repeat, and
 * last builds the messages. The messages must come last, because they carry the sort orders that
 * the earlier steps settled.
 */
#include "orphan_filing.h"

#include "cloud_memberships.h"

#include "core/time/stamp.h"

namespace {
const QString kOrphanRowId = QStringLiteral("id");
}

QSet<QString> serverOrphanCloudIds(const QSet<QString> &snapshotVideoIds, const QSet<QString> &pendingDeletions,
                                   const QJsonArray &snapshotMemberships)
{
    // A membership whose videoId is missing, empty or not text names no video and is passed over.
    QSet<QString> named;
    for (const QJsonValue &m : snapshotMemberships) {
        const QJsonValue id = m.toObject().value(QLatin1String("videoId"));
        if (id.isString() && !id.toString().isEmpty())
            named.insert(id.toString());
    }
    // Pending deletions are written as "video:" and the cloud id. With videos a, b and c, a
    // membership naming a and "video:b" pending, only c is an orphan.
    QSet<QString> orphans;
    for (const QString &id : snapshotVideoIds)
        if (!id.isEmpty() && !named.contains(id) && !pendingDeletions.contains(QStringLiteral("video:") + id))
            orphans.insert(id);
    return orphans;
}

OrphanFiling fileOrphansIntoUncategorized(SqlSession &s)
{
    OrphanFiling out;
    // Without an Unsorted playlist nothing is written, and playlistId stays 0 to say so.
    const QList<QVariantMap> found = s.select(QStringLiteral("SELECT id FROM playlists WHERE is_uncategorized = 1 LIMIT 1"));
    if (found.isEmpty())
        return out;
    const qint64 u = found.first().value(kOrphanRowId).toLongLong();
    out.playlistId = u;
    // Filing and renumbering are edits made here: the rows take their time.
    const QString now = syncStampNow();
    // Only an ordinary playlist counts as filed elsewhere: each device takes a
    // different first Unsorted when there are several profiles, and each would
    // delete from its own the membership the other device keeps.
    // Asked first: a delete of nothing is still a write and would end the
    // database's unchanged state that idle ticks read from.
    const QString filedElsewhere = QStringLiteral(
        "video_id IN (SELECT pv.video_id FROM playlist_videos pv JOIN playlists p ON p.id = pv.playlist_id "
        "WHERE pv.playlist_id <> ? AND (p.is_uncategorized IS NULL OR p.is_uncategorized = 0))");
    // The first bound id is the playlist to delete from, the second the one that `filedElsewhere`
    // leaves out. The delete makes no orphans, since each video it takes out is still in an
    // ordinary playlist.
    if (!s.select(QStringLiteral("SELECT 1 FROM playlist_videos WHERE playlist_id = ? AND ") + filedElsewhere
                      + QStringLiteral(" LIMIT 1"),
                  {u, u})
             .isEmpty())
        s.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id = ? AND ") + filedElsewhere, {u, u});
    const QList<QVariantMap> orphans = s.select(
        QStringLiteral("SELECT id FROM videos WHERE id NOT IN (SELECT video_id FROM playlist_videos) ORDER BY id"));
    if (!orphans.isEmpty()) {
        // The -1 makes an empty playlist start at 0, as `next` is raised before each use. With a
        // highest order of 4, two orphans get 5 and 6.
        qint64 next = s.select(QStringLiteral("SELECT COALESCE(MAX(sort_order), -1) AS m FROM playlist_videos "
                                              "WHERE playlist_id = ?"),
                               {u})
                          .first()
                          .value(QStringLiteral("m"))
                          .toLongLong();
        for (const QVariantMap &row : orphans)
            s.execute(QStringLiteral("INSERT OR IGNORE INTO playlist_videos (playlist_id, video_id, sort_order, "
                                     "updated_at_iso) VALUES (?, ?, ?, ?)"),
                      {u, row.value(kOrphanRowId), ++next, now});
    }
    // The videos whose rows are written here; only their memberships are told to the service.
    QSet<qint64> written;
    for (const QVariantMap &row : orphans)
        written.insert(row.value(kOrphanRowId).toLongLong());
    // To be called after the last write on each way out. It reads the rows back, so a video filed
    // and then renumbered is told once, with its final order.
    const auto answered = [&] {
        if (written.isEmpty())
            return;
        for (const CloudMembership &m : CloudMemberships::ofPlaylist(s, u))
            if (written.contains(m.videoId) && !m.playlistCloudId.isEmpty())
                out.changes.append(m.upsert());
    };
    // Counted first: every idle tick asks, and Unsorted may hold the whole library.
    const QVariantMap counts = s.select(QStringLiteral("SELECT COUNT(*) AS n, COUNT(DISTINCT sort_order) AS d "
                                                       "FROM playlist_videos WHERE playlist_id = ?"),
                                        {u})
                                   .value(0);
    const qint64 members = counts.value(QStringLiteral("n")).toLongLong();
    // Fewer than two rows cannot clash, and as many distinct orders as rows means none repeats.
    // Orders 0, 1, 1 give 3 rows but 2 distinct values and are renumbered to 0, 1, 2; gaps such as
    // 0, 5, 9 are left alone.
    if (members < 2 || counts.value(QStringLiteral("d")).toLongLong() == members) {
        answered();
        return out;
    }
    // Ties go by video id.
    const QList<QVariantMap> rows = s.select(QStringLiteral("SELECT video_id, sort_order FROM playlist_videos "
                                                            "WHERE playlist_id = ? ORDER BY sort_order, video_id"),
                                             {u});
    // Every row is written, even one whose order stays the same, so all take the new time and all
    // are told.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        s.execute(QStringLiteral("UPDATE playlist_videos SET sort_order = ?, updated_at_iso = ? "
                                 "WHERE playlist_id = ? AND video_id = ?"),
                  {qint64(i), now, u, rows[i].value(QStringLiteral("video_id"))});
        written.insert(rows[i].value(QStringLiteral("video_id")).toLongLong());
    }
    out.renumbered = int(rows.size());
    answered();
    return out;
}
