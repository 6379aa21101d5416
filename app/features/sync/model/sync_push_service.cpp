#include "sync_push_service.h"

#include "change_message.h"
#include "sync_engine.h"

#include "core/db/app_database.h"
#include "core/log.h"
#include "features/auth/model/auth_repository.h"

#include <QHash>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>

namespace {

constexpr char kSyncPushServiceLogTag[] = "SyncPush";
using Change = std::optional<QJsonObject>;

std::optional<QVariantMap> firstRow(SqlSession &s, const QString &sql, const QVariantList &args)
{
    const QList<QVariantMap> rows = s.select(sql + QStringLiteral(" LIMIT 1"), args);
    return rows.isEmpty() ? std::nullopt : std::optional<QVariantMap>(rows.first());
}

// The row's cloud id, made and stored when it has none. The write only fills an
// empty id and the id is read back, so an edit and the first full push racing
// for the same row end with one id. Empty when the row is gone.
QString ensureCloudId(SqlSession &s, const QString &table, const QString &column, qint64 id,
                      const std::optional<QString> &stamp)
{
    const QString guard = QStringLiteral(" WHERE id=? AND (%1 IS NULL OR %1='')").arg(column);
    if (stamp)
        s.execute(QStringLiteral("UPDATE %1 SET %2=?, updated_at_iso=?").arg(table, column) + guard,
                  {newCloudId(), *stamp, id});
    else
        s.execute(QStringLiteral("UPDATE %1 SET %2=?").arg(table, column) + guard, {newCloudId(), id});
    const auto row = firstRow(s, QStringLiteral("SELECT %1 AS c FROM %2 WHERE id=?").arg(column, table), {id});
    return row ? row->value(QStringLiteral("c")).toString() : QString();
}

QString ensureProfileCloudId(SqlSession &s, qint64 id, const QString &now)
{
    return ensureCloudId(s, QStringLiteral("profiles"), QStringLiteral("cloud_profile_id"), id, now);
}

QString ensurePlaylistCloudId(SqlSession &s, qint64 id, const QString &now)
{
    return ensureCloudId(s, QStringLiteral("playlists"), QStringLiteral("cloud_playlist_id"), id, now);
}

// Until this account's first pull the device cannot know whether the family
// has profiles: a new database's own untouched profile gets no cloud id before
// it, or it would sit beside the family's as a twin that the pull no longer
// drops. Once the first full push is done nothing is held.
using SeedHold = SyncPushService::SeedHold;

QList<qint64> profilesHeldBack(SqlSession &s, const SeedHold &hold)
{
    if (!s.select(QStringLiteral("SELECT 1 FROM app_settings WHERE key IN (?, ?) AND value = 'true'"),
                  {hold.pulledKey, hold.pushedKey})
             .isEmpty())
        return {};
    return AppDatabase::untouchedSeedProfilesIn(s);
}

bool heldBack(SqlSession &s, const SeedHold &hold, qint64 profileId)
{
    return profilesHeldBack(s, hold).contains(profileId);
}

QString videoCloudId(SqlSession &s, qint64 videoId, bool *exists = nullptr)
{
    const auto row = firstRow(s, QStringLiteral("SELECT cloud_video_id FROM videos WHERE id=?"), {videoId});
    if (exists)
        *exists = row.has_value();
    return row ? row->value(QStringLiteral("cloud_video_id")).toString() : QString();
}

// A state edit, with the state's row stamped with the message's time: the
// pull then keeps the edit against an older state of the service.
std::optional<QJsonObject> stampedStateChange(SqlSession &s, qint64 videoId, const QJsonObject &payload)
{
    const QString cloud = videoCloudId(s, videoId);
    if (cloud.isEmpty())
        return std::nullopt;
    const QString now = syncStampNow();
    s.execute(QStringLiteral("UPDATE video_states SET updated_at_iso=? WHERE video_id=?"), {now, videoId});
    return ChangeMessage::make(QStringLiteral("video.state.update"), cloud, payload, now);
}

Video videoFrom(const QVariantMap &row)
{
    Video v;
    v.id = row.value(QStringLiteral("id")).toLongLong();
    v.title = row.value(QStringLiteral("title")).toString();
    v.kind = row.value(QStringLiteral("kind")).toString();
    const QVariant duration = row.value(QStringLiteral("duration_ms"));
    if (!duration.isNull())
        v.durationMs = duration.toLongLong();
    const QVariant hash = row.value(QStringLiteral("content_hash"));
    if (!hash.isNull())
        v.contentHash = hash.toString();
    const QVariant youtube = row.value(QStringLiteral("youtube_id"));
    if (!youtube.isNull())
        v.youtubeId = youtube.toString();
    v.isFavorite = row.value(QStringLiteral("is_favorite")).toLongLong() != 0;
    const QVariant cloud = row.value(QStringLiteral("cloud_video_id"));
    if (!cloud.isNull())
        v.cloudVideoId = cloud.toString();
    const QVariant favoriteAt = row.value(QStringLiteral("favorite_updated_at"));
    if (!favoriteAt.isNull())
        v.favoriteUpdatedAt = favoriteAt.toString();
    return v;
}

const QString kVideoColumns = QStringLiteral(
    "SELECT id, title, kind, duration_ms, content_hash, youtube_id, is_favorite, cloud_video_id, favorite_updated_at "
    "FROM videos ");

const QJsonObject kDefaultState{{QStringLiteral("mirrored"), false},
                                 {QStringLiteral("rotation"), 0.0},
                                 {QStringLiteral("abStartMs"), QJsonValue()},
                                 {QStringLiteral("abEndMs"), QJsonValue()},
                                 {QStringLiteral("metronomeEnabled"), false},
                                 {QStringLiteral("metronomeBpm"), 120.0},
                                 {QStringLiteral("metronomeOffsetMs"), 0.0}};

const QString kStateColumns = QStringLiteral(
    "SELECT video_id, mirrored, rotation, ab_start_ms, ab_end_ms, metronome_enabled, metronome_bpm, "
    "metronome_offset_ms, updated_at_iso FROM video_states ");

// One video's whole state as one message.
QJsonObject stateChange(const QVariantMap &st, const QString &videoCloudId, const QString &stamp)
{
    const auto number = [](const QVariant &v) { return v.isNull() ? QJsonValue() : QJsonValue(double(v.toLongLong())); };
    return ChangeMessage::make(
        QStringLiteral("video.state.update"), videoCloudId,
        QJsonObject{{QStringLiteral("mirrored"), st.value(QStringLiteral("mirrored")).toLongLong() != 0},
                    {QStringLiteral("rotation"), double(st.value(QStringLiteral("rotation")).toLongLong() & 3)},
                    {QStringLiteral("abStartMs"), number(st.value(QStringLiteral("ab_start_ms")))},
                    {QStringLiteral("abEndMs"), number(st.value(QStringLiteral("ab_end_ms")))},
                    {QStringLiteral("metronomeEnabled"), st.value(QStringLiteral("metronome_enabled")).toLongLong() != 0},
                    {QStringLiteral("metronomeBpm"), double(st.value(QStringLiteral("metronome_bpm")).toLongLong())},
                    {QStringLiteral("metronomeOffsetMs"),
                     double(st.value(QStringLiteral("metronome_offset_ms")).toLongLong())}},
        stamp);
}

// A send that may succeed later: no answer, the session to be renewed, the
// service busy or failing. Any other refusal would be refused again.
bool worthRetrying(int status)
{
    return status <= 0 || status == 401 || status == 408 || status == 429 || status >= 500;
}

// Everything a metadata batch can tell the service of its videos, under the
// cloud ids they are given: details, memberships, favourites (off ones too),
// states (default ones too) and notes, whose missing cloud ids are stored.
// The batch sends only what `saysNothingNew` keeps; the rest is there so that
// two reads compare.
QJsonArray metadataMessages(SqlSession &s, const QList<Video> &videos, const QHash<qint64, QString> &cloudIds,
                            const QString &now)
{
    QJsonArray changes;
    if (videos.isEmpty())
        return changes;
    QStringList ids;
    for (const Video &v : videos) {
        ids.append(QString::number(v.id));
        changes.append(ChangeMessage::make(QStringLiteral("video.meta_upsert"), cloudIds.value(v.id),
                                           ChangeMessage::videoMeta(v), now));
    }
    const QString among = QStringLiteral(" IN (") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
    for (const QVariantMap &m : s.select(QStringLiteral(
             "SELECT pv.video_id AS vid, pl.cloud_playlist_id AS pcid, pv.sort_order AS so FROM playlist_videos pv "
             "JOIN playlists pl ON pl.id = pv.playlist_id WHERE pl.cloud_playlist_id IS NOT NULL AND pv.video_id")
             + among))
        changes.append(ChangeMessage::membershipUpsert(m.value(QStringLiteral("pcid")).toString(),
                                                       cloudIds.value(m.value(QStringLiteral("vid")).toLongLong()),
                                                       m.value(QStringLiteral("so")).toLongLong(), now));
    for (const Video &v : videos)
        changes.append(ChangeMessage::make(QStringLiteral("video.favorite"), cloudIds.value(v.id),
                                           QJsonObject{{QStringLiteral("isFavorite"), v.isFavorite}},
                                           v.favoriteUpdatedAt.value_or(now)));
    for (const QVariantMap &st : s.select(kStateColumns + QStringLiteral("WHERE video_id") + among))
        changes.append(stateChange(st, cloudIds.value(st.value(QStringLiteral("video_id")).toLongLong()), now));
    for (const QVariantMap &n : s.select(QStringLiteral(
             "SELECT id, video_id, position_ms, body, updated_at_iso FROM video_notes WHERE video_id") + among
             + QStringLiteral(" ORDER BY id"))) {
        const QString cloud = ensureCloudId(s, QStringLiteral("video_notes"), QStringLiteral("cloud_note_id"),
                                            n.value(QStringLiteral("id")).toLongLong(), std::nullopt);
        const QString stamp = n.value(QStringLiteral("updated_at_iso")).toString();
        if (!cloud.isEmpty())
            changes.append(ChangeMessage::make(
                QStringLiteral("note.upsert"), cloud,
                QJsonObject{{QStringLiteral("videoId"), cloudIds.value(n.value(QStringLiteral("video_id")).toLongLong())},
                            {QStringLiteral("positionMs"), double(n.value(QStringLiteral("position_ms")).toLongLong())},
                            {QStringLiteral("body"), n.value(QStringLiteral("body")).toString()}},
                stamp.isEmpty() ? now : stamp));
    }
    return changes;
}

// A favourite that is off or a state at its defaults: what a new video on the
// service has already.
bool saysNothingNew(const QJsonObject &change)
{
    const QString type = change.value(QLatin1String("type")).toString();
    const QJsonObject payload = change.value(QLatin1String("payload")).toObject();
    if (type == QLatin1String("video.favorite"))
        return !payload.value(QLatin1String("isFavorite")).toBool();
    return type == QLatin1String("video.state.update") && payload == kDefaultState;
}

QString messageKey(const QJsonObject &change)
{
    return change.value(QLatin1String("type")).toString() + QLatin1Char('\n') + change.value(QLatin1String("id")).toString();
}

} // namespace

