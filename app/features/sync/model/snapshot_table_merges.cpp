/*
 * Merges the snapshot's records, one class per table, into the local rows. An upsert typically
 * reads the record's fields, finds the local row by cloud id or a natural key, inserts it if there
 * is none and otherwise overwrites it under that table's rule, often a newer stamp. Records that
 * name a parent resolve it through the shared id map and are skipped when it is unknown. Whatever
 * changes the cloud ids of videos or playlists has to tell that map, since later records rely on
 * it.
 */
#include "snapshot_table_merges.h"

#include "change_message.h"
#include "snapshot_content.h"
#include "sync_rows.h"

#include "core/db/app_database.h"
#include "core/log.h"

#include <QDate>
#include <QDateTime>

namespace {

constexpr char kTableMergeLogTag[] = "SyncEngine";
const QString kMergeId = QStringLiteral("id");

// An absent number becomes a null QVariant and so is bound as SQL NULL. The COALESCE in the video
// update depends on this to tell "not sent" from zero.
QVariant orNull(const std::optional<qint64> &v) { return v ? QVariant(*v) : QVariant(); }
QVariant orNull(const std::optional<double> &v) { return v ? QVariant(*v) : QVariant(); }
QVariant emptyAsNull(const QString &v) { return v.isEmpty() ? QVariant() : QVariant(v); }

// A remote stamp wins only when it is not empty and sorts after the local one (NULL = "").
bool newer(const QString &remote, const QVariant &local)
{
    // The stamps are compared as text, which follows time only while both sides use the same ISO
    // layout: "2024-05-02" sorts after "2024-05-01". An equal stamp is not newer, so applying the
    // same record again leaves the row alone.
    return !remote.isEmpty() && remote > local.toString();
}

// A record without a status counts as synced, and one with a status not named here as syncing. An
// upload that is unfinished or failed on the service is pending on this device.
QString mappedStatus(const std::optional<QString> &status)
{
    if (!status || *status == QLatin1String("ready"))
        return QStringLiteral("synced");
    if (*status == QLatin1String("meta_only"))
        return QStringLiteral("meta_only");
    if (*status == QLatin1String("uploading") || *status == QLatin1String("failed"))
        return QStringLiteral("pending");
    return QStringLiteral("syncing");
}

// A macro rather than a constant, because QStringLiteral needs one literal and the compiler joins
// adjacent ones. The queries share the column list since VideoMerge::upsert reads the same columns
// from the match whichever query found it.
#define PALVO_VIDEO_MATCH_COLUMNS \
    "SELECT id, cloud_video_id, youtube_id, title, title_updated_at, is_favorite, favorite_updated_at, duration_ms FROM videos "
const QString kVideoById = QStringLiteral(PALVO_VIDEO_MATCH_COLUMNS "WHERE id = ? LIMIT 1");
// Indexed by SnapshotIdMap::VideoKey, as is kVideoByKey: 0 is the YouTube id and 1 the content
// hash. The order must follow the enum.
const QString kVideoByIdAndKey[] = {
    QStringLiteral(PALVO_VIDEO_MATCH_COLUMNS "WHERE id = ? AND youtube_id = ? LIMIT 1"),
    QStringLiteral(PALVO_VIDEO_MATCH_COLUMNS "WHERE id = ? AND content_hash = ? LIMIT 1")};
const QString kVideoByKey[] = {QStringLiteral(PALVO_VIDEO_MATCH_COLUMNS "WHERE youtube_id = ? ORDER BY id LIMIT 1"),
                               QStringLiteral(PALVO_VIDEO_MATCH_COLUMNS "WHERE content_hash = ? ORDER BY id LIMIT 1")};
#undef PALVO_VIDEO_MATCH_COLUMNS

} // namespace

// Tells whether this device still has a deletion of the object waiting. The upserts that ask this
// skip such a record, since the snapshot would otherwise bring back what was deleted here. The id
// may be composite, as in "membership:<playlist>:<video>".
bool MergeContext::pending(const char *type, const QString &id) const
{
    return memory.pendingDeletions.contains(QLatin1String(type) + QLatin1Char(':') + id);
}

