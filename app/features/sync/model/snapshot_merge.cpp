#include "snapshot_merge.h"

#include "change_message.h"

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/log.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace {

constexpr char kSnapshotMergeLogTag[] = "SyncEngine";

[[noreturn]] void malformed(const QString &key, const char *expected)
{
    throw MalformedSnapshot(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(expected)).toStdString());
}

// Record fields: absent or null give none; another JSON type ends the merge.
std::optional<QString> text(const QJsonObject &r, const QString &key)
{
    const QJsonValue v = r.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        malformed(key, "text");
    return v.toString();
}

QString textOr(const QJsonObject &r, const QString &key, const QString &fallback = {})
{
    return text(r, key).value_or(fallback);
}

std::optional<double> real(const QJsonObject &r, const QString &key)
{
    const QJsonValue v = r.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        malformed(key, "a number");
    return v.toDouble();
}

// The fraction is dropped.
std::optional<qint64> integer(const QJsonObject &r, const QString &key)
{
    const std::optional<double> v = real(r, key);
    if (!v)
        return std::nullopt;
    if (std::fabs(*v) > 9.0e18)
        malformed(key, "a whole number in range");
    return qint64(std::trunc(*v));
}

bool flag(const QJsonObject &r, const QString &key)
{
    const QJsonValue v = r.value(key);
    if (v.isUndefined() || v.isNull())
        return false;
    if (!v.isBool())
        malformed(key, "a flag");
    return v.toBool();
}

QVariant orNull(const std::optional<qint64> &v) { return v ? QVariant(*v) : QVariant(); }
QVariant orNull(const std::optional<double> &v) { return v ? QVariant(*v) : QVariant(); }
QVariant emptyAsNull(const QString &v) { return v.isEmpty() ? QVariant() : QVariant(v); }

// A remote stamp wins only when it is not empty and sorts after the local one (NULL = "").
bool newer(const QString &remote, const QVariant &local)
{
    return !remote.isEmpty() && remote > local.toString();
}

// `sql` ends in LIMIT 1: the text is the statement cache's key, so it is
// never built per call.
std::optional<QVariantMap> first(SqlSession &s, const QString &sql, const QVariantList &args)
{
    const QList<QVariantMap> rows = s.select(sql, args);
    return rows.isEmpty() ? std::nullopt : std::optional<QVariantMap>(rows.first());
}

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

const QString kId = QStringLiteral("id");
#define PALVO_VIDEO_MATCH_COLUMNS \
    "SELECT id, cloud_video_id, youtube_id, title, title_updated_at, is_favorite, favorite_updated_at, duration_ms FROM videos "
const QString kVideoById = QStringLiteral(PALVO_VIDEO_MATCH_COLUMNS "WHERE id = ? LIMIT 1");
const QString kVideoByIdAndKey[] = {
    QStringLiteral(PALVO_VIDEO_MATCH_COLUMNS "WHERE id = ? AND youtube_id = ? LIMIT 1"),
    QStringLiteral(PALVO_VIDEO_MATCH_COLUMNS "WHERE id = ? AND content_hash = ? LIMIT 1")};
const QString kVideoByKey[] = {QStringLiteral(PALVO_VIDEO_MATCH_COLUMNS "WHERE youtube_id = ? ORDER BY id LIMIT 1"),
                               QStringLiteral(PALVO_VIDEO_MATCH_COLUMNS "WHERE content_hash = ? ORDER BY id LIMIT 1")};
const QString kVideoByCloudId = QStringLiteral(PALVO_VIDEO_MATCH_COLUMNS "WHERE cloud_video_id = ? LIMIT 1");
#undef PALVO_VIDEO_MATCH_COLUMNS

} // namespace

SnapshotContent SnapshotContent::read(const QJsonObject &snapshot)
{
    SnapshotContent c;
    const auto array = [&](const char *key, QJsonArray &into) {
        const QJsonValue v = snapshot.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return;
        if (!v.isArray())
            malformed(QLatin1String(key), "an array");
        into = v.toArray();
    };
    array("profiles", c.profiles);
    array("videos", c.videos);
    array("playlists", c.playlists);
    array("playlistVideos", c.playlistVideos);
    array("videoStates", c.videoStates);
    array("videoNotes", c.videoNotes);
    array("profileSettings", c.profileSettings);
    array("practiceDays", c.practiceDays);
    array("recordings", c.recordings);
    const QJsonValue d = snapshot.value(QLatin1String("deletions"));
    if (!d.isUndefined() && !d.isNull()) {
        if (!d.isObject())
            malformed(QStringLiteral("deletions"), "an object");
        c.deletions = d.toObject();
    }
    return c;
}

SnapshotMerge::SnapshotMerge(SqlSession &session, MergeMemory &memory, QString now)
    : m_s(session), m_memory(memory), m_now(std::move(now))
{
}

