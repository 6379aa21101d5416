/*
 * Feeds the library's streams from watched database queries, passing each result to a handler that
 * publishes or replaces the stream's value. Lists of videos take a longer path: on the worker,
 * VideoListRunner compares a run with the one before and hands over the order plus new or altered
 * records; on the UI thread, applyVideoListChanges rebuilds the list from those and the list
 * already held. These hand-overs build on each other, so each must be applied to the list the
 * previous one left. Streams tied to the active profile subscribe again or recompute when it
 * changes.
 */
#include "library_providers.h"

#include "features/settings/model/settings_repository.h"

namespace {

// Runs on the worker; `once` keeps the first of a video listed twice.
QList<Video> videosOf(SqlSession &s, const JoinedSelect &query, const VideosTable &videos, bool once)
{
    const QList<Video> all = s.getOf(query, videos);
    return once ? withoutRepeats(all) : all;
}

// Worker side of a watched list of videos: what the UI thread holds, so each
// run hands over only what moved. Touched by the worker's runs only.
class VideoListRunner
{
public:
    VideoListRunner(JoinedSelect query, VideosTable videos, bool once)
        : m_query(std::move(query)), m_videos(std::move(videos)), m_once(once)
    {
    }

    // Compares the fresh rows with those of the last run. If 1, 2, 3 were held, then 2 was renamed
    // and 3 removed, the order is 1, 2 and only the record of 2 is sent. Removals and moves show
    // in the order alone.
    VideoListChanges operator()(SqlSession &s)
    {
        const QList<Video> now = videosOf(s, m_query, m_videos, m_once);
        VideoListChanges next{m_last.run + 1, {}, {}};
        next.order.reserve(now.size());
        QHash<qint64, Video> held;
        held.reserve(now.size());
        for (const Video &video : now) {
            next.order.append(video.id);
            const auto was = m_held.constFind(video.id);
            if (was == m_held.cend() || *was != video)
                next.changed.insert(video.id, video);
            held.insert(video.id, video);
        }
        // Replaces the map instead of adding to it. The UI side drops a video that is missing from
        // the order, so if it returns later it must count as new and be sent in full.
        m_held = std::move(held);
        // Nothing moved: the last hand-over again, which the database keeps to itself.
        if (next.changed.isEmpty() && next.order == m_last.order)
            return m_last;
        m_last = std::move(next);
        return m_last;
    }

private:
    JoinedSelect m_query;
    VideosTable m_videos;
    bool m_once;
    QHash<qint64, Video> m_held;
    VideoListChanges m_last;
};

std::unique_ptr<QueryWatch<VideoListChanges>> watchVideoList(AppDatabase &db, const JoinedSelect &query, bool once)
{
    // Shared ownership keeps one memory of the last run, however often the lambda around it is
    // copied.
    auto runner = std::make_shared<VideoListRunner>(query, db.videos(), once);
    return db.watch<VideoListChanges>(query, [runner](SqlSession &s) { return (*runner)(s); });
}

} // namespace

// Walks the new order and prefers a changed record over the held one. Held 1, 2, 3 with order 3,
// 1, 4 and a record for 4 gives 3, 1, 4. An id found in neither place is skipped. The map points
// into `held`, so that list must stay untouched until the result is built.
QList<Video> applyVideoListChanges(const QList<Video> &held, const VideoListChanges &changes)
{
    QHash<qint64, const Video *> kept;
    kept.reserve(held.size());
    for (const Video &video : held)
        kept.insert(video.id, &video);
    QList<Video> out;
    out.reserve(changes.order.size());
    for (const qint64 id : changes.order) {
        if (const auto changed = changes.changed.constFind(id); changed != changes.changed.cend())
            out.append(*changed);
        else if (const Video *video = kept.value(id))
            out.append(*video);
    }
    return out;
}

PlaylistsStream::PlaylistsStream(AppDatabase &db, ActiveProfileState &active) : m_db(db), m_active(active)
{
    connect(&m_active, &ActiveProfileState::changed, this, [this] { subscribe(); });
    subscribe();
}