SyncPushService::SyncPushService(AppDatabase &db, SyncEngine &engine, AuthRepository &auth)
    : m_db(db), m_engine(engine), m_auth(auth)
{
}

bool SyncPushService::enabled() const { return m_auth.session().has_value(); }

QString SyncPushService::initialPushedKey() const
{
    return m_auth.session() ? QStringLiteral("sync.initial_pushed.") + m_auth.session()->userUid : QString();
}

SyncPushService::SeedHold SyncPushService::seedHold() const
{
    if (!m_auth.session())
        return {};
    return {SyncEngine::pulledOnceKey(m_auth.session()->userUid), initialPushedKey()};
}

template<typename Build>
QFuture<void> SyncPushService::sendBuilt(Build build)
{
    if (!enabled())
        return QtFuture::makeReadyFuture();
    QPointer<SyncEngine> engine(&m_engine);
    // The database outlives the engine of its scope.
    AppDatabase *db = &m_db;
    struct Queued
    {
        qint64 id = 0;
        QJsonObject change;
    };
    // Kept in the outbox before it is sent, so an edit whose send fails (or
    // that a crash interrupts) goes out with a later tick, stamp unchanged.
    return m_db
        .run([build = std::move(build)](SqlSession &s) -> std::optional<Queued> {
            Change change = build(s);
            if (!change)
                return std::nullopt;
            if (!change->contains(QLatin1String("updatedAt")))
                change->insert(QStringLiteral("updatedAt"), syncStampNow());
            const qint64 id = s.insert(QStringLiteral("INSERT INTO sync_outbox (change) VALUES (?)"),
                                       {QString::fromUtf8(QJsonDocument(*change).toJson(QJsonDocument::Compact))});
            return Queued{id, *change};
        })
        .then([engine, db](const DbResult<std::optional<Queued>> &queued) -> QFuture<void> {
            if (!queued.ok())
                palvoLog(kSyncPushServiceLogTag, QStringLiteral("change build failed: ") + queued.error().message);
            if (!engine || !queued.ok() || !queued.value())
                return QtFuture::makeReadyFuture();
            const qint64 id = queued.value()->id;
            return engine->sendChanges(QJsonArray{queued.value()->change})
                .then([engine, db, id](int status) -> QFuture<void> {
                    if (!engine || worthRetrying(status))
                        return QtFuture::makeReadyFuture();
                    return db->customStatement(QStringLiteral("DELETE FROM sync_outbox WHERE id = ?"), {id})
                        .then([](const DbStatus &) {});
                })
                .unwrap();
        })
        .unwrap();
}

