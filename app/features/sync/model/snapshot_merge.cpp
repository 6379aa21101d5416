/*
 * Applies one snapshot to the database in a single transaction. Records are upserted table by
 * table, then the service's deletions run, and last the videos missing from the snapshot lose
 * their cloud id. The table merges share one MergeContext, and through it one id map that lives as
 * long as the run. An exception ends the run but is turned into the result's error, so the records
 * applied before it are committed.
 */
#include "snapshot_merge.h"

#include "snapshot_id_map.h"
#include "snapshot_table_merges.h"

#include "core/db/app_database.h"
#include "core/errors.h"

namespace {

const QString kId = QStringLiteral("id");

// A record that runs more than one writing statement needs `several`; otherwise a failure between
// two of them would leave half of it in place.
enum class RecordWrites { several, atMostOne };

// Each record in its own savepoint: a failing one rolls back alone. A record
// that writes one row at most needs none: a failing statement undoes itself,
// and the savepoints would be most of the statements of a large merge.
template<typename F>
void eachRecord(SqlSession &s, const QJsonArray &records, F apply, RecordWrites writes = RecordWrites::several)
{
    for (const QJsonValue &v : records) {
        if (!v.isObject())
            continue;
        const QJsonObject record = v.toObject();
        if (writes == RecordWrites::atMostOne)
            apply(record);
        else
            s.transaction([&](SqlSession &) { apply(record); });
    }
}

// Deletions are read leniently: a key that is absent or not an array gives no ids, and entries
// that are not strings are passed over.
QStringList deletedIds(const QJsonObject &deletions, const char *key)
{
    QStringList ids;
    const QJsonValue v = deletions.value(QLatin1String(key));
    if (!v.isArray())
        return ids;
    for (const QJsonValue &id : v.toArray())
        if (id.isString())
            ids.append(id.toString());
    return ids;
}

} // namespace

SnapshotApplied applySnapshot(SqlSession &s, const SnapshotContent &c, MergeMemory &memory, const QString &now)
{
    SnapshotApplied out;
    s.transaction([&](SqlSession &) {
        // The catch sits inside the transaction's lambda. An exception leaving the lambda would
        // roll back the records that had already succeeded.
        try {
            SnapshotIdMap ids(s);
            MergeContext context{s, memory, ids, now};
            // Collected before the first upsert, so that ProfileMerge can tell whether a local
            // profile's cloud id is still in the snapshot, whatever the order of the records.
            QSet<QString> profileIds;
            for (const QJsonValue &p : c.profiles)
                if (p.isObject() && p.toObject().value(kId).isString())
                    profileIds.insert(p.toObject().value(kId).toString());
            ProfileMerge profiles(context, std::move(profileIds));
            VideoMerge videos(context);
            PlaylistMerge playlists(context);
            VideoStateMerge states(context);
            NoteMerge notes(context);
            ProfileSettingMerge settings(context);
            PracticeDayMerge practiceDays(context);

            // Parents go before children: playlists and settings look up profiles, memberships
            // look up playlists and videos, states and notes look up videos. A child whose parent
            // is not found is skipped without an error, so another order would lose records.
            eachRecord(s, c.profiles, [&](const QJsonObject &r) { profiles.upsert(r); });
            if (!c.profiles.isEmpty())
                out.droppedSeedProfiles = AppDatabase::dropUnusedSeedProfilesIn(s, &out.droppedSeedProfileIds);
            eachRecord(s, c.videos, [&](const QJsonObject &r) {
                const QJsonValue id = r.value(kId);
                if (!id.isString() || id.toString().isEmpty())
                    return;
                // Noted before the upsert, which may skip a video with a pending deletion. The
                // service still knows that video, so the last loop must not release it.
                out.snapshotVideoIds.insert(id.toString());
                videos.upsert(r);
            });
            eachRecord(s, c.playlists, [&](const QJsonObject &r) { playlists.upsert(r); });
            constexpr RecordWrites one = RecordWrites::atMostOne;
            eachRecord(s, c.playlistVideos, [&](const QJsonObject &r) { playlists.upsertMembership(r); }, one);
            eachRecord(s, c.videoStates, [&](const QJsonObject &r) { states.upsert(r); }, one);
            out.changedStateVideoIds = states.changed();
            eachRecord(s, c.videoNotes, [&](const QJsonObject &r) { notes.upsert(r); }, one);
            eachRecord(s, c.profileSettings, [&](const QJsonObject &r) { settings.upsert(r); }, one);
            eachRecord(s, c.practiceDays, [&](const QJsonObject &r) { practiceDays.upsert(r); }, one);
            // Read after the video upserts, so videos this snapshot has just inserted or bound are
            // included.
            if (!c.recordings.isEmpty())
                for (const QVariantMap &row : s.select(QStringLiteral(
                         "SELECT id, cloud_video_id FROM videos WHERE cloud_video_id IS NOT NULL AND cloud_video_id <> ''")))
                    out.recordingVideoIds.insert(row.value(QStringLiteral("cloud_video_id")).toString(),
                                                 row.value(kId).toLongLong());

            // Deletions come after the upserts, so a video listed both as a record and as a
            // deletion ends up deleted.
            for (const QString &id : deletedIds(c.deletions, "videos"))
                videos.remove(id);
            for (const QString &id : deletedIds(c.deletions, "profiles"))
                profiles.remove(id);
            for (const QString &id : deletedIds(c.deletions, "playlists"))
                playlists.remove(id);
            for (const QString &id : deletedIds(c.deletions, "videoNotes"))
                notes.remove(id);
            // An id that is not a string becomes empty here, and the id map finds no row for it.
            for (const QJsonValue &m : c.deletions.value(QLatin1String("playlistVideos")).toArray())
                if (m.isObject())
                    playlists.removeMembership(m.toObject().value(QLatin1String("playlistId")).toString(),
                                               m.toObject().value(QLatin1String("videoId")).toString());

            // Videos the service no longer knows start again as added on this device.
            for (const QVariantMap &row : s.select(QStringLiteral(
                     "SELECT id, cloud_video_id FROM videos WHERE cloud_video_id IS NOT NULL AND cloud_video_id <> ''"))) {
                // With v1 and v2 in the snapshot and v1, v2 and v3 bound locally, only v3 is
                // released. An earlier exception skips this loop, which matters because the set of
                // ids would then be incomplete and known videos would be released.
                if (out.snapshotVideoIds.contains(row.value(QStringLiteral("cloud_video_id")).toString()))
                    continue;
                s.execute(QStringLiteral("UPDATE videos SET cloud_video_id = NULL, sync_state = 'pending' WHERE id = ?"),
                          {row.value(kId)});
                ++out.releasedVideos;
            }
        } catch (const SqlFailure &failure) {
            out.error = failure.error.message;
        } catch (const std::exception &e) {
            out.error = errorText(e);
        }
    });
    return out;
}