Select<PlaylistsTable> PlaylistsStream::query(const AppDatabase &db, std::optional<qint64> profileId)
{
    const PlaylistsTable &t = db.playlists();
    Select<PlaylistsTable> query(t);
    if (profileId)
        query.where(t.profileId.eq(*profileId));
    // Descending puts true before false. The id settles equal sort orders, so rows do not swap
    // places between runs.
    query.orderBy({t.isUncategorized.desc(), t.sortOrder.asc(), t.id.asc()});
    return query;
}

void PlaylistsStream::subscribe()
{
    // Replacing the watch destroys the old one together with its connections, so no late result of
    // the former profile gets published. For the same reason the raw pointer captured below is
    // valid whenever the handler runs.
    m_watch = m_db.watch(query(m_db, m_active.value()));
    follow(m_watch.get(), [this, w = m_watch.get()] { publish(w->value()); });
}

FavoritesStream::FavoritesStream(AppDatabase &db, ActiveProfileState &active) : m_db(db), m_active(active)
{
    connect(&m_active, &ActiveProfileState::changed, this, [this] { subscribe(); });
    subscribe();
}

void FavoritesStream::subscribe()
{
    const std::optional<qint64> profile = m_active.value();
    // The watch goes before the empty list is published, so nothing from the former profile can
    // follow it.
    if (!profile) {
        m_watch.reset();
        publish({});
        return;
    }
    // A favourite in two of the profile's playlists joins to two rows; `true` keeps the first.
    m_watch = watchVideoList(m_db, query(m_db, *profile), true);
    // A new watch hands every record at first, so the old list lends it nothing.
    follow(m_watch.get(), [this, w = m_watch.get()] { publish(applyVideoListChanges(value(), w->value())); });
}

// Memberships name only a playlist, so the second join is needed to reach the profile.
JoinedSelect FavoritesStream::query(const AppDatabase &db, qint64 profileId)
{
    const VideosTable &v = db.videos();
    const PlaylistVideosTable &pv = db.playlistVideos();
    const PlaylistsTable &p = db.playlists();
    JoinedSelect query(v);
    query.join(pv, pv.videoId.eq(v.id))
        .join(p, p.id.eq(pv.playlistId))
        .where(v.isFavorite.eq(true) && p.profileId.eq(profileId))
        .orderBy({v.updatedAt.desc(), v.id.asc()});
    return query;
}

QString lastPlayedVideoKey(qint64 profileId)
{
    return QStringLiteral("last_played_video_id:") + QString::number(profileId);
}

QString lastPlayedPlaylistKey(qint64 profileId)
{
    return QStringLiteral("last_played_playlist_id:") + QString::number(profileId);
}

std::optional<ResumeOffer> resumeOfferFrom(const QHash<QString, QString> &settings, std::optional<qint64> profileId)
{
    const auto resume = settings.constFind(SettingKeys::resumeEnabled.name());
    if (!profileId || !SettingKeys::resumeEnabled.read(resume == settings.constEnd() ? std::nullopt : std::optional<QString>(*resume)))
        return std::nullopt;
    bool ok = false;
    // A missing key yields a default string, which toLongLong rejects, so an unset and a malformed
    // id both mean no offer.
    const qint64 video = settings.value(lastPlayedVideoKey(*profileId)).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    ResumeOffer offer{std::nullopt, video};
    // This parse overwrites `ok`; if it fails, the offer stands with the video alone.
    const qint64 playlist = settings.value(lastPlayedPlaylistKey(*profileId)).toLongLong(&ok);
    if (ok)
        offer.playlistId = playlist;
    return offer;
}

LastPlayedStream::LastPlayedStream(AppDatabase &db, ActiveProfileState &active) : m_active(active)
{
    m_watch = db.watch(Select(db.appSettings()));
    follow(m_watch.get(), [this] { recompute(); });
    connect(&m_active, &ActiveProfileState::changed, this, [this] { recompute(); });
    // Without a profile the answer does not depend on the settings, so it is given before they
    // load.
    if (!m_active.value())
        publish(std::nullopt);
}