// ---- single edits

void SyncPushService::pushPlaylistVideoUpsert(qint64 playlistId, qint64 videoId, qint64 sortOrder)
{
    sendPlaylistVideoUpsert(playlistId, videoId, sortOrder);
}
void SyncPushService::pushPlaylistVideoDelete(qint64 playlistId, qint64 videoId)
{
    sendPlaylistVideoDelete(playlistId, videoId);
}
void SyncPushService::pushPlaylistUpsert(const Playlist &playlist) { sendPlaylistUpsert(playlist); }
void SyncPushService::pushPlaylistDelete(const QString &cloudPlaylistId)
{
    if (enabled())
        m_engine.pushChange(ChangeMessage::make(QStringLiteral("playlist.delete"), cloudPlaylistId, std::nullopt));
}
void SyncPushService::pushVideoRename(const Video &video, const QString &title) { sendVideoRename(video, title); }
void SyncPushService::pushVideoState(qint64 videoId, const VideoStateFields &fields) { sendVideoState(videoId, fields); }
void SyncPushService::pushAbRange(qint64 videoId, std::optional<qint64> abStartMs, std::optional<qint64> abEndMs)
{
    sendAbRange(videoId, abStartMs, abEndMs);
}
void SyncPushService::pushVideoFavorite(const Video &video, bool isFavorite) { sendVideoFavorite(video, isFavorite); }
void SyncPushService::pushProfileUpsert(const Profile &profile) { sendProfileUpsert(profile); }

QFuture<void> SyncPushService::sendVideoFavorite(const Video &video, bool isFavorite)
{
    const QString cloud = video.cloudVideoId.value_or(QString());
    if (cloud.isEmpty())
        return QtFuture::makeReadyFuture();
    return sendBuilt([id = video.id, cloud, isFavorite](SqlSession &s) -> Change {
        const QString now = syncStampNow();
        s.execute(QStringLiteral("UPDATE videos SET favorite_updated_at=? WHERE id=?"), {now, id});
        return ChangeMessage::make(QStringLiteral("video.favorite"), cloud,
                                   QJsonObject{{QStringLiteral("isFavorite"), isFavorite}}, now);
    });
}