bool SnapshotMerge::pending(const char *type, const QString &id) const
{
    return m_memory.pendingDeletions.contains(QLatin1String(type) + QLatin1Char(':') + id);
}

std::optional<qint64> SnapshotMerge::profileIdFromCloud(const QString &cloudId)
{
    if (cloudId.isEmpty())
        return std::nullopt;
    const auto row = first(m_s, QStringLiteral("SELECT id FROM profiles WHERE cloud_profile_id = ? LIMIT 1"), {cloudId});
    return row ? std::optional<qint64>(row->value(kId).toLongLong()) : std::nullopt;
}

// Read once per merge: the lookups of every state, note and membership would
// otherwise each be a query. The map keeps "the first row (by id) with that
// cloud id" as the merge rewrites cloud ids; an id whose first row it no
// longer knows asks the database.
void SnapshotMerge::loadVideoIds()
{
    if (m_videoIdsLoaded)
        return;
    m_videoIdsLoaded = true;
    for (const QVariantMap &row : m_s.select(
             QStringLiteral("SELECT id, cloud_video_id, youtube_id, content_hash FROM videos ORDER BY id"))) {
        const qint64 id = row.value(kId).toLongLong();
        const auto keep = [id](QHash<QString, qint64> &map, const QString &key) {
            if (!key.isEmpty() && !map.contains(key))
                map.insert(key, id);
        };
        keep(m_videoIds, row.value(QStringLiteral("cloud_video_id")).toString());
        keep(m_videoKeys[kYoutubeKey], row.value(QStringLiteral("youtube_id")).toString());
        keep(m_videoKeys[kHashKey], row.value(QStringLiteral("content_hash")).toString());
    }
}

void SnapshotMerge::videoCloudIdChanged(qint64 videoId, const QString &from, const QString &to)
{
    if (from == to)
        return;
    if (!from.isEmpty() && m_videoIds.value(from) == videoId) {
        m_videoIds.remove(from);
        m_unsureVideoIds.insert(from);
    }
    if (to.isEmpty() || m_unsureVideoIds.contains(to))
        return;
    const auto it = m_videoIds.find(to);
    if (it == m_videoIds.end())
        m_videoIds.insert(to, videoId);
    else if (videoId < it.value())
        it.value() = videoId;
}

std::optional<qint64> SnapshotMerge::videoIdFromCloud(const QString &cloudId)
{
    if (cloudId.isEmpty())
        return std::nullopt;
    loadVideoIds();
    if (m_unsureVideoIds.contains(cloudId)) {
        const auto row = first(m_s, QStringLiteral("SELECT id FROM videos WHERE cloud_video_id = ? LIMIT 1"), {cloudId});
        return row ? std::optional<qint64>(row->value(kId).toLongLong()) : std::nullopt;
    }
    const auto it = m_videoIds.constFind(cloudId);
    return it == m_videoIds.constEnd() ? std::nullopt : std::optional<qint64>(it.value());
}

// Playlists are few and the memberships many: read once, read again after a
// playlist was written.
std::optional<qint64> SnapshotMerge::playlistIdFromCloud(const QString &cloudId)
{
    if (cloudId.isEmpty())
        return std::nullopt;
    if (!m_playlistIdsLoaded) {
        m_playlistIdsLoaded = true;
        m_playlistIds.clear();
        for (const QVariantMap &row : m_s.select(QStringLiteral(
                 "SELECT id, cloud_playlist_id FROM playlists WHERE cloud_playlist_id IS NOT NULL ORDER BY id"))) {
            const QString cloud = row.value(QStringLiteral("cloud_playlist_id")).toString();
            if (!cloud.isEmpty() && !m_playlistIds.contains(cloud))
                m_playlistIds.insert(cloud, row.value(kId).toLongLong());
        }
    }
    const auto it = m_playlistIds.constFind(cloudId);
    return it == m_playlistIds.constEnd() ? std::nullopt : std::optional<qint64>(it.value());
}

// The first video (by id) with the key's value. Neither key has an index, so
// the keys are read once per merge instead of a table scan per record; a row
// the map names that is gone (its record rolled back) falls back to the scan.
std::optional<QVariantMap> SnapshotMerge::videoByKey(int key, const QString &value)
{
    loadVideoIds();
    const auto it = m_videoKeys[key].constFind(value);
    if (it == m_videoKeys[key].constEnd())
        return std::nullopt;
    if (auto row = first(m_s, kVideoByIdAndKey[key], {it.value(), value}))
        return row;
    return first(m_s, kVideoByKey[key], {value});
}

