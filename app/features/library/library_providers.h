#pragma once

// What the library's pages watch: every list is a watched query that follows
// changes made anywhere (the repository, sync, the player). UI thread.

#include "core/db/app_database.h"
#include "core/scope/keyed_cache.h"
#include "core/scope/scope.h"
#include "features/profiles/profile_providers.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

class LibraryStreamBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool hasValue() const { return m_hasValue; }
    // Why the last run of the query failed; cleared by the next value.
    const std::optional<QString> &error() const { return m_error; }
Q_SIGNALS:
    void changed(); // a new value or a failure: read value() or error()

protected:
    void fail(const QString &message)
    {
        m_error = message;
        Q_EMIT changed();
    }
    // Forwards the watch's failures; its values go to `onValue`.
    template<typename W, typename F>
    void follow(W *watch, F onValue)
    {
        connect(watch, &QueryWatchBase::changed, this, onValue);
        connect(watch, &QueryWatchBase::failed, this, [this](const DbError &e) { fail(e.message); });
    }

    bool m_hasValue = false;
    std::optional<QString> m_error;
};

// The latest value of one stream; emits only when it differs from the last.
template<typename T>
class LibraryStream : public LibraryStreamBase
{
public:
    using LibraryStreamBase::LibraryStreamBase;
    const T &value() const { return m_value; }

protected:
    void publish(T value)
    {
        if (m_hasValue && !m_error && value == m_value)
            return;
        replace(std::move(value));
    }
    // For a value the watch already found different from its last.
    void replace(T value)
    {
        m_value = std::move(value);
        m_hasValue = true;
        m_error.reset();
        Q_EMIT changed();
    }

private:
    T m_value{};
};

// A list of videos as its watched query hands it over: the ids in order, and
// the records the UI thread does not hold yet or holds in an older form. A
// change to one video of a long list hands one record, not the list. `run`
// numbers the hand-overs, so two in a row never look alike to the database.
struct VideoListChanges
{
    quint64 run = 0;
    QList<qint64> order;
    QHash<qint64, Video> changed;
    qsizetype size() const { return changed.size(); }
    bool operator==(const VideoListChanges &) const = default;
};
// The list `changes` describe, the unchanged records taken from `held`.
QList<Video> applyVideoListChanges(const QList<Video> &held, const VideoListChanges &changes);

// The active profile's playlists (every profile's while none is active):
// uncategorized first, then sort order, then id.
class PlaylistsStream : public LibraryStream<QList<Playlist>>
{
public:
    PlaylistsStream(AppDatabase &db, ActiveProfileState &active);
    static Select<PlaylistsTable> query(const AppDatabase &db, std::optional<qint64> profileId);

private:
    void subscribe();
    AppDatabase &m_db;
    ActiveProfileState &m_active;
    std::unique_ptr<QueryWatch<QList<Playlist>>> m_watch;
};

// Favourite videos with a membership in one of the active profile's playlists,
// each once, newest update first; empty while no profile is active.
class FavoritesStream : public LibraryStream<QList<Video>>
{
public:
    FavoritesStream(AppDatabase &db, ActiveProfileState &active);
    static JoinedSelect query(const AppDatabase &db, qint64 profileId);

private:
    void subscribe();
    AppDatabase &m_db;
    ActiveProfileState &m_active;
    std::unique_ptr<QueryWatch<VideoListChanges>> m_watch;
};

// Where the active profile may resume: the last video, and its playlist if any.
struct ResumeOffer
{
    std::optional<qint64> playlistId;
    qint64 videoId = 0;
    bool operator==(const ResumeOffer &) const = default;
};
QString lastPlayedVideoKey(qint64 profileId);
QString lastPlayedPlaylistKey(qint64 profileId);
// The offer the settings give for a profile; none when resuming is off or no video is stored.
std::optional<ResumeOffer> resumeOfferFrom(const QHash<QString, QString> &settings, std::optional<qint64> profileId);