QFuture<void> SyncPushService::sendVideoRename(const Video &video, const QString &title)
{
    const QString cloud = video.cloudVideoId.value_or(QString());
    if (cloud.isEmpty())
        return QtFuture::makeReadyFuture();
    return sendBuilt([id = video.id, cloud, title](SqlSession &s) -> Change {
        const QString now = syncStampNow();
        s.execute(QStringLiteral("UPDATE videos SET title_updated_at=? WHERE id=?"), {now, id});
        return ChangeMessage::make(QStringLiteral("video.rename"), cloud, QJsonObject{{QStringLiteral("title"), title}},
                                   now);
    });
}

QFuture<void> SyncPushService::sendVideoState(qint64 videoId, const VideoStateFields &fields)
{
    QJsonObject payload;
    if (fields.mirrored)
        payload.insert(QStringLiteral("mirrored"), *fields.mirrored);
    if (fields.rotation)
        payload.insert(QStringLiteral("rotation"), *fields.rotation & 3);
    if (fields.metronomeEnabled)
        payload.insert(QStringLiteral("metronomeEnabled"), *fields.metronomeEnabled);
    if (fields.metronomeBpm)
        payload.insert(QStringLiteral("metronomeBpm"), *fields.metronomeBpm);
    if (fields.metronomeOffsetMs)
        payload.insert(QStringLiteral("metronomeOffsetMs"), *fields.metronomeOffsetMs);
    if (payload.isEmpty())
        return QtFuture::makeReadyFuture();
    return sendBuilt([videoId, payload](SqlSession &s) { return stampedStateChange(s, videoId, payload); });
}

QFuture<void> SyncPushService::sendAbRange(qint64 videoId, std::optional<qint64> abStartMs,
                                           std::optional<qint64> abEndMs)
{
    const auto value = [](const std::optional<qint64> &v) { return v ? QJsonValue(double(*v)) : QJsonValue(); };
    const QJsonObject payload{{QStringLiteral("abStartMs"), value(abStartMs)},
                              {QStringLiteral("abEndMs"), value(abEndMs)}};
    return sendBuilt([videoId, payload](SqlSession &s) { return stampedStateChange(s, videoId, payload); });
}

QFuture<void> SyncPushService::sendProfileUpsert(const Profile &profile)
{
    return sendBuilt([profile, hold = seedHold()](SqlSession &s) -> Change {
        if (heldBack(s, hold, profile.id))
            return std::nullopt;
        const QString cloud = ensureProfileCloudId(s, profile.id, syncStampNow());
        if (cloud.isEmpty())
            return std::nullopt;
        return ChangeMessage::make(QStringLiteral("profile.upsert"), cloud, ChangeMessage::profileUpsert(profile));
    });
}

QFuture<void> SyncPushService::sendPlaylistUpsert(const Playlist &playlist)
{
    return sendBuilt([playlist, hold = seedHold()](SqlSession &s) -> Change {
        if (!firstRow(s, QStringLiteral("SELECT id FROM profiles WHERE id=?"), {playlist.profileId})
            || heldBack(s, hold, playlist.profileId))
            return std::nullopt;
        const QString now = syncStampNow();
        const QString cloud = ensurePlaylistCloudId(s, playlist.id, now);
        const QString profileCloud = ensureProfileCloudId(s, playlist.profileId, now);
        if (cloud.isEmpty() || profileCloud.isEmpty())
            return std::nullopt;
        return ChangeMessage::make(QStringLiteral("playlist.upsert"), cloud,
                                   ChangeMessage::playlistUpsert(playlist, profileCloud));
    });
}

QFuture<void> SyncPushService::sendPlaylistVideoUpsert(qint64 playlistId, qint64 videoId, qint64 sortOrder)
{
    return sendBuilt([playlistId, videoId, sortOrder, hold = seedHold()](SqlSession &s) -> Change {
        bool videoExists = false;
        const QString video = videoCloudId(s, videoId, &videoExists);
        const auto playlistRow = firstRow(s, QStringLiteral("SELECT profile_id FROM playlists WHERE id=?"), {playlistId});
        if (!videoExists || !playlistRow
            || heldBack(s, hold, playlistRow->value(QStringLiteral("profile_id")).toLongLong()))
            return std::nullopt;
        const QString playlist = ensurePlaylistCloudId(s, playlistId, syncStampNow());
        if (video.isEmpty())
            return std::nullopt;
        return ChangeMessage::membershipUpsert(playlist, video, sortOrder);
    });
}

QFuture<void> SyncPushService::sendPlaylistVideoDelete(qint64 playlistId, qint64 videoId)
{
    return sendBuilt([playlistId, videoId](SqlSession &s) -> Change {
        const QString video = videoCloudId(s, videoId);
        const auto row = firstRow(s, QStringLiteral("SELECT cloud_playlist_id FROM playlists WHERE id=?"), {playlistId});
        const QString playlist = row ? row->value(QStringLiteral("cloud_playlist_id")).toString() : QString();
        if (video.isEmpty() || playlist.isEmpty())
            return std::nullopt;
        return ChangeMessage::make(QStringLiteral("playlist_video.delete"), ChangeMessage::membershipKey(playlist, video),
                                   QJsonObject{{QStringLiteral("playlistId"), playlist},
                                               {QStringLiteral("videoId"), video}});
    });
}