// Looks for the row by cloud id, then by name, and inserts when both fail. A row found by name is
// bound to the cloud id at once, but its fields still change only for a newer stamp.
void ProfileMerge::upsert(const QJsonObject &record)
{
    const SnapshotRecord r(record);
    const QString id = r.textOr(kMergeId);
    if (id.isEmpty() || m_c.pending("profile", id))
        return;
    const QString name = r.textOr(QStringLiteral("name"));
    const QString emoji = r.textOr(QStringLiteral("emoji"), QStringLiteral("🎵"));
    // The literal is the hex number FFFF9C2A with the suffix LL, which is 4294941738. That is too
    // large for a signed 32-bit integer, so colours stay qint64 throughout.
    const qint64 color = r.integer(QStringLiteral("color")).value_or(0xFFFF9C2ALL);
    const qint64 sortOrder = r.integer(QStringLiteral("sortOrder")).value_or(0);
    const QString updatedAt = r.textOr(QStringLiteral("updatedAt"));

    std::optional<QVariantMap> match = SyncRows::first(
        m_s, QStringLiteral("SELECT id, updated_at_iso FROM profiles WHERE cloud_profile_id = ? LIMIT 1"), {id});
    if (!match) {
        // Two devices that each pushed their own profile of one name would
        // otherwise hand one local row back and forth at every pull.
        for (const QVariantMap &row : m_s.select(
                 QStringLiteral("SELECT id, updated_at_iso, cloud_profile_id FROM profiles WHERE name = ? ORDER BY id"),
                 {name})) {
            const QString bound = row.value(QStringLiteral("cloud_profile_id")).toString();
            // A row may be taken over when it is unbound or its cloud id is no longer in the
            // snapshot. If the snapshot has p1 and p2, both named "Guitar", and the local row is
            // bound to p1, then p2 does not take it and gets a row of its own.
            if (bound.isEmpty() || !m_snapshotProfileIds.contains(bound)) {
                match = row;
                break;
            }
        }
        // Written whatever the stamps say, so that the playlists and settings of this snapshot
        // find the profile by its cloud id.
        if (match)
            m_s.execute(QStringLiteral("UPDATE profiles SET cloud_profile_id = ? WHERE id = ?"),
                        {id, match->value(kMergeId)});
    }
    if (!match) {
        m_s.execute(QStringLiteral("INSERT INTO profiles (name, color, emoji, sort_order, cloud_profile_id, "
                                   "updated_at_iso) VALUES (?, ?, ?, ?, ?, ?)"),
                    {name, color, emoji, sortOrder, id, updatedAt});
        return;
    }
    if (newer(updatedAt, match->value(QStringLiteral("updated_at_iso"))))
        m_s.execute(QStringLiteral("UPDATE profiles SET name = ?, color = ?, emoji = ?, sort_order = ?, "
                                   "updated_at_iso = ? WHERE id = ?"),
                    {name, color, emoji, sortOrder, updatedAt, match->value(kMergeId)});
}

void ProfileMerge::remove(const QString &cloudId)
{
    const std::optional<qint64> id = m_c.ids.profile(cloudId);
    if (!id)
        return;
    // This only marks the cached playlists as stale. The next lookup reads them again, after the
    // rows below are gone.
    m_c.ids.playlistsChanged();
    m_s.transaction([&](SqlSession &s) {
        // Memberships go first, because the subquery finds them through the playlists that the
        // next statement deletes.
        s.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id IN "
                                 "(SELECT id FROM playlists WHERE profile_id = ?)"),
                  {*id});
        s.execute(QStringLiteral("DELETE FROM playlists WHERE profile_id = ?"), {*id});
        s.execute(QStringLiteral("DELETE FROM profiles WHERE id = ?"), {*id});
    });
}

