/*
 * Keeps one video's notes in step with a watched query: a result replaces the notes and clears the
 * error, a failure does the reverse, and both emit changed().
 */
#include "notes_by_video.h"

VideoNotesStream::VideoNotesStream(AppDatabase &db, qint64 videoId)
    : m_videoId(videoId), m_watch(db.watch(query(db, videoId)))
{
    connect(m_watch.get(), &QueryWatchBase::changed, this, [this] {
        m_notes = m_watch->value();
        m_error.reset();
        Q_EMIT changed();
    });
    connect(m_watch.get(), &QueryWatchBase::failed, this, [this](const DbError &error) {
        m_notes.reset();
        m_error = error;
        Q_EMIT changed();
    });
}

Select<VideoNotesTable> VideoNotesStream::query(const AppDatabase &db, qint64 videoId)
{
    const VideoNotesTable &n = db.videoNotes();
    Select<VideoNotesTable> select(n);
    select.where(n.videoId.eq(videoId)).orderBy({n.positionMs.asc(), n.id.asc()});
    return select;
}

VideoNotesStream &NotesByVideo::forVideo(qint64 videoId)
{
    // The first videoId is the cache key; the rest are the stream's constructor arguments.
    return m_streams.get(videoId, m_db, videoId);
}