void SyncPushService::pushNoteUpsert(const VideoNote &note) { sendNoteUpsert(note); }
void SyncPushService::pushNoteDelete(const QString &cloudNoteId) { sendNoteDelete(cloudNoteId); }
void SyncPushService::pushPracticeDay(const QDateTime &date, bool goalReached, qint64 profileId, qint64 totalSeconds)
{
    sendPracticeDay(profileId, date, totalSeconds, goalReached);
}

QFuture<void> SyncPushService::sendNoteUpsert(const VideoNote &note)
{
    return sendBuilt([note](SqlSession &s) -> Change {
        const QString now = syncStampNow();
        const QString cloud =
            ensureCloudId(s, QStringLiteral("video_notes"), QStringLiteral("cloud_note_id"), note.id, now);
        const QString video = videoCloudId(s, note.videoId);
        if (cloud.isEmpty() || video.isEmpty())
            return std::nullopt;
        s.execute(QStringLiteral("UPDATE video_notes SET updated_at_iso=? WHERE id=?"), {now, note.id});
        return ChangeMessage::make(QStringLiteral("note.upsert"), cloud,
                                   QJsonObject{{QStringLiteral("videoId"), video},
                                               {QStringLiteral("positionMs"), double(note.positionMs)},
                                               {QStringLiteral("body"), note.body}},
                                   now);
    });
}

QFuture<void> SyncPushService::sendNoteDelete(const QString &cloudNoteId)
{
    if (!enabled())
        return QtFuture::makeReadyFuture();
    return m_engine.pushChange(ChangeMessage::make(QStringLiteral("note.delete"), cloudNoteId, std::nullopt))
        .then([](bool) {});
}

QFuture<void> SyncPushService::sendPracticeDay(qint64 profileId, const QDateTime &day, qint64 totalSeconds,
                                               bool goalReached)
{
    return sendBuilt([profileId, day, totalSeconds, goalReached, hold = seedHold()](SqlSession &s) -> Change {
        if (!firstRow(s, QStringLiteral("SELECT id FROM profiles WHERE id=?"), {profileId}) || heldBack(s, hold, profileId))
            return std::nullopt;
        const QString profile = ensureProfileCloudId(s, profileId, syncStampNow());
        const QString date = ChangeMessage::practiceDate(day);
        return ChangeMessage::make(QStringLiteral("practice_day.upsert"), profile + QLatin1Char(':') + date,
                                   QJsonObject{{QStringLiteral("profileId"), profile},
                                               {QStringLiteral("date"), date},
                                               {QStringLiteral("totalSeconds"), double(totalSeconds)},
                                               {QStringLiteral("goalReached"), goalReached}});
    });
}

// ---- bulk pushes

QFuture<void> SyncPushService::pushPendingMetadata() { return pendingMetadata().future; }

Task SyncPushService::pendingMetadata()
{
    if (!enabled())
        co_return;
    QPointer<SyncEngine> engine(&m_engine);
    for (;;) {
        bool full = false;
        auto batchSent = metadataBatch(&full);
        const bool sent = co_await batchSent;
        if (!engine || !sent || !full)
            co_return;
    }
}

Async<bool> SyncPushService::metadataBatch(bool *full)
{
    QPointer<SyncEngine> engine(&m_engine);
    struct Batch
    {
        QList<Video> videos;
        QHash<qint64, QString> cloudIds;
        QJsonArray told; // every message of the batch, for the look after its ids are stored
        std::optional<QString> membershipError;
    };
    auto batchRead = m_db.run([](SqlSession &s) {
        Batch batch;
        for (const QVariantMap &row : s.select(kVideoColumns + QStringLiteral(
                 "WHERE kind IN ('local', 'youtube_embed') AND cloud_video_id IS NULL ORDER BY id LIMIT 25")))
            batch.videos.append(videoFrom(row));
        if (batch.videos.isEmpty())
            return batch;
        for (const Video &v : batch.videos)
            batch.cloudIds.insert(v.id, newCloudId());
        try {
            batch.told = metadataMessages(s, batch.videos, batch.cloudIds, syncStampNow());
        } catch (const SqlFailure &failure) {
            batch.membershipError = failure.error.message;
        }
        return batch;
    });
    const DbResult<Batch> read = co_await batchRead;
    if (!engine)
        co_return false;
    if (!read.ok()) {
        palvoLog(kSyncPushServiceLogTag, QStringLiteral("pending metadata select failed: ") + read.error().message);
        co_return false;
    }
    const Batch &batch = read.value();
    if (batch.videos.isEmpty())
        co_return false;
    *full = batch.videos.size() == kMetadataBatch;
    if (batch.membershipError) {
        palvoLog(kSyncPushServiceLogTag, QStringLiteral("membership build failed: ") + *batch.membershipError);
        co_return false;
    }
    QJsonArray changes;
    for (const QJsonValue &change : batch.told)
        if (!saysNothingNew(change.toObject()))
            changes.append(change);
    auto accepting = m_engine.pushChanges(changes);
    const bool accepted = co_await accepting;
    if (!engine || !accepted)
        co_return false; // nothing stored: the next attempt makes new ids
    auto idsStored = m_db.transaction([cloudIds = batch.cloudIds, videos = batch.videos](SqlSession &s) {
        for (auto it = cloudIds.cbegin(); it != cloudIds.cend(); ++it)
            s.execute(QStringLiteral("UPDATE videos SET cloud_video_id=? WHERE id=? AND cloud_video_id IS NULL"),
                      {it.value(), it.key()});
        for (const Video &v : videos)
            if (v.kind == QLatin1String("youtube_embed"))
                s.execute(QStringLiteral("UPDATE videos SET sync_state='synced' WHERE id=?"), {v.id});
    });
    const DbStatus stored = co_await idsStored;
    if (!engine)
        co_return false;
    if (!stored.ok()) {
        palvoLog(kSyncPushServiceLogTag, QStringLiteral("cloud id write failed: ") + stored.error().message);
        co_return false;
    }
    m_db.notifySyncTablesChanged();
    palvoLog(kSyncPushServiceLogTag, QStringLiteral("metadata pushed (%1)").arg(changes.size()));
    auto caughtUp = sendEditsMadeMeanwhile(batch.videos, batch.cloudIds, batch.told);
    co_await caughtUp;
    co_return true;
}