// The first video (by id) with the key's value; a row the map names that is
// gone falls back to the scan.
std::optional<QVariantMap> VideoMerge::byKey(SnapshotIdMap::VideoKey key, const QString &value)
{
    const std::optional<qint64> known = m_c.ids.firstVideoWith(key, value);
    // The map has the keys of all videos from its load and of those written since, so an unknown
    // value needs no table scan.
    if (!known)
        return std::nullopt;
    // The id and the value are checked together, so a row that has the id but not this key is not
    // taken for the match.
    if (auto row = SyncRows::first(m_s, kVideoByIdAndKey[key], {*known, value}))
        return row;
    return SyncRows::first(m_s, kVideoByKey[key], {value});
}

// Finds the local video by YouTube id, content hash or cloud id and binds it to the record's cloud
// id, or inserts a new one. On a match each group of fields has its own rule: sync state and sizes
// follow the service, title and favourite need a newer stamp, YouTube id and duration only fill
// gaps.
void VideoMerge::upsert(const QJsonObject &record)
{
    const SnapshotRecord r(record);
    const QString id = r.textOr(kMergeId);
    if (m_c.pending("video", id))
        return;
    const QString thumbKey = r.textOr(QStringLiteral("thumbKey"));
    if (!id.isEmpty()) {
        // Done before any row is matched, so the thumbnail sets follow the record even when
        // nothing else in the video changes. A key also clears an earlier "missing" mark, while a
        // record without one only stops counting as available.
        if (!thumbKey.isEmpty()) {
            m_c.memory.thumbAvailable.insert(id);
            m_c.memory.thumbMissing.remove(id);
        } else {
            m_c.memory.thumbAvailable.remove(id);
        }
    }
    const QString title = r.textOr(QStringLiteral("title"));
    const std::optional<qint64> durationMs = r.integer(QStringLiteral("durationMs"));
    const QString contentHash = r.textOr(QStringLiteral("contentHash"));
    const QString syncState = mappedStatus(r.text(QStringLiteral("status")));
    const bool embed = r.textOr(QStringLiteral("kind")) == QLatin1String("youtube_embed");
    const QString youtubeId = r.textOr(QStringLiteral("youtubeId"));
    const std::optional<qint64> destBytes = r.integer(QStringLiteral("destBytes"));
    const std::optional<qint64> lightBytes = r.integer(QStringLiteral("lightBytes"));
    const QString titleUpdatedAt = r.textOr(QStringLiteral("titleUpdatedAt"));
    const QString favoriteUpdatedAt = r.textOr(QStringLiteral("favoriteUpdatedAt"));
    const bool isFavorite = r.flag(QStringLiteral("isFavorite"));
    // The service's own stamp, kept: a first push from here sends it back unchanged.
    const QString updatedAt = r.textOr(QStringLiteral("updatedAt"));
    const QString stamp = updatedAt.isEmpty() ? m_c.now : updatedAt;

    // The natural keys come before the cloud id, so a video added on this device by itself is
    // joined with the service's copy instead of doubled. The content hash is tried only if the
    // YouTube id found nothing, and the cloud id only if both failed.
    std::optional<QVariantMap> match;
    if (!youtubeId.isEmpty())
        match = byKey(SnapshotIdMap::youtubeId, youtubeId);
    if (!match && !contentHash.isEmpty())
        match = byKey(SnapshotIdMap::contentHash, contentHash);
    if (!match)
        if (const std::optional<qint64> known = m_c.ids.video(id))
            match = SyncRows::first(m_s, kVideoById, {*known});

    if (!match) {
        const qint64 local = m_s.insert(
            QStringLiteral("INSERT INTO videos (kind, title, youtube_id, duration_ms, content_hash, cloud_video_id, "
                           "sync_state, updated_at_iso, title_updated_at, cloud_bytes, cloud_light_bytes) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {embed ? QStringLiteral("youtube_embed") : QStringLiteral("local"), title, emptyAsNull(youtubeId),
             orNull(durationMs), emptyAsNull(contentHash), id, syncState, stamp, emptyAsNull(titleUpdatedAt),
             orNull(destBytes), orNull(lightBytes)});
        // Gives the new video a state row at once, so a state record for it later in this merge
        // takes the update path rather than the insert.
        m_s.execute(QStringLiteral("INSERT OR IGNORE INTO video_states (video_id) VALUES (?)"), {local});
        // The states, notes and memberships that follow resolve their video through the map, which
        // is not read again and would not know this row.
        m_c.ids.videoInserted(local, youtubeId, contentHash, id);
        // The favourite arrives with its stamp: a later pull may never come when
        // nothing else changes on the service, and the flag would stay lost.
        if (isFavorite && !favoriteUpdatedAt.isEmpty())
            m_s.execute(QStringLiteral("UPDATE videos SET is_favorite = 1, favorite_updated_at = ? WHERE id = ?"),
                        {favoriteUpdatedAt, local});
        return;
    }
    const QVariant local = match->value(kMergeId);
    // No stamp is compared here: the binding, the sync state and the service's stamp are taken
    // each time. A size the record does not carry keeps its local value through COALESCE.
    m_s.execute(QStringLiteral("UPDATE videos SET cloud_video_id = ?, sync_state = ?, updated_at_iso = ?, "
                               "cloud_bytes = COALESCE(?, cloud_bytes), "
                               "cloud_light_bytes = COALESCE(?, cloud_light_bytes) WHERE id = ?"),
                {id, syncState, stamp, orNull(destBytes), orNull(lightBytes), local});
    // The match was read before the update above, so it still holds the old cloud id that the map
    // has to release.
    m_c.ids.videoCloudIdChanged(local.toLongLong(), match->value(QStringLiteral("cloud_video_id")).toString(), id);
    // Reached when the hash or the cloud id found a row without a YouTube id. A YouTube id that is
    // already there is never replaced.
    if (embed && !youtubeId.isEmpty() && match->value(QStringLiteral("youtube_id")).isNull()) {
        m_s.execute(QStringLiteral("UPDATE videos SET kind = 'youtube_embed', youtube_id = ? WHERE id = ?"),
                    {youtubeId, local});
        m_c.ids.videoYoutubeIdSet(local.toLongLong(), youtubeId);
    }
    // Both conditions are needed: with the same text under a newer stamp nothing is written, and
    // the row keeps its older title stamp.
    if (newer(titleUpdatedAt, match->value(QStringLiteral("title_updated_at")))
        && title != match->value(QStringLiteral("title")).toString())
        m_s.execute(QStringLiteral("UPDATE videos SET title = ?, title_updated_at = ? WHERE id = ?"),
                    {title, titleUpdatedAt, local});
    if (newer(favoriteUpdatedAt, match->value(QStringLiteral("favorite_updated_at")))
        && isFavorite != (match->value(QStringLiteral("is_favorite")).toLongLong() != 0))
        m_s.execute(QStringLiteral("UPDATE videos SET is_favorite = ?, favorite_updated_at = ? WHERE id = ?"),
                    {int(isFavorite), favoriteUpdatedAt, local});
    // The service's duration only fills a gap. A local one stays, and a missing or zero remote
    // value is ignored.
    if (match->value(QStringLiteral("duration_ms")).isNull() && durationMs.value_or(0) > 0)
        m_s.execute(QStringLiteral("UPDATE videos SET duration_ms = ? WHERE id = ?"), {*durationMs, local});
}