void LastPlayedStream::recompute()
{
    if (!m_watch->hasValue() || !m_active.value()) {
        publish(std::nullopt);
        return;
    }
    QHash<QString, QString> settings;
    for (const AppSetting &row : m_watch->value())
        settings.insert(row.key, row.value);
    // A write to an unrelated setting can also lead here; publish stays silent when the offer
    // comes out the same.
    publish(resumeOfferFrom(settings, m_active.value()));
}

VideoRotationsStream::VideoRotationsStream(AppDatabase &db)
    // Worked out on the worker from the turned videos only: the player writes a
    // state row on every open and pause, which turns nothing and so hands nothing.
    : m_watch(db.watch<QHash<qint64, int>>(JoinedSelect(db.videoStates()), [](SqlSession &s) {
          QHash<qint64, int> turns;
          // The mask reduces turns to 0..3: 5 becomes 1, -1 becomes 3, and 4 becomes 0 and is left
          // out.
          s.connection().forEachRowInPlace(
              QStringLiteral("SELECT video_id, rotation & 3 FROM video_states WHERE rotation & 3 <> 0"), {},
              [&](const SqlRowView &row) { turns.insert(row.integer(0), int(row.integer(1))); });
          return turns;
      }))
{
    follow(m_watch.get(), [this] { replace(m_watch->value()); });
}

JoinedSelect VideosInPlaylistStream::query(const AppDatabase &db, qint64 playlistId, bool firstOnly)
{
    const VideosTable &v = db.videos();
    const PlaylistVideosTable &pv = db.playlistVideos();
    JoinedSelect query(v);
    query.join(pv, pv.videoId.eq(v.id)).where(pv.playlistId.eq(playlistId)).orderBy({pv.sortOrder.asc(), v.id.asc()});
    // The limit applies after the ordering, so the one row is the playlist's first video.
    if (firstOnly)
        query.limit(1);
    return query;
}

VideosInPlaylistStream::VideosInPlaylistStream(AppDatabase &db, qint64 playlistId, bool firstOnly)
    : m_watch(watchVideoList(db, query(db, playlistId, firstOnly), false))
{
    follow(m_watch.get(), [this] { replace(applyVideoListChanges(value(), m_watch->value())); });
}

PlaylistVideoCountStream::PlaylistVideoCountStream(AppDatabase &db, qint64 playlistId)
    : m_watch(db.watchCustom(QStringLiteral("SELECT COUNT(*) AS n FROM playlist_videos WHERE playlist_id = ?"),
                             {playlistId}, {QStringLiteral("playlist_videos")}))
{
    // Both lookups fall back to defaults, so a missing row counts as 0.
    follow(m_watch.get(), [this] { publish(m_watch->value().value(0).value(QStringLiteral("n")).toInt()); });
}

PlaylistByIdStream::PlaylistByIdStream(AppDatabase &db, qint64 playlistId)
    : m_watch(db.watch(Select(db.playlists()).where(db.playlists().id.eq(playlistId))))
{
    follow(m_watch.get(), [this] {
        // No row, as after the playlist is deleted, is published as an empty optional and not as a
        // failure.
        const QList<Playlist> &rows = m_watch->value();
        publish(rows.isEmpty() ? std::nullopt : std::optional<Playlist>(rows.first()));
    });
}

VideosInPlaylistStream &PlaylistStreams::videosInPlaylist(qint64 playlistId)
{
    return m_videos.get(playlistId, m_db, playlistId, false);
}

// Has a cache of its own: under the same playlist id, m_videos holds the stream of the full list.
VideosInPlaylistStream &PlaylistStreams::firstVideo(qint64 playlistId)
{
    return m_first.get(playlistId, m_db, playlistId, true);
}

PlaylistVideoCountStream &PlaylistStreams::videoCount(qint64 playlistId)
{
    return m_counts.get(playlistId, m_db, playlistId);
}

PlaylistByIdStream &PlaylistStreams::playlistById(qint64 playlistId)
{
    return m_playlists.get(playlistId, m_db, playlistId);
}