// An edit made while the batch was on its way found no cloud id, so it was not
// sent, and the batch carries what was read before it. Read again once the ids
// are stored: an edit from before that read is here; one from after finds the id.
Task SyncPushService::sendEditsMadeMeanwhile(QList<Video> videos, QHash<qint64, QString> cloudIds, QJsonArray told)
{
    QPointer<SyncEngine> engine(&m_engine);
    auto reread = m_db.run([videos, cloudIds, told](SqlSession &s) {
        QStringList ids;
        for (const Video &v : videos)
            ids.append(QString::number(v.id));
        QList<Video> ours; // still under the batch's id: another push may have stored its own
        QSet<QString> oursIds;
        for (const QVariantMap &row : s.select(kVideoColumns + QStringLiteral("WHERE id IN (")
                                               + ids.join(QLatin1Char(',')) + QLatin1Char(')'))) {
            const Video v = videoFrom(row);
            if (v.cloudVideoId && *v.cloudVideoId == cloudIds.value(v.id)) {
                ours.append(v);
                oursIds.insert(*v.cloudVideoId);
            }
        }
        QHash<QString, QJsonValue> before;
        for (const QJsonValue &c : told)
            before.insert(messageKey(c.toObject()), c.toObject().value(QLatin1String("payload")));
        QJsonArray changed;
        QSet<QString> current;
        for (const QJsonValue &c : metadataMessages(s, ours, cloudIds, syncStampNow())) {
            const QJsonObject change = c.toObject();
            current.insert(messageKey(change));
            const auto was = before.constFind(messageKey(change));
            if (was == before.cend() ? !saysNothingNew(change) : *was != change.value(QLatin1String("payload")))
                changed.append(change);
        }
        // A membership removed meanwhile left a deletion without the video's
        // cloud id, which cannot be sent; the batch told the service of it.
        for (const QJsonValue &c : told) {
            const QJsonObject change = c.toObject();
            if (change.value(QLatin1String("type")).toString() != QLatin1String("playlist_video.upsert")
                || current.contains(messageKey(change))
                || !oursIds.contains(change.value(QLatin1String("payload")).toObject().value(QLatin1String("videoId")).toString()))
                continue;
            if (const std::optional<QJsonObject> gone =
                    ChangeMessage::deletionChange(QStringLiteral("membership"), change.value(QLatin1String("id")).toString()))
                changed.append(*gone);
        }
        return changed;
    });
    const DbResult<QJsonArray> changed = co_await reread;
    if (!engine)
        co_return;
    if (!changed.ok()) {
        palvoLog(kSyncPushServiceLogTag, QStringLiteral("metadata re-read failed: ") + changed.error().message);
        co_return;
    }
    if (changed.value().isEmpty())
        co_return;
    auto sending = m_engine.pushChanges(changed.value());
    const bool sent = co_await sending;
    if (engine)
        palvoLog(kSyncPushServiceLogTag, QStringLiteral("edits made during the metadata push %1 (%2)")
                                             .arg(sent ? QStringLiteral("sent") : QStringLiteral("not sent"))
                                             .arg(changed.value().size()));
}

QFuture<void> SyncPushService::pushOutbox() { return outbox().future; }