void SnapshotMerge::upsertProfile(const QJsonObject &r)
{
    const QString id = textOr(r, kId);
    if (id.isEmpty() || pending("profile", id))
        return;
    const QString name = textOr(r, QStringLiteral("name"));
    const QString emoji = textOr(r, QStringLiteral("emoji"), QStringLiteral("🎵"));
    const qint64 color = integer(r, QStringLiteral("color")).value_or(0xFFFF9C2ALL);
    const qint64 sortOrder = integer(r, QStringLiteral("sortOrder")).value_or(0);
    const QString updatedAt = textOr(r, QStringLiteral("updatedAt"));

    std::optional<QVariantMap> match =
        first(m_s, QStringLiteral("SELECT id, updated_at_iso FROM profiles WHERE cloud_profile_id = ? LIMIT 1"), {id});
    if (!match) {
        // Two devices that each pushed their own profile of one name would
        // otherwise hand one local row back and forth at every pull.
        for (const QVariantMap &row : m_s.select(
                 QStringLiteral("SELECT id, updated_at_iso, cloud_profile_id FROM profiles WHERE name = ? ORDER BY id"),
                 {name})) {
            const QString bound = row.value(QStringLiteral("cloud_profile_id")).toString();
            if (bound.isEmpty() || !m_snapshotProfileIds.contains(bound)) {
                match = row;
                break;
            }
        }
        if (match)
            m_s.execute(QStringLiteral("UPDATE profiles SET cloud_profile_id = ? WHERE id = ?"),
                        {id, match->value(kId)});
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
                    {name, color, emoji, sortOrder, updatedAt, match->value(kId)});
}

void SnapshotMerge::upsertVideo(const QJsonObject &r)
{
    const QString id = textOr(r, kId);
    if (pending("video", id))
        return;
    const QString thumbKey = textOr(r, QStringLiteral("thumbKey"));
    if (!id.isEmpty()) {
        if (!thumbKey.isEmpty()) {
            m_memory.thumbAvailable.insert(id);
            m_memory.thumbMissing.remove(id);
        } else {
            m_memory.thumbAvailable.remove(id);
        }
    }
    const QString title = textOr(r, QStringLiteral("title"));
    const std::optional<qint64> durationMs = integer(r, QStringLiteral("durationMs"));
    const QString contentHash = textOr(r, QStringLiteral("contentHash"));
    const QString syncState = mappedStatus(text(r, QStringLiteral("status")));
    const bool embed = textOr(r, QStringLiteral("kind")) == QLatin1String("youtube_embed");
    const QString youtubeId = textOr(r, QStringLiteral("youtubeId"));
    const std::optional<qint64> destBytes = integer(r, QStringLiteral("destBytes"));
    const std::optional<qint64> lightBytes = integer(r, QStringLiteral("lightBytes"));
    const QString titleUpdatedAt = textOr(r, QStringLiteral("titleUpdatedAt"));
    const QString favoriteUpdatedAt = textOr(r, QStringLiteral("favoriteUpdatedAt"));
    const bool isFavorite = flag(r, QStringLiteral("isFavorite"));

    std::optional<QVariantMap> match;
    if (!youtubeId.isEmpty())
        match = videoByKey(kYoutubeKey, youtubeId);
    if (!match && !contentHash.isEmpty())
        match = videoByKey(kHashKey, contentHash);
    if (!match && !id.isEmpty()) {
        loadVideoIds();
        if (m_unsureVideoIds.contains(id))
            match = first(m_s, kVideoByCloudId, {id});
        else if (const auto known = m_videoIds.constFind(id); known != m_videoIds.constEnd())
            match = first(m_s, kVideoById, {known.value()});
    }

    if (!match) {
        const qint64 local = m_s.insert(
            QStringLiteral("INSERT INTO videos (kind, title, youtube_id, duration_ms, content_hash, cloud_video_id, "
                           "sync_state, updated_at_iso, cloud_bytes, cloud_light_bytes) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {embed ? QStringLiteral("youtube_embed") : QStringLiteral("local"), title, emptyAsNull(youtubeId),
             orNull(durationMs), emptyAsNull(contentHash), id, syncState, m_now, orNull(destBytes),
             orNull(lightBytes)});
        m_s.execute(QStringLiteral("INSERT OR IGNORE INTO video_states (video_id) VALUES (?)"), {local});
        // A later id never replaces an earlier.
        if (!youtubeId.isEmpty() && !m_videoKeys[kYoutubeKey].contains(youtubeId))
            m_videoKeys[kYoutubeKey].insert(youtubeId, local);
        if (!contentHash.isEmpty() && !m_videoKeys[kHashKey].contains(contentHash))
            m_videoKeys[kHashKey].insert(contentHash, local);
        videoCloudIdChanged(local, {}, id);
        // The favourite arrives with its stamp: a later pull may never come when
        // nothing else changes on the service, and the flag would stay lost.
        if (isFavorite && !favoriteUpdatedAt.isEmpty())
            m_s.execute(QStringLiteral("UPDATE videos SET is_favorite = 1, favorite_updated_at = ? WHERE id = ?"),
                        {favoriteUpdatedAt, local});
        return;
    }
    const QVariant local = match->value(kId);
    m_s.execute(QStringLiteral("UPDATE videos SET cloud_video_id = ?, sync_state = ?, updated_at_iso = ?, "
                               "cloud_bytes = COALESCE(?, cloud_bytes), "
                               "cloud_light_bytes = COALESCE(?, cloud_light_bytes) WHERE id = ?"),
                {id, syncState, m_now, orNull(destBytes), orNull(lightBytes), local});
    videoCloudIdChanged(local.toLongLong(), match->value(QStringLiteral("cloud_video_id")).toString(), id);
    if (embed && !youtubeId.isEmpty() && match->value(QStringLiteral("youtube_id")).isNull()) {
        m_s.execute(QStringLiteral("UPDATE videos SET kind = 'youtube_embed', youtube_id = ? WHERE id = ?"),
                    {youtubeId, local});
        if (!m_videoKeys[kYoutubeKey].contains(youtubeId) || local.toLongLong() < m_videoKeys[kYoutubeKey].value(youtubeId))
            m_videoKeys[kYoutubeKey].insert(youtubeId, local.toLongLong());
    }
    if (newer(titleUpdatedAt, match->value(QStringLiteral("title_updated_at")))
        && title != match->value(QStringLiteral("title")).toString())
        m_s.execute(QStringLiteral("UPDATE videos SET title = ?, title_updated_at = ? WHERE id = ?"),
                    {title, titleUpdatedAt, local});
    if (newer(favoriteUpdatedAt, match->value(QStringLiteral("favorite_updated_at")))
        && isFavorite != (match->value(QStringLiteral("is_favorite")).toLongLong() != 0))
        m_s.execute(QStringLiteral("UPDATE videos SET is_favorite = ?, favorite_updated_at = ? WHERE id = ?"),
                    {int(isFavorite), favoriteUpdatedAt, local});
    if (match->value(QStringLiteral("duration_ms")).isNull() && durationMs.value_or(0) > 0)
        m_s.execute(QStringLiteral("UPDATE videos SET duration_ms = ? WHERE id = ?"), {*durationMs, local});
}