void VideoMerge::remove(const QString &cloudId)
{
    if (const std::optional<qint64> id = m_c.ids.video(cloudId)) {
        AppDatabase::deleteVideoWithDependentsIn(m_s, *id);
        // The empty new id takes the cloud id out of the map and marks it unsure. A membership
        // deletion that names this video afterwards then asks the database instead of getting the
        // deleted row's id.
        m_c.ids.videoCloudIdChanged(*id, cloudId, {});
    }
}

void PlaylistMerge::upsert(const QJsonObject &record)
{
    const SnapshotRecord r(record);
    const QString id = r.textOr(kMergeId);
    if (id.isEmpty() || m_c.pending("playlist", id))
        return;
    // A playlist cannot be stored without its profile, so a record whose profile has no local row
    // is skipped.
    const std::optional<qint64> profile = m_c.ids.profile(r.textOr(QStringLiteral("profileId")));
    if (!profile)
        return;
    const QString name = r.textOr(QStringLiteral("name"));
    const qint64 color = r.integer(QStringLiteral("color")).value_or(0xFFB0B0B0LL);
    const qint64 sortOrder = r.integer(QStringLiteral("sortOrder")).value_or(0);
    const bool uncategorized = r.flag(QStringLiteral("isUncategorized"));
    const bool loopChecked = r.flag(QStringLiteral("loopChecked"));
    const QString updatedAt = r.textOr(QStringLiteral("updatedAt"));

    std::optional<QVariantMap> match = SyncRows::first(
        m_s, QStringLiteral("SELECT id, updated_at_iso FROM playlists WHERE cloud_playlist_id = ? LIMIT 1"), {id});
    if (!match) {
        // An uncategorized playlist is matched by its profile alone, whatever its name, so the
        // local one is bound instead of a second one being added. Other playlists match by name
        // within the profile, and the flag in the query keeps the two kinds apart.
        match = uncategorized
                    ? SyncRows::first(m_s,
                                      QStringLiteral("SELECT id, updated_at_iso FROM playlists WHERE profile_id = ? "
                                                     "AND is_uncategorized = 1 ORDER BY id LIMIT 1"),
                                      {*profile})
                    : SyncRows::first(m_s,
                                      QStringLiteral("SELECT id, updated_at_iso FROM playlists WHERE profile_id = ? "
                                                     "AND name = ? AND is_uncategorized = 0 ORDER BY id LIMIT 1"),
                                      {*profile, name});
        if (match) {
            m_s.execute(QStringLiteral("UPDATE playlists SET cloud_playlist_id = ? WHERE id = ?"),
                        {id, match->value(kMergeId)});
            // Memberships come later in the merge and look up the playlist by the cloud id just
            // bound, so an older cached list would miss it.
            m_c.ids.playlistsChanged();
        }
    }
    if (!match) {
        m_c.ids.playlistsChanged();
        m_s.execute(QStringLiteral("INSERT INTO playlists (profile_id, name, color, sort_order, is_uncategorized, "
                                   "loop_checked, cloud_playlist_id, updated_at_iso) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                    {*profile, name, color, sortOrder, int(uncategorized), int(loopChecked), id, updatedAt});
        return;
    }
    // A newer record may also move the playlist to another profile, as profile_id is among the
    // columns written.
    if (newer(updatedAt, match->value(QStringLiteral("updated_at_iso"))))
        m_s.execute(QStringLiteral("UPDATE playlists SET profile_id = ?, name = ?, color = ?, sort_order = ?, "
                                   "is_uncategorized = ?, loop_checked = ?, updated_at_iso = ? WHERE id = ?"),
                    {*profile, name, color, sortOrder, int(uncategorized), int(loopChecked), updatedAt,
                     match->value(kMergeId)});
}

// Links a video to a playlist once both have local rows, and otherwise skips the record. It writes
// through a single statement and so can run without a savepoint of its own.
void PlaylistMerge::upsertMembership(const QJsonObject &record)
{
    const SnapshotRecord r(record);
    const QString playlistCloud = r.textOr(QStringLiteral("playlistId"));
    const QString videoCloud = r.textOr(QStringLiteral("videoId"));
    const qint64 sortOrder = r.integer(QStringLiteral("sortOrder")).value_or(0);
    if (m_c.pending("membership", playlistCloud + QLatin1Char(':') + videoCloud))
        return;
    const std::optional<qint64> playlist = m_c.ids.playlist(playlistCloud);
    const std::optional<qint64> video = playlist ? m_c.ids.video(videoCloud) : std::nullopt;
    if (!playlist || !video)
        return;
    // The service's order always wins, and its stamp comes with it: sent again
    // from here, the order keeps the time it was set.
    const QString updatedAt = r.textOr(QStringLiteral("updatedAt"));
    // IS NOT also compares NULLs, so a missing stamp equals a stored NULL. With order and stamp
    // both unchanged the conflict branch writes nothing, which spares a write for each membership
    // that is already right.
    m_s.execute(QStringLiteral("INSERT INTO playlist_videos (playlist_id, video_id, sort_order, updated_at_iso) "
                               "VALUES (?, ?, ?, ?) ON CONFLICT (playlist_id, video_id) DO UPDATE SET "
                               "sort_order = excluded.sort_order, updated_at_iso = excluded.updated_at_iso "
                               "WHERE sort_order IS NOT excluded.sort_order "
                               "OR updated_at_iso IS NOT excluded.updated_at_iso"),
                {*playlist, *video, sortOrder, emptyAsNull(updatedAt)});
}

void PlaylistMerge::remove(const QString &cloudId)
{
    if (cloudId.isEmpty())
        return;
    // Queried directly instead of through the id map, because the uncategorized flag is needed as
    // well.
    const auto row = SyncRows::first(
        m_s, QStringLiteral("SELECT id, is_uncategorized FROM playlists WHERE cloud_playlist_id = ? LIMIT 1"), {cloudId});
    // The service never removes an Unsorted playlist.
    if (!row || row->value(QStringLiteral("is_uncategorized")).toLongLong() != 0)
        return;
    m_c.ids.playlistsChanged();
    m_s.transaction([&](SqlSession &s) {
        s.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id = ?"), {row->value(kMergeId)});
        s.execute(QStringLiteral("DELETE FROM playlists WHERE id = ?"), {row->value(kMergeId)});
    });
}

void PlaylistMerge::removeMembership(const QString &playlistCloudId, const QString &videoCloudId)
{
    const std::optional<qint64> playlist = m_c.ids.playlist(playlistCloudId);
    const std::optional<qint64> video = m_c.ids.video(videoCloudId);
    if (playlist && video)
        m_s.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id = ? AND video_id = ?"),
                    {*playlist, *video});
}

// Takes the record as a whole if its stamp is at least as new as the local one, and collects the
// videos whose compared fields really differ, for changed().
void VideoStateMerge::upsert(const QJsonObject &record)
{
    const SnapshotRecord r(record);
    const std::optional<qint64> video = m_c.ids.video(r.textOr(QStringLiteral("videoId")));
    if (!video)
        return;
    const bool mirrored = r.flag(QStringLiteral("mirrored"));
    const std::optional<qint64> rotationGiven = r.integer(QStringLiteral("rotation"));
    // The mask keeps the value within 0 to 3: 5 becomes 1, and -1 becomes 3. Whether a rotation
    // was sent at all is kept apart, because a missing one must not reset the local value to 0.
    const qint64 rotation = rotationGiven.value_or(0) & 3;
    std::optional<qint64> abStart = r.integer(QStringLiteral("abStartMs"));
    std::optional<qint64> abEnd = r.integer(QStringLiteral("abEndMs"));
    // A loop has to end after it starts, so 4000 to 4000 drops both ends. A single end without the
    // other is kept as it came.
    if (abStart && abEnd && *abStart >= *abEnd) {
        abStart.reset();
        abEnd.reset();
    }
    const bool metronomeEnabled = r.flag(QStringLiteral("metronomeEnabled"));
    const qint64 bpm = r.integer(QStringLiteral("metronomeBpm")).value_or(120);
    const qint64 offset = r.integer(QStringLiteral("metronomeOffsetMs")).value_or(0);
    const std::optional<double> defaultSpeed = r.real(QStringLiteral("defaultSpeed"));
    const QString updatedAt = r.textOr(QStringLiteral("updatedAt"));

    const auto row = SyncRows::first(m_s,
                                     QStringLiteral("SELECT updated_at_iso, mirrored, rotation, ab_start_ms, ab_end_ms, "
                                                    "metronome_enabled, metronome_bpm, metronome_offset_ms "
                                                    "FROM video_states WHERE video_id = ? LIMIT 1"),
                                     {*video});
    if (!row) {
        m_s.execute(QStringLiteral("INSERT INTO video_states (video_id, mirrored, rotation, ab_start_ms, ab_end_ms, "
                                   "metronome_enabled, metronome_bpm, metronome_offset_ms, default_speed, "
                                   "updated_at_iso) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {*video, int(mirrored), rotation, orNull(abStart), orNull(abEnd), int(metronomeEnabled), bpm,
                     offset, orNull(defaultSpeed), updatedAt});
        m_changed.insert(*video);
        return;
    }
    // The service merges a state key by key and stamps the record with its
    // latest key: a record as new as this device's last edit holds that edit
    // and what other devices changed meanwhile, so it is taken too.
    const QString local = row->value(QStringLiteral("updated_at_iso")).toString();
    // Unlike newer(), an equal stamp passes. A local NULL stamp reads as empty and so gives way to
    // any record that has one.
    if (updatedAt.isEmpty() || updatedAt < local)
        return;
    // The CASE leaves the rotation as it is when the record had none, while an absent A or B point
    // is written as NULL and clears the local one.
    m_s.execute(QStringLiteral("UPDATE video_states SET mirrored = ?, rotation = CASE WHEN ? THEN ? ELSE rotation END, "
                               "ab_start_ms = ?, ab_end_ms = ?, metronome_enabled = ?, metronome_bpm = ?, "
                               "metronome_offset_ms = ?, default_speed = ?, updated_at_iso = ? WHERE video_id = ?"),
                {int(mirrored), int(rotationGiven.has_value()), rotation, orNull(abStart), orNull(abEnd),
                 int(metronomeEnabled), bpm, offset, orNull(defaultSpeed), updatedAt, *video});
    // Reads from the row fetched before the update, so the comparison below sets the old values
    // against the new. NULL stays distinct from 0.
    const auto number = [&](const char *column) {
        const QVariant v = row->value(QLatin1String(column));
        return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
    };
    // A record that repeats the stored values is still written, for its stamp, but does not mark
    // the video as changed. A rotation that was not sent counts as equal.
    const bool same = number("mirrored") == qint64(mirrored)
        && (!rotationGiven || number("rotation") == rotation) && number("ab_start_ms") == abStart
        && number("ab_end_ms") == abEnd && number("metronome_enabled") == qint64(metronomeEnabled)
        && number("metronome_bpm") == bpm && number("metronome_offset_ms") == offset;
    if (!same)
        m_changed.insert(*video);
}

// Notes are matched by cloud id alone, having no natural key to fall back on. An update changes
// position, text and stamp but leaves the note on its video.
void NoteMerge::upsert(const QJsonObject &record)
{
    const SnapshotRecord r(record);
    const QString id = r.textOr(kMergeId);
    if (id.isEmpty() || m_c.pending("note", id))
        return;
    const std::optional<qint64> video = m_c.ids.video(r.textOr(QStringLiteral("videoId")));
    if (!video)
        return;
    const qint64 position = r.integer(QStringLiteral("positionMs")).value_or(0);
    const QString body = r.textOr(QStringLiteral("body"));
    const QString updatedAt = r.textOr(QStringLiteral("updatedAt"));
    const auto match = SyncRows::first(
        m_s, QStringLiteral("SELECT id, updated_at_iso FROM video_notes WHERE cloud_note_id = ? LIMIT 1"), {id});
    if (!match) {
        m_s.execute(QStringLiteral("INSERT INTO video_notes (body, position_ms, video_id, cloud_note_id, "
                                   "updated_at_iso) VALUES (?, ?, ?, ?, ?)"),
                    {body, position, *video, id, updatedAt});
        return;
    }
    if (newer(updatedAt, match->value(QStringLiteral("updated_at_iso"))))
        m_s.execute(QStringLiteral("UPDATE video_notes SET position_ms = ?, body = ?, updated_at_iso = ? WHERE id = ?"),
                    {position, body, updatedAt, match->value(kMergeId)});
}

void NoteMerge::remove(const QString &cloudId)
{
    // Without the check, an empty id would delete the notes whose stored cloud id is an empty
    // string. An unknown id simply matches no row.
    if (!cloudId.isEmpty())
        m_s.execute(QStringLiteral("DELETE FROM video_notes WHERE cloud_note_id = ?"), {cloudId});
}

void ProfileSettingMerge::upsert(const QJsonObject &record)
{
    const SnapshotRecord r(record);
    const std::optional<qint64> profile = m_c.ids.profile(r.textOr(QStringLiteral("profileId")));
    const QString key = r.textOr(QStringLiteral("key"));
    const QString value = r.textOr(QStringLiteral("value"));
    const QString updatedAt = r.textOr(QStringLiteral("updatedAt"));
    // Keys that belong to the device are not taken from the service, so a snapshot cannot
    // overwrite them here.
    if (!profile || key.isEmpty() || isDeviceLocalSettingKey(key))
        return;
    const auto match = SyncRows::first(
        m_s, QStringLiteral("SELECT updated_at_iso FROM profile_settings WHERE profile_id = ? AND key = ? LIMIT 1"),
        {*profile, key});
    if (!match) {
        m_s.execute(QStringLiteral("INSERT INTO profile_settings (key, profile_id, value, updated_at_iso) "
                                   "VALUES (?, ?, ?, ?)"),
                    {key, *profile, value, updatedAt});
        return;
    }
    // The profile and the key together identify a setting, so the same key in another profile is
    // untouched.
    if (newer(updatedAt, match->value(QStringLiteral("updated_at_iso"))))
        m_s.execute(QStringLiteral("UPDATE profile_settings SET value = ?, updated_at_iso = ? "
                                   "WHERE profile_id = ? AND key = ?"),
                    {value, updatedAt, *profile, key});
}

// Turns the record's year-month-day text into the numeric key of the local table and keeps the
// larger total. Text without exactly three parts is skipped silently, while parts that are not
// numbers or give no valid date are logged and skipped.
void PracticeDayMerge::upsert(const QJsonObject &record)
{
    const SnapshotRecord r(record);
    const QString date = r.textOr(QStringLiteral("date"));
    const QStringList parts = date.split(QLatin1Char('-'));
    if (date.isEmpty() || parts.size() != 3)
        return;
    bool okYear = false, okMonth = false, okDay = false;
    const int year = parts[0].toInt(&okYear);
    const int month = parts[1].toInt(&okMonth);
    const int day = parts[2].toInt(&okDay);
    if (!okYear || !okMonth || !okDay) {
        // One bad day must not stop every later pull at this record.
        palvoLog(kTableMergeLogTag, QStringLiteral("practice day skipped, date is not a date: ") + date);
        return;
    }
    // Month and day past their range roll over into the next ones, as the
    // practice timer's own date arithmetic does.
    const QDate calendar = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
    if (!calendar.isValid()) {
        palvoLog(kTableMergeLogTag, QStringLiteral("practice day skipped, date is not a date: ") + date);
        return;
    }
    // The key is the start of that day in the device's time zone, in seconds since the epoch, so
    // the same date has another key in another zone.
    const qint64 key = calendar.startOfDay().toSecsSinceEpoch();
    const qint64 total = r.integer(QStringLiteral("totalSeconds")).value_or(0);
    const auto row =
        SyncRows::first(m_s, QStringLiteral("SELECT total_seconds FROM practice_days WHERE date = ? LIMIT 1"), {key});
    // Practice days are settled by size, not by stamp: 1800 local seconds stay against 1200 from
    // the service and become 2400 against 2400. Totals are never added up, so merging the same
    // snapshot twice does not count a day double.
    if (!row)
        m_s.execute(QStringLiteral("INSERT INTO practice_days (date, total_seconds) VALUES (?, ?)"), {key, total});
    else if (row->value(QStringLiteral("total_seconds")).toLongLong() < total)
        m_s.execute(QStringLiteral("UPDATE practice_days SET total_seconds = ? WHERE date = ?"), {total, key});
}