Task SyncPushService::outbox()
{
    if (!enabled())
        co_return;
    QPointer<SyncEngine> engine(&m_engine);
    for (;;) {
        auto queueRead = m_db.customSelect(
            QStringLiteral("SELECT id, change FROM sync_outbox ORDER BY id LIMIT %1").arg(kInitialSlice));
        const DbResult<QList<QVariantMap>> rows = co_await queueRead;
        if (!engine)
            co_return;
        if (!rows.ok()) {
            palvoLog(kSyncPushServiceLogTag, QStringLiteral("outbox read failed: ") + rows.error().message);
            co_return;
        }
        if (rows.value().isEmpty())
            co_return;
        QJsonArray changes;
        for (const QVariantMap &row : rows.value())
            changes.append(QJsonDocument::fromJson(row.value(QStringLiteral("change")).toString().toUtf8()).object());
        auto sending = m_engine.sendChanges(changes);
        const int status = co_await sending;
        if (!engine || worthRetrying(status))
            co_return;
        if (status < 200 || status > 299)
            palvoLog(kSyncPushServiceLogTag, QStringLiteral("outbox refused (%1); %2 changes dropped").arg(status).arg(changes.size()));
        // Ids only grow: every row up to the last one read was in this list.
        auto cleared = m_db.customStatement(QStringLiteral("DELETE FROM sync_outbox WHERE id <= ?"),
                                            {rows.value().last().value(QStringLiteral("id"))});
        const DbStatus done = co_await cleared;
        if (!engine || !done.ok() || rows.value().size() < kInitialSlice)
            co_return;
    }
}

QFuture<void> SyncPushService::pushInitialStateIfNeeded() { return initialPush().future; }