void SnapshotMerge::upsertPlaylist(const QJsonObject &r)
{
    const QString id = textOr(r, kId);
    if (id.isEmpty() || pending("playlist", id))
        return;
    const std::optional<qint64> profile = profileIdFromCloud(textOr(r, QStringLiteral("profileId")));
    if (!profile)
        return;
    const QString name = textOr(r, QStringLiteral("name"));
    const qint64 color = integer(r, QStringLiteral("color")).value_or(0xFFB0B0B0LL);
    const qint64 sortOrder = integer(r, QStringLiteral("sortOrder")).value_or(0);
    const bool uncategorized = flag(r, QStringLiteral("isUncategorized"));
    const bool loopChecked = flag(r, QStringLiteral("loopChecked"));
    const QString updatedAt = textOr(r, QStringLiteral("updatedAt"));

    std::optional<QVariantMap> match =
        first(m_s, QStringLiteral("SELECT id, updated_at_iso FROM playlists WHERE cloud_playlist_id = ? LIMIT 1"), {id});
    if (!match) {
        match = uncategorized
                    ? first(m_s, QStringLiteral("SELECT id, updated_at_iso FROM playlists WHERE profile_id = ? "
                                                "AND is_uncategorized = 1 ORDER BY id LIMIT 1"),
                            {*profile})
                    : first(m_s, QStringLiteral("SELECT id, updated_at_iso FROM playlists WHERE profile_id = ? "
                                                "AND name = ? AND is_uncategorized = 0 ORDER BY id LIMIT 1"),
                            {*profile, name});
        if (match) {
            m_s.execute(QStringLiteral("UPDATE playlists SET cloud_playlist_id = ? WHERE id = ?"),
                        {id, match->value(kId)});
            m_playlistIdsLoaded = false;
        }
    }
    if (!match) {
        m_playlistIdsLoaded = false;
        m_s.execute(QStringLiteral("INSERT INTO playlists (profile_id, name, color, sort_order, is_uncategorized, "
                                   "loop_checked, cloud_playlist_id, updated_at_iso) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                    {*profile, name, color, sortOrder, int(uncategorized), int(loopChecked), id, updatedAt});
        return;
    }
    if (newer(updatedAt, match->value(QStringLiteral("updated_at_iso"))))
        m_s.execute(QStringLiteral("UPDATE playlists SET profile_id = ?, name = ?, color = ?, sort_order = ?, "
                                   "is_uncategorized = ?, loop_checked = ?, updated_at_iso = ? WHERE id = ?"),
                    {*profile, name, color, sortOrder, int(uncategorized), int(loopChecked), updatedAt,
                     match->value(kId)});
}

void SnapshotMerge::upsertPlaylistVideo(const QJsonObject &r)
{
    const QString playlistCloud = textOr(r, QStringLiteral("playlistId"));
    const QString videoCloud = textOr(r, QStringLiteral("videoId"));
    const qint64 sortOrder = integer(r, QStringLiteral("sortOrder")).value_or(0);
    if (pending("membership", playlistCloud + QLatin1Char(':') + videoCloud))
        return;
    const std::optional<qint64> playlist = playlistIdFromCloud(playlistCloud);
    const std::optional<qint64> video = playlist ? videoIdFromCloud(videoCloud) : std::nullopt;
    if (!playlist || !video)
        return;
    // No stamp: the service's order always wins.
    m_s.execute(QStringLiteral("INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (?, ?, ?) "
                               "ON CONFLICT (playlist_id, video_id) DO UPDATE SET sort_order = excluded.sort_order "
                               "WHERE sort_order IS NOT excluded.sort_order"),
                {*playlist, *video, sortOrder});
}

void SnapshotMerge::upsertVideoState(const QJsonObject &r)
{
    const std::optional<qint64> video = videoIdFromCloud(textOr(r, QStringLiteral("videoId")));
    if (!video)
        return;
    const bool mirrored = flag(r, QStringLiteral("mirrored"));
    const std::optional<qint64> rotationGiven = integer(r, QStringLiteral("rotation"));
    const qint64 rotation = rotationGiven.value_or(0) & 3;
    std::optional<qint64> abStart = integer(r, QStringLiteral("abStartMs"));
    std::optional<qint64> abEnd = integer(r, QStringLiteral("abEndMs"));
    if (abStart && abEnd && *abStart >= *abEnd) {
        abStart.reset();
        abEnd.reset();
    }
    const bool metronomeEnabled = flag(r, QStringLiteral("metronomeEnabled"));
    const qint64 bpm = integer(r, QStringLiteral("metronomeBpm")).value_or(120);
    const qint64 offset = integer(r, QStringLiteral("metronomeOffsetMs")).value_or(0);
    const std::optional<double> defaultSpeed = real(r, QStringLiteral("defaultSpeed"));
    const QString updatedAt = textOr(r, QStringLiteral("updatedAt"));

    const auto row = first(m_s, QStringLiteral("SELECT updated_at_iso, mirrored, rotation, ab_start_ms, ab_end_ms, "
                                               "metronome_enabled, metronome_bpm, metronome_offset_ms "
                                               "FROM video_states WHERE video_id = ? LIMIT 1"),
                           {*video});
    if (!row) {
        m_s.execute(QStringLiteral("INSERT INTO video_states (video_id, mirrored, rotation, ab_start_ms, ab_end_ms, "
                                   "metronome_enabled, metronome_bpm, metronome_offset_ms, default_speed, "
                                   "updated_at_iso) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {*video, int(mirrored), rotation, orNull(abStart), orNull(abEnd), int(metronomeEnabled), bpm,
                     offset, orNull(defaultSpeed), updatedAt});
        m_changedStates.insert(*video);
        return;
    }
    // The service merges a state key by key and stamps the record with its
    // latest key: a record as new as this device's last edit holds that edit
    // and what other devices changed meanwhile, so it is taken too.
    const QString local = row->value(QStringLiteral("updated_at_iso")).toString();
    if (updatedAt.isEmpty() || updatedAt < local)
        return;
    m_s.execute(QStringLiteral("UPDATE video_states SET mirrored = ?, rotation = CASE WHEN ? THEN ? ELSE rotation END, "
                               "ab_start_ms = ?, ab_end_ms = ?, metronome_enabled = ?, metronome_bpm = ?, "
                               "metronome_offset_ms = ?, default_speed = ?, updated_at_iso = ? WHERE video_id = ?"),
                {int(mirrored), int(rotationGiven.has_value()), rotation, orNull(abStart), orNull(abEnd),
                 int(metronomeEnabled), bpm, offset, orNull(defaultSpeed), updatedAt, *video});
    const auto number = [&](const char *column) {
        const QVariant v = row->value(QLatin1String(column));
        return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
    };
    const bool same = number("mirrored") == qint64(mirrored)
        && (!rotationGiven || number("rotation") == rotation) && number("ab_start_ms") == abStart
        && number("ab_end_ms") == abEnd && number("metronome_enabled") == qint64(metronomeEnabled)
        && number("metronome_bpm") == bpm && number("metronome_offset_ms") == offset;
    if (!same)
        m_changedStates.insert(*video);
}

void SnapshotMerge::upsertVideoNote(const QJsonObject &r)
{
    const QString id = textOr(r, kId);
    if (id.isEmpty() || pending("note", id))
        return;
    const std::optional<qint64> video = videoIdFromCloud(textOr(r, QStringLiteral("videoId")));
    if (!video)
        return;
    const qint64 position = integer(r, QStringLiteral("positionMs")).value_or(0);
    const QString body = textOr(r, QStringLiteral("body"));
    const QString updatedAt = textOr(r, QStringLiteral("updatedAt"));
    const auto match = first(m_s, QStringLiteral("SELECT id, updated_at_iso FROM video_notes WHERE cloud_note_id = ? LIMIT 1"), {id});
    if (!match) {
        m_s.execute(QStringLiteral("INSERT INTO video_notes (body, position_ms, video_id, cloud_note_id, "
                                   "updated_at_iso) VALUES (?, ?, ?, ?, ?)"),
                    {body, position, *video, id, updatedAt});
        return;
    }
    if (newer(updatedAt, match->value(QStringLiteral("updated_at_iso"))))
        m_s.execute(QStringLiteral("UPDATE video_notes SET position_ms = ?, body = ?, updated_at_iso = ? WHERE id = ?"),
                    {position, body, updatedAt, match->value(kId)});
}

void SnapshotMerge::upsertProfileSetting(const QJsonObject &r)
{
    const std::optional<qint64> profile = profileIdFromCloud(textOr(r, QStringLiteral("profileId")));
    const QString key = textOr(r, QStringLiteral("key"));
    const QString value = textOr(r, QStringLiteral("value"));
    const QString updatedAt = textOr(r, QStringLiteral("updatedAt"));
    if (!profile || key.isEmpty() || isDeviceLocalSettingKey(key))
        return;
    const auto match = first(m_s, QStringLiteral("SELECT updated_at_iso FROM profile_settings WHERE profile_id = ? AND key = ? LIMIT 1"),
                             {*profile, key});
    if (!match) {
        m_s.execute(QStringLiteral("INSERT INTO profile_settings (key, profile_id, value, updated_at_iso) "
                                   "VALUES (?, ?, ?, ?)"),
                    {key, *profile, value, updatedAt});
        return;
    }
    if (newer(updatedAt, match->value(QStringLiteral("updated_at_iso"))))
        m_s.execute(QStringLiteral("UPDATE profile_settings SET value = ?, updated_at_iso = ? "
                                   "WHERE profile_id = ? AND key = ?"),
                    {value, updatedAt, *profile, key});
}

void SnapshotMerge::upsertPracticeDay(const QJsonObject &r)
{
    const QString date = textOr(r, QStringLiteral("date"));
    const QStringList parts = date.split(QLatin1Char('-'));
    if (date.isEmpty() || parts.size() != 3)
        return;
    bool okYear = false, okMonth = false, okDay = false;
    const int year = parts[0].toInt(&okYear);
    const int month = parts[1].toInt(&okMonth);
    const int day = parts[2].toInt(&okDay);
    if (!okYear || !okMonth || !okDay) {
        // One bad day must not stop every later pull at this record.
        palvoLog(kSnapshotMergeLogTag, QStringLiteral("practice day skipped, date is not a date: ") + date);
        return;
    }
    // Month and day past their range roll over into the next ones, as the
    // practice timer's own date arithmetic does.
    const QDate calendar = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
    if (!calendar.isValid()) {
        palvoLog(kSnapshotMergeLogTag, QStringLiteral("practice day skipped, date is not a date: ") + date);
        return;
    }
    const qint64 key = calendar.startOfDay().toSecsSinceEpoch();
    const qint64 total = integer(r, QStringLiteral("totalSeconds")).value_or(0);
    const auto row = first(m_s, QStringLiteral("SELECT total_seconds FROM practice_days WHERE date = ? LIMIT 1"), {key});
    if (!row)
        m_s.execute(QStringLiteral("INSERT INTO practice_days (date, total_seconds) VALUES (?, ?)"), {key, total});
    else if (row->value(QStringLiteral("total_seconds")).toLongLong() < total)
        m_s.execute(QStringLiteral("UPDATE practice_days SET total_seconds = ? WHERE date = ?"), {total, key});
}

void SnapshotMerge::deleteVideoByCloudId(const QString &cloudId)
{
    if (const std::optional<qint64> id = videoIdFromCloud(cloudId)) {
        AppDatabase::deleteVideoWithDependentsIn(m_s, *id);
        videoCloudIdChanged(*id, cloudId, {});
    }
}

void SnapshotMerge::deleteProfileByCloudId(const QString &cloudId)
{
    const std::optional<qint64> id = profileIdFromCloud(cloudId);
    if (!id)
        return;
    m_playlistIdsLoaded = false;
    m_s.transaction([&](SqlSession &s) {
        s.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id IN "
                                 "(SELECT id FROM playlists WHERE profile_id = ?)"),
                  {*id});
        s.execute(QStringLiteral("DELETE FROM playlists WHERE profile_id = ?"), {*id});
        s.execute(QStringLiteral("DELETE FROM profiles WHERE id = ?"), {*id});
    });
}

