/*
 * Carries the player's reads and writes to the account database and hands the answers to
 * callbacks. Each method builds a query or a partial row, and deliver() or written() turns the
 * resulting future into a call of done on the store's thread. Writes to video_states go through
 * upsertStamped(), which moves the stamp when shared columns changed; writes to videos are plain
 * updates by id.
 */
#include "app_database_player_store.h"

#include "core/db/app_database.h"
#include "core/time/stamp.h"

namespace {

// The row's stamp moves only with what the family shares, not with this
// device's speed or position: a pull must still take another device's newer
// edit, and a local edit must not lose to an older one of the service.
QFuture<DbResult<qint64>> upsertStamped(AppDatabase &db, const VideoStatesCompanion &row)
{
    // The table and row are captured by value because the work can run after the caller's row is
    // gone. Both reads and the write use one session.
    return db.run([table = db.videoStates(), row](SqlSession &s) {
        const QString shared = QStringLiteral(
            "SELECT mirrored, rotation, ab_start_ms, ab_end_ms, metronome_enabled, metronome_bpm, metronome_offset_ms "
            "FROM video_states WHERE video_id = ?");
        const qint64 videoId = row.videoId.value();
        const QList<QVariantMap> before = s.select(shared, {videoId});
        const qint64 id = s.insertOnConflictUpdate(table, row);
        // A speed that goes from 1.0 to 0.75 leaves the selected columns equal, so the stamp
        // stays; a flipped mirrored flag moves it. A first insert also counts as a change, since
        // the earlier list was empty.
        if (s.select(shared, {videoId}) != before)
            s.execute(QStringLiteral("UPDATE video_states SET updated_at_iso = ? WHERE video_id = ?"),
                      {syncStampNow(), videoId});
        return id;
    });
}

template<typename In, typename Out, typename Map>
void deliver(QFuture<DbResult<In>> future, QObject *context, PlayerStoreDone<Out> done, Map map)
{
    // The continuation runs on the context's thread and is dropped if the context is destroyed
    // first, so done is then not called. With an empty done the result is ignored, errors
    // included.
    future.then(context, [done = std::move(done), map = std::move(map)](const DbResult<In> &r) {
        if (!done)
            return;
        if (!r.ok())
            return done(DbResult<Out>(failure(r.error())));
        done(DbResult<Out>(map(r.value())));
    });
}

// The value as the database answered it.
template<typename T>
void deliver(QFuture<DbResult<T>> future, QObject *context, PlayerStoreDone<T> done)
{
    deliver(std::move(future), context, std::move(done), [](const T &value) { return value; });
}

template<typename In>
void written(QFuture<DbResult<In>> future, QObject *context, PlayerStoreWritten done)
{
    // The caller of a write learns only success or failure; the value the database returned is
    // dropped.
    deliver(std::move(future), context, std::move(done), [](const In &) { return std::monostate{}; });
}

} // namespace

AppDatabasePlayerStore::AppDatabasePlayerStore(AppDatabase &db, QObject *parent) : QObject(parent), m_db(db) {}

void AppDatabasePlayerStore::getSetting(const QString &key, PlayerStoreDone<std::optional<QString>> done)
{
    deliver(m_db.getSetting(key), this, std::move(done));
}

void AppDatabasePlayerStore::setSetting(const QString &key, const QString &value, PlayerStoreWritten done)
{
    written(m_db.setSetting(key, value), this, std::move(done));
}

void AppDatabasePlayerStore::video(qint64 id, PlayerStoreDone<std::optional<Video>> done)
{
    deliver(m_db.getSingle(Select(m_db.videos()).where(m_db.videos().id.eq(id))), this, std::move(done));
}

void AppDatabasePlayerStore::playlistVideos(qint64 playlistId, PlayerStoreDone<QList<Video>> done)
{
    const PlaylistVideosTable &pv = m_db.playlistVideos();
    const VideosTable &videos = m_db.videos();
    // Equal sort orders fall back to the video id, so the queue comes out in the same order each
    // time.
    const JoinedSelect query = JoinedSelect(pv)
                                   .join(videos, videos.id.eq(pv.videoId))
                                   .where(pv.playlistId.eq(playlistId))
                                   .orderBy({pv.sortOrder.asc(), videos.id.asc()});
    // Decoded on the worker: a queue of thousands reaches the UI thread finished.
    deliver(m_db.run([query, videos](SqlSession &s) { return s.getOf(query, videos); }), this, std::move(done));
}

void AppDatabasePlayerStore::videoState(qint64 videoId, PlayerStoreDone<std::optional<VideoState>> done)
{
    deliver(m_db.getSingle(Select(m_db.videoStates()).where(m_db.videoStates().videoId.eq(videoId))), this,
            std::move(done));
}

void AppDatabasePlayerStore::upsertVideoState(const VideoStateWrite &row, PlayerStoreWritten done)
{
    VideoStatesCompanion c;
    c.videoId = row.videoId;
    c.lastSpeed = row.lastSpeed;
    c.lastPositionMs = row.lastPositionMs;
    // Without shared, these four stay unset, so saving speed and position on an existing row
    // leaves its stamp alone.
    if (row.shared) {
        c.mirrored = row.mirrored;
        c.rotation = qint64(row.rotation);
        // A missing A or B is still assigned, as a slot holding nullopt, which differs from a slot
        // left unset above.
        c.abStartMs = row.abStartMs ? Slot<qint64>(*row.abStartMs) : Slot<qint64>(std::nullopt);
        c.abEndMs = row.abEndMs ? Slot<qint64>(*row.abEndMs) : Slot<qint64>(std::nullopt);
    }
    written(upsertStamped(m_db, c), this, std::move(done));
}

void AppDatabasePlayerStore::upsertMetronome(const MetronomeWrite &row, PlayerStoreWritten done)
{
    VideoStatesCompanion c;
    c.videoId = row.videoId;
    // These three are among the columns upsertStamped() compares, so saving the same values again
    // leaves the stamp as it was.
    c.metronomeEnabled = row.enabled;
    c.metronomeBpm = qint64(row.bpm);
    c.metronomeOffsetMs = qint64(row.offsetMs);
    written(upsertStamped(m_db, c), this, std::move(done));
}

void AppDatabasePlayerStore::setFavorite(qint64 videoId, bool favorite, const QDateTime &updatedAt, PlayerStoreWritten done)
{
    VideosCompanion c;
    c.isFavorite = favorite;
    c.updatedAt = updatedAt;
    written(m_db.update(m_db.videos(), c, m_db.videos().id.eq(videoId)), this, std::move(done));
}

void AppDatabasePlayerStore::setDurationMs(qint64 videoId, qint64 durationMs, PlayerStoreWritten done)
{
    VideosCompanion c;
    // Unlike setFavorite(), this passes no updatedAt, so filling in a duration does not count as
    // an edit of the video.
    c.durationMs = durationMs;
    written(m_db.update(m_db.videos(), c, m_db.videos().id.eq(videoId)), this, std::move(done));
}