Task SyncPushService::initialPush()
{
    if (!enabled())
        co_return;
    QPointer<SyncEngine> engine(&m_engine);
    const QString flagKey = initialPushedKey();
    auto flagRead = m_db.getSetting(flagKey);
    const DbResult<std::optional<QString>> flag = co_await flagRead;
    if (!engine)
        co_return;
    if (flag.ok() && flag.value() == QLatin1String("true"))
        co_return;

    const QString now = syncStampNow();
    struct Built
    {
        QJsonArray list;
        bool heldBack = false;
    };
    auto listBuilt = m_db.run([now, hold = seedHold()](SqlSession &s) {
        Built built;
        QJsonArray &list = built.list;
        QHash<qint64, QString> profiles, videos, playlists;
        qint64 firstProfile = 0;
        const QList<qint64> heldBack = profilesHeldBack(s, hold);
        built.heldBack = !heldBack.isEmpty();
        for (const QVariantMap &row : s.select(QStringLiteral(
                 "SELECT id, name, emoji, color, sort_order FROM profiles ORDER BY id"))) {
            if (heldBack.contains(row.value(QStringLiteral("id")).toLongLong()))
                continue;
            Profile p;
            p.id = row.value(QStringLiteral("id")).toLongLong();
            p.name = row.value(QStringLiteral("name")).toString();
            p.emoji = row.value(QStringLiteral("emoji")).toString();
            p.color = row.value(QStringLiteral("color")).toLongLong();
            p.sortOrder = row.value(QStringLiteral("sort_order")).toLongLong();
            const QString cloud = ensureProfileCloudId(s, p.id, now);
            if (profiles.isEmpty())
                firstProfile = p.id;
            profiles.insert(p.id, cloud);
            list.append(ChangeMessage::make(QStringLiteral("profile.upsert"), cloud, ChangeMessage::profileUpsert(p), now));
        }
        for (const QVariantMap &row :
             s.select(kVideoColumns + QStringLiteral("WHERE kind IN ('local', 'youtube_embed') ORDER BY id"))) {
            const Video v = videoFrom(row);
            const QString cloud = v.cloudVideoId && !v.cloudVideoId->isEmpty()
                                      ? *v.cloudVideoId
                                      : ensureCloudId(s, QStringLiteral("videos"), QStringLiteral("cloud_video_id"),
                                                      v.id, std::nullopt);
            videos.insert(v.id, cloud);
            list.append(ChangeMessage::make(QStringLiteral("video.meta_upsert"), cloud, ChangeMessage::videoMeta(v), now));
            if (v.isFavorite)
                list.append(ChangeMessage::make(QStringLiteral("video.favorite"), cloud,
                                                QJsonObject{{QStringLiteral("isFavorite"), true}},
                                                v.favoriteUpdatedAt.value_or(now)));
        }
        for (const QVariantMap &row : s.select(QStringLiteral(
                 "SELECT id, profile_id, name, color, sort_order, is_uncategorized, loop_checked FROM playlists ORDER BY id"))) {
            Playlist p;
            p.id = row.value(QStringLiteral("id")).toLongLong();
            p.profileId = row.value(QStringLiteral("profile_id")).toLongLong();
            p.name = row.value(QStringLiteral("name")).toString();
            p.color = row.value(QStringLiteral("color")).toLongLong();
            p.sortOrder = row.value(QStringLiteral("sort_order")).toLongLong();
            p.isUncategorized = row.value(QStringLiteral("is_uncategorized")).toLongLong() != 0;
            p.loopChecked = row.value(QStringLiteral("loop_checked")).toLongLong() != 0;
            if (heldBack.contains(p.profileId))
                continue;
            const QString cloud = ensurePlaylistCloudId(s, p.id, now);
            if (!profiles.contains(p.profileId))
                continue;
            playlists.insert(p.id, cloud);
            list.append(ChangeMessage::make(QStringLiteral("playlist.upsert"), cloud,
                                            ChangeMessage::playlistUpsert(p, profiles.value(p.profileId)), now));
        }
        for (const QVariantMap &row : s.select(QStringLiteral(
                 "SELECT playlist_id, video_id, sort_order FROM playlist_videos ORDER BY playlist_id, sort_order, video_id"))) {
            const qint64 playlist = row.value(QStringLiteral("playlist_id")).toLongLong();
            const qint64 video = row.value(QStringLiteral("video_id")).toLongLong();
            if (playlists.contains(playlist) && videos.contains(video))
                list.append(ChangeMessage::membershipUpsert(playlists.value(playlist), videos.value(video),
                                                            row.value(QStringLiteral("sort_order")).toLongLong(), now));
        }
        // What a device had before its sign-in: points, mirror, metronome.
        for (const QVariantMap &row : s.select(kStateColumns + QStringLiteral("ORDER BY video_id"))) {
            const qint64 video = row.value(QStringLiteral("video_id")).toLongLong();
            const QString stamp = row.value(QStringLiteral("updated_at_iso")).toString();
            if (videos.contains(video))
                list.append(stateChange(row, videos.value(video), stamp.isEmpty() ? now : stamp));
        }
        for (const QVariantMap &row : s.select(QStringLiteral(
                 "SELECT id, video_id, position_ms, body, cloud_note_id, updated_at_iso FROM video_notes ORDER BY id"))) {
            const qint64 video = row.value(QStringLiteral("video_id")).toLongLong();
            if (!videos.contains(video))
                continue;
            const QVariant stamp = row.value(QStringLiteral("updated_at_iso"));
            const QString cloud = ensureCloudId(s, QStringLiteral("video_notes"), QStringLiteral("cloud_note_id"),
                                                row.value(QStringLiteral("id")).toLongLong(), now);
            list.append(ChangeMessage::make(QStringLiteral("note.upsert"), cloud,
                                            QJsonObject{{QStringLiteral("videoId"), videos.value(video)},
                                                        {QStringLiteral("positionMs"),
                                                         double(row.value(QStringLiteral("position_ms")).toLongLong())},
                                                        {QStringLiteral("body"), row.value(QStringLiteral("body")).toString()}},
                                            stamp.isNull() ? now : stamp.toString()));
        }
        for (const QVariantMap &row : s.select(QStringLiteral(
                 "SELECT profile_id, key, value, updated_at_iso FROM profile_settings ORDER BY profile_id, key"))) {
            const qint64 profile = row.value(QStringLiteral("profile_id")).toLongLong();
            const QString key = row.value(QStringLiteral("key")).toString();
            if (!profiles.contains(profile) || isDeviceLocalSettingKey(key))
                continue;
            const QString cloud = profiles.value(profile);
            const QVariant stamp = row.value(QStringLiteral("updated_at_iso"));
            list.append(ChangeMessage::make(QStringLiteral("settings.upsert"), cloud + QLatin1Char(':') + key,
                                            QJsonObject{{QStringLiteral("profileId"), cloud},
                                                        {QStringLiteral("key"), key},
                                                        {QStringLiteral("value"), row.value(QStringLiteral("value")).toString()}},
                                            stamp.isNull() || stamp.toString().isEmpty() ? now : stamp.toString()));
        }
        if (!profiles.isEmpty()) {
            const QString cloud = profiles.value(firstProfile);
            for (const QVariantMap &row :
                 s.select(QStringLiteral("SELECT date, total_seconds, goal_reached FROM practice_days ORDER BY date"))) {
                const QString date =
                    ChangeMessage::practiceDate(QDateTime::fromSecsSinceEpoch(row.value(QStringLiteral("date")).toLongLong()));
                list.append(ChangeMessage::make(
                    QStringLiteral("practice_day.upsert"), cloud + QLatin1Char(':') + date,
                    QJsonObject{{QStringLiteral("profileId"), cloud},
                                {QStringLiteral("date"), date},
                                {QStringLiteral("totalSeconds"), double(row.value(QStringLiteral("total_seconds")).toLongLong())},
                                {QStringLiteral("goalReached"), row.value(QStringLiteral("goal_reached")).toLongLong() != 0}},
                    now));
            }
        }
        return built;
    });
    const DbResult<Built> built = co_await listBuilt;
    if (!engine)
        co_return;
    if (!built.ok()) {
        palvoLog(kSyncPushServiceLogTag, QStringLiteral("initial push build failed: ") + built.error().message);
        co_return;
    }
    const QJsonArray &list = built.value().list;
    for (qsizetype from = 0; from < list.size(); from += kInitialSlice) {
        QJsonArray slice;
        for (qsizetype i = from; i < std::min<qsizetype>(from + kInitialSlice, list.size()); ++i)
            slice.append(list.at(i));
        auto sliceSent = m_engine.pushChanges(slice);
        const bool sent = co_await sliceSent;
        if (!engine)
            co_return;
        if (!sent) {
            palvoLog(kSyncPushServiceLogTag, QStringLiteral("initial push incomplete; will retry next tick"));
            co_return;
        }
    }
    // A profile held back goes with the next tick's push, once the pull has
    // shown whether the family has its own.
    if (built.value().heldBack) {
        palvoLog(kSyncPushServiceLogTag, QStringLiteral("initial push sent (%1 changes); the new profile waits for the first pull")
                                             .arg(list.size()));
        co_return;
    }
    auto flagStored = m_db.setSetting(flagKey, QStringLiteral("true"));
    co_await flagStored;
    if (!engine)
        co_return;
    m_db.notifySyncTablesChanged();
    palvoLog(kSyncPushServiceLogTag, QStringLiteral("initial full push done (%1 changes)").arg(list.size()));
}