void SnapshotMerge::deletePlaylistByCloudId(const QString &cloudId)
{
    if (cloudId.isEmpty())
        return;
    const auto row = first(m_s, QStringLiteral("SELECT id, is_uncategorized FROM playlists WHERE cloud_playlist_id = ? LIMIT 1"),
                           {cloudId});
    // The service never removes an Unsorted playlist.
    if (!row || row->value(QStringLiteral("is_uncategorized")).toLongLong() != 0)
        return;
    m_playlistIdsLoaded = false;
    m_s.transaction([&](SqlSession &s) {
        s.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id = ?"), {row->value(kId)});
        s.execute(QStringLiteral("DELETE FROM playlists WHERE id = ?"), {row->value(kId)});
    });
}

void SnapshotMerge::deleteNoteByCloudId(const QString &cloudId)
{
    if (!cloudId.isEmpty())
        m_s.execute(QStringLiteral("DELETE FROM video_notes WHERE cloud_note_id = ?"), {cloudId});
}

void SnapshotMerge::deleteMembershipByCloud(const QString &playlistCloudId, const QString &videoCloudId)
{
    const std::optional<qint64> playlist = playlistIdFromCloud(playlistCloudId);
    const std::optional<qint64> video = videoIdFromCloud(videoCloudId);
    if (playlist && video)
        m_s.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id = ? AND video_id = ?"),
                    {*playlist, *video});
}

