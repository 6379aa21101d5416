#pragma once

#include "core/async/serial_worker.h"
#include "core/scope/keyed_cache.h"

#include "features/library/model/frame_grabber.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AppDatabase;

// One recorded take on its video's time line: it covers
// [videoStartMs, videoStartMs + durationMs).
struct RecordingChunk
{
    qint64 id = 0;
    qint64 videoStartMs = 0;
    qint64 durationMs = 0;
    QString filePath; // empty for a clip recorded on another device
    static RecordingChunk fromRow(const QVariantMap &row);
    friend bool operator==(const RecordingChunk &, const RecordingChunk &) = default;
};

// The clip covering a position: the latest start among those covering it, the
// first in the list on equal starts. The list need not be sorted.
std::optional<RecordingChunk> findChunkAt(const QList<RecordingChunk> &chunks, qint64 positionMs);

// A clip's thumbnail: its path with ".jpg" appended.
QString chunkThumbnailPath(const QString &clipPath);

// The clips of one video, ordered by start. A new take replaces every clip from
// its start on and cuts short the one still running there, so clips never
// overlap. Database failures reach the caller; the list then stays. UI thread.
class RecordingChunksNotifier : public QObject
{
    Q_OBJECT
public:
    // Starts a refresh.
    RecordingChunksNotifier(AppDatabase &db, qint64 videoId, QObject *parent = nullptr);

    qint64 videoId() const { return m_videoId; }
    const QList<RecordingChunk> &chunks() const { return m_chunks; }

    QFuture<void> refresh();
    QFuture<void> addChunk(qint64 videoStartMs, qint64 durationMs, const QString &filePath, const QString &kind);
    // Removes the row, the media file and its thumbnail (missing files skipped).
    QFuture<void> deleteChunk(qint64 id);

Q_SIGNALS:
    void changed(const QList<RecordingChunk> &chunks);

private:
    AppDatabase &m_db;
    qint64 m_videoId;
    QList<RecordingChunk> m_chunks;
};

// One clip list per video for the scope's life.
class RecordingChunksFamily
{
public:
    explicit RecordingChunksFamily(AppDatabase &db) : m_db(db) {}
    RecordingChunksNotifier &of(qint64 videoId);

private:
    AppDatabase &m_db;
    KeyedCache<qint64, RecordingChunksNotifier> m_lists;
};

// Thumbnails of clips (192x108 JPEG at "<clip>.jpg"), made strictly one at a time
// in the order asked; each clip's answer is kept for the scope's life. Failures
// answer none and are logged. UI thread; the pictures are taken on a worker,
// and one under way when this goes is still made and written there.
class ChunkThumbnails : public QObject
{
    Q_OBJECT
public:
    using Settle = std::function<void(int ms)>; // waits after the seek; sleeps when empty
    explicit ChunkThumbnails(FrameGrabberFactory grabbers, Settle settle = {}, QObject *parent = nullptr);
    ~ChunkThumbnails() override; // drops the pictures not started, never waits

    // The thumbnail's path, or none (sound only, no file, an empty or relative path).
    QFuture<std::optional<QString>> get(const QString &clipPath);
    // The same answer for the scope's life.
    QFuture<std::optional<QString>> cached(const QString &clipPath);

private:
    struct Maker; // what a picture needs, shared with the worker
    std::shared_ptr<const Maker> m_maker;
    QHash<QString, QFuture<std::optional<QString>>> m_answers;
    SerialWorker m_chain{this}; // the order asked is the order made
};
