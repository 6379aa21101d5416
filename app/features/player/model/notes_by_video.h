#pragma once

#include "core/db/app_database.h"
#include "core/scope/keyed_cache.h"
#include "core/scope/scope.h"

#include <QObject>

#include <map>
#include <memory>
#include <optional>

// One video's time notes, ordered by position (then by id, so equal times keep
// the order they were made in), anew after every change of the notes table.
// UI thread.
class VideoNotesStream : public QObject
{
    Q_OBJECT
public:
    VideoNotesStream(AppDatabase &db, qint64 videoId);
    static Select<VideoNotesTable> query(const AppDatabase &db, qint64 videoId);

    qint64 videoId() const { return m_videoId; }
    // None until the first result arrives, and while the latest read failed.
    const std::optional<QList<VideoNote>> &notes() const { return m_notes; }
    const std::optional<DbError> &error() const { return m_error; }

Q_SIGNALS:
    void changed(); // notes() or error() is new

private:
    qint64 m_videoId;
    std::unique_ptr<QueryWatch<QList<VideoNote>>> m_watch;
    std::optional<QList<VideoNote>> m_notes;
    std::optional<DbError> m_error;
};

// The notes streams by local video id, made on first use and kept for the
// scope's life.
class NotesByVideo
{
public:
    explicit NotesByVideo(AppDatabase &db) : m_db(db) {}
    VideoNotesStream &forVideo(qint64 videoId);

private:
    AppDatabase &m_db;
    KeyedCache<qint64, VideoNotesStream> m_streams;
};

inline const Provider<NotesByVideo> notesByVideoProvider{
    [](Scope &s) { return std::make_unique<NotesByVideo>(s.get(appDatabaseProvider)); }};

// A playback position cut to its whole second, in ms: what the notes read, so
// they change at most once a second.
constexpr qint64 wholeSecondMs(qint64 positionMs)
{
    return positionMs < 0 ? 0 : positionMs / 1000 * 1000;
}