namespace {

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
        try {
            SnapshotMerge merge(s, memory, now);
            QSet<QString> profileIds;
            for (const QJsonValue &p : c.profiles)
                if (p.isObject() && p.toObject().value(kId).isString())
                    profileIds.insert(p.toObject().value(kId).toString());
            merge.setSnapshotProfileIds(std::move(profileIds));
            eachRecord(s, c.profiles, [&](const QJsonObject &r) { merge.upsertProfile(r); });
            if (!c.profiles.isEmpty())
                out.droppedSeedProfiles = AppDatabase::dropUnusedSeedProfilesIn(s, &out.droppedSeedProfileIds);
            eachRecord(s, c.videos, [&](const QJsonObject &r) {
                const QJsonValue id = r.value(kId);
                if (!id.isString() || id.toString().isEmpty())
                    return;
                out.snapshotVideoIds.insert(id.toString());
                merge.upsertVideo(r);
            });
            eachRecord(s, c.playlists, [&](const QJsonObject &r) { merge.upsertPlaylist(r); });
            constexpr RecordWrites one = RecordWrites::atMostOne;
            eachRecord(s, c.playlistVideos, [&](const QJsonObject &r) { merge.upsertPlaylistVideo(r); }, one);
            eachRecord(s, c.videoStates, [&](const QJsonObject &r) { merge.upsertVideoState(r); }, one);
            out.changedStateVideoIds = merge.changedStates();
            eachRecord(s, c.videoNotes, [&](const QJsonObject &r) { merge.upsertVideoNote(r); }, one);
            eachRecord(s, c.profileSettings, [&](const QJsonObject &r) { merge.upsertProfileSetting(r); }, one);
            eachRecord(s, c.practiceDays, [&](const QJsonObject &r) { merge.upsertPracticeDay(r); }, one);
            if (!c.recordings.isEmpty())
                for (const QVariantMap &row : s.select(QStringLiteral(
                         "SELECT id, cloud_video_id FROM videos WHERE cloud_video_id IS NOT NULL AND cloud_video_id <> ''")))
                    out.recordingVideoIds.insert(row.value(QStringLiteral("cloud_video_id")).toString(),
                                                 row.value(kId).toLongLong());

            for (const QString &id : deletedIds(c.deletions, "videos"))
                merge.deleteVideoByCloudId(id);
            for (const QString &id : deletedIds(c.deletions, "profiles"))
                merge.deleteProfileByCloudId(id);
            for (const QString &id : deletedIds(c.deletions, "playlists"))
                merge.deletePlaylistByCloudId(id);
            for (const QString &id : deletedIds(c.deletions, "videoNotes"))
                merge.deleteNoteByCloudId(id);
            for (const QJsonValue &m : c.deletions.value(QLatin1String("playlistVideos")).toArray())
                if (m.isObject())
                    merge.deleteMembershipByCloud(m.toObject().value(QLatin1String("playlistId")).toString(),
                                                  m.toObject().value(QLatin1String("videoId")).toString());

            // Videos the service no longer knows start again as added on this device.
            for (const QVariantMap &row : s.select(QStringLiteral(
                     "SELECT id, cloud_video_id FROM videos WHERE cloud_video_id IS NOT NULL AND cloud_video_id <> ''"))) {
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

QSet<QString> serverOrphanCloudIds(const QSet<QString> &snapshotVideoIds, const QSet<QString> &pendingDeletions,
                                   const QJsonArray &snapshotMemberships)
{
    QSet<QString> named;
    for (const QJsonValue &m : snapshotMemberships) {
        const QJsonValue id = m.toObject().value(QLatin1String("videoId"));
        if (id.isString() && !id.toString().isEmpty())
            named.insert(id.toString());
    }
    QSet<QString> orphans;
    for (const QString &id : snapshotVideoIds)
        if (!id.isEmpty() && !named.contains(id) && !pendingDeletions.contains(QStringLiteral("video:") + id))
            orphans.insert(id);
    return orphans;
}

OrphanFiling fileOrphansIntoUncategorized(SqlSession &s)
{
    OrphanFiling out;
    const QList<QVariantMap> found = s.select(QStringLiteral("SELECT id FROM playlists WHERE is_uncategorized = 1 LIMIT 1"));
    if (found.isEmpty())
        return out;
    const qint64 u = found.first().value(kId).toLongLong();
    out.playlistId = u;
    // Only an ordinary playlist counts as filed elsewhere: each device takes a
    // different first Unsorted when there are several profiles, and each would
    // delete from its own the membership the other device keeps.
    // Asked first: a delete of nothing is still a write and would end the
    // database's unchanged state that idle ticks read from.
    const QString filedElsewhere = QStringLiteral(
        "video_id IN (SELECT pv.video_id FROM playlist_videos pv JOIN playlists p ON p.id = pv.playlist_id "
        "WHERE pv.playlist_id <> ? AND (p.is_uncategorized IS NULL OR p.is_uncategorized = 0))");
    if (!s.select(QStringLiteral("SELECT 1 FROM playlist_videos WHERE playlist_id = ? AND ") + filedElsewhere
                      + QStringLiteral(" LIMIT 1"),
                  {u, u})
             .isEmpty())
        s.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id = ? AND ") + filedElsewhere, {u, u});
    const QList<QVariantMap> orphans = s.select(
        QStringLiteral("SELECT id FROM videos WHERE id NOT IN (SELECT video_id FROM playlist_videos) ORDER BY id"));
    if (!orphans.isEmpty()) {
        qint64 next = s.select(QStringLiteral("SELECT COALESCE(MAX(sort_order), -1) AS m FROM playlist_videos "
                                              "WHERE playlist_id = ?"),
                               {u})
                          .first()
                          .value(QStringLiteral("m"))
                          .toLongLong();
        for (const QVariantMap &row : orphans)
            s.execute(QStringLiteral("INSERT OR IGNORE INTO playlist_videos (playlist_id, video_id, sort_order) "
                                     "VALUES (?, ?, ?)"),
                      {u, row.value(kId), ++next});
    }
    QSet<qint64> written;
    for (const QVariantMap &row : orphans)
        written.insert(row.value(kId).toLongLong());
    const auto answered = [&] {
        if (written.isEmpty())
            return;
        for (const QVariantMap &row : s.select(
                 QStringLiteral("SELECT pl.cloud_playlist_id AS pcid, v.id AS vid, v.cloud_video_id AS vcid, "
                                "pv.sort_order AS so FROM playlist_videos pv JOIN playlists pl ON pl.id = pv.playlist_id "
                                "JOIN videos v ON v.id = pv.video_id WHERE pv.playlist_id = ? ORDER BY pv.sort_order, v.id"),
                 {u})) {
            const QString playlist = row.value(QStringLiteral("pcid")).toString();
            const QString video = row.value(QStringLiteral("vcid")).toString();
            if (written.contains(row.value(QStringLiteral("vid")).toLongLong()) && !playlist.isEmpty() && !video.isEmpty())
                out.changes.append(ChangeMessage::membershipUpsert(playlist, video,
                                                                   row.value(QStringLiteral("so")).toLongLong()));
        }
    };
    // Counted first: every idle tick asks, and Unsorted may hold the whole library.
    const QVariantMap counts = s.select(QStringLiteral("SELECT COUNT(*) AS n, COUNT(DISTINCT sort_order) AS d "
                                                       "FROM playlist_videos WHERE playlist_id = ?"),
                                        {u})
                                   .value(0);
    const qint64 members = counts.value(QStringLiteral("n")).toLongLong();
    if (members < 2 || counts.value(QStringLiteral("d")).toLongLong() == members) {
        answered();
        return out;
    }
    // Ties go by video id.
    const QList<QVariantMap> rows = s.select(QStringLiteral("SELECT video_id, sort_order FROM playlist_videos "
                                                            "WHERE playlist_id = ? ORDER BY sort_order, video_id"),
                                             {u});
    for (qsizetype i = 0; i < rows.size(); ++i) {
        s.execute(QStringLiteral("UPDATE playlist_videos SET sort_order = ? WHERE playlist_id = ? AND video_id = ?"),
                  {qint64(i), u, rows[i].value(QStringLiteral("video_id"))});
        written.insert(rows[i].value(QStringLiteral("video_id")).toLongLong());
    }
    out.renumbered = int(rows.size());
    answered();
    return out;
}