class LastPlayedStream : public LibraryStream<std::optional<ResumeOffer>>
{
public:
    LastPlayedStream(AppDatabase &db, ActiveProfileState &active);

private:
    void recompute();
    ActiveProfileState &m_active;
    std::unique_ptr<QueryWatch<QList<AppSetting>>> m_watch;
};

// Video id → quarter turns (1..3); videos turned a multiple of four times are absent.
class VideoRotationsStream : public LibraryStream<QHash<qint64, int>>
{
public:
    explicit VideoRotationsStream(AppDatabase &db);

private:
    std::unique_ptr<QueryWatch<QHash<qint64, int>>> m_watch;
};

// The videos of one playlist by membership order, then video id.
class VideosInPlaylistStream : public LibraryStream<QList<Video>>
{
public:
    VideosInPlaylistStream(AppDatabase &db, qint64 playlistId, bool firstOnly = false);
    static JoinedSelect query(const AppDatabase &db, qint64 playlistId, bool firstOnly = false);

private:
    std::unique_ptr<QueryWatch<VideoListChanges>> m_watch;
};

class PlaylistVideoCountStream : public LibraryStream<int>
{
public:
    PlaylistVideoCountStream(AppDatabase &db, qint64 playlistId);

private:
    std::unique_ptr<QueryWatch<QList<QVariantMap>>> m_watch;
};

class PlaylistByIdStream : public LibraryStream<std::optional<Playlist>>
{
public:
    PlaylistByIdStream(AppDatabase &db, qint64 playlistId);

private:
    std::unique_ptr<QueryWatch<QList<Playlist>>> m_watch;
};

// The keyed streams, made on first use and kept for the scope's life.
class PlaylistStreams
{
public:
    explicit PlaylistStreams(AppDatabase &db) : m_db(db) {}
    VideosInPlaylistStream &videosInPlaylist(qint64 playlistId);
    VideosInPlaylistStream &firstVideo(qint64 playlistId); // at most one entry
    PlaylistVideoCountStream &videoCount(qint64 playlistId);
    PlaylistByIdStream &playlistById(qint64 playlistId);

private:
    AppDatabase &m_db;
    KeyedCache<qint64, VideosInPlaylistStream> m_videos, m_first;
    KeyedCache<qint64, PlaylistVideoCountStream> m_counts;
    KeyedCache<qint64, PlaylistByIdStream> m_playlists;
};

// Files a web import downloaded that wait for a target playlist.
class PendingSharedFiles : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    const QStringList &value() const { return m_paths; }
    void set(const QStringList &paths)
    {
        if (paths == m_paths)
            return;
        m_paths = paths;
        Q_EMIT changed(m_paths);
    }
Q_SIGNALS:
    void changed(const QStringList &paths);

private:
    QStringList m_paths;
};

inline const Provider<PlaylistsStream> playlistsStreamProvider{[](Scope &s) {
    return std::make_unique<PlaylistsStream>(s.get(appDatabaseProvider), s.get(activeProfileProvider));
}};
inline const Provider<FavoritesStream> favoritesStreamProvider{[](Scope &s) {
    return std::make_unique<FavoritesStream>(s.get(appDatabaseProvider), s.get(activeProfileProvider));
}};
inline const Provider<LastPlayedStream> lastPlayedProvider{[](Scope &s) {
    return std::make_unique<LastPlayedStream>(s.get(appDatabaseProvider), s.get(activeProfileProvider));
}};
inline const Provider<VideoRotationsStream> videoRotationsProvider{
    [](Scope &s) { return std::make_unique<VideoRotationsStream>(s.get(appDatabaseProvider)); }};
inline const Provider<PlaylistStreams> playlistStreamsProvider{
    [](Scope &s) { return std::make_unique<PlaylistStreams>(s.get(appDatabaseProvider)); }};
inline const Provider<PendingSharedFiles> pendingSharedFilesProvider{
    [](Scope &) { return std::make_unique<PendingSharedFiles>(); }};
