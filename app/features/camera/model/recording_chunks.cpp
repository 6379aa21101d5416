/*
 * Stores a video's recorded takes as database rows and makes thumbnails for the clips. The
 * notifier's list is a copy of the rows: addChunk() and deleteChunk() change the database first,
 * then call refresh(), which replaces the list and signals. Thumbnails run apart from this:
 * cached() remembers what get() returns, get() queues a job on the serial worker, and the job
 * calls Maker::generate().
 */
#include "recording_chunks.h"

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QThread>

#include <stdexcept>

namespace {

constexpr char kRecordingChunksLogTag[] = "ChunkThumb";
constexpr QSize kChunkThumbnailSize{192, 108};
constexpr int kChunkFirstFrameTimeoutMs = 6000;
constexpr double kChunkSeekSeconds = 0.3;
constexpr int kChunkSettleMs = 400;

// Thrown inside a continuation, this becomes the returned future's failure, so callers see
// database errors through onFailed().
void throwOnDbError(const DbError &error) { throw std::runtime_error(error.message.toStdString()); }

} // namespace

RecordingChunk RecordingChunk::fromRow(const QVariantMap &row)
{
    RecordingChunk c;
    c.id = row.value(QStringLiteral("id")).toLongLong();
    c.videoStartMs = row.value(QStringLiteral("video_start_ms")).toLongLong();
    c.durationMs = row.value(QStringLiteral("duration_ms")).toLongLong();
    c.filePath = row.value(QStringLiteral("file_path")).toString();
    return c;
}

std::optional<RecordingChunk> findChunkAt(const QList<RecordingChunk> &chunks, qint64 positionMs)
{
    // With clips [0, 10000) and [4000, 6000), position 5000 gives the second and 6000 gives the
    // first, because ends are exclusive. The strict comparison of starts is what keeps the earlier
    // entry on a tie.
    const RecordingChunk *best = nullptr;
    for (const RecordingChunk &c : chunks)
        if (c.videoStartMs <= positionMs && positionMs < c.videoStartMs + c.durationMs &&
            (!best || c.videoStartMs > best->videoStartMs))
            best = &c;
    return best ? std::optional<RecordingChunk>(*best) : std::nullopt;
}

QString chunkThumbnailPath(const QString &clipPath) { return clipPath + QStringLiteral(".jpg"); }

RecordingChunksNotifier::RecordingChunksNotifier(AppDatabase &db, qint64 videoId, QObject *parent)
    : QObject(parent), m_db(db), m_videoId(videoId)
{
    refresh().onFailed([](const std::exception &e) {
        palvoLog("Chunks", QStringLiteral("first load failed: ") + errorText(e));
    });
}

QFuture<void> RecordingChunksNotifier::refresh()
{
    return m_db
        .customSelect(QStringLiteral("SELECT id, video_id, video_start_ms, duration_ms, file_path, kind, created_at "
                                     "FROM recording_chunks WHERE video_id = ? ORDER BY video_start_ms"),
                      {m_videoId})
        .then(this, [this](const DbResult<QList<QVariantMap>> &rows) {
            if (!rows.ok())
                throwOnDbError(rows.error());
            QList<RecordingChunk> next;
            next.reserve(rows.value().size());
            for (const QVariantMap &row : rows.value())
                next.append(RecordingChunk::fromRow(row));
            // Rows equal to the current list signal nothing, so an extra refresh() does not wake
            // listeners.
            if (next == m_chunks)
                return;
            m_chunks = std::move(next);
            Q_EMIT changed(m_chunks);
        });
}

QFuture<void> RecordingChunksNotifier::addChunk(qint64 start, qint64 durationMs, const QString &filePath,
                                                const QString &kind)
{
    const qint64 video = m_videoId;
    // One transaction: a failing insert leaves the clips as they were.
    return m_db
        .transaction([=](SqlSession &s) {
            // Clips starting at or after the take's start go, even those beyond its end. For a
            // 3000 ms take at 5000, a clip at 9000 is deleted as well.
            s.execute(QStringLiteral("DELETE FROM recording_chunks WHERE video_id = ? AND video_start_ms >= ?"),
                      {video, start});
            // What is left starts earlier, so the new length is positive: a clip at 2000 lasting
            // 4000 ms is cut to 3000 by a take at 5000. One ending exactly at 5000 is not touched.
            s.execute(QStringLiteral("UPDATE recording_chunks SET duration_ms = ? - video_start_ms WHERE video_id = ? "
                                     "AND video_start_ms < ? AND (video_start_ms + duration_ms) > ?"),
                      {start, video, start, start});
            s.insert(QStringLiteral("INSERT INTO recording_chunks (video_id, video_start_ms, duration_ms, file_path, "
                                    "kind) VALUES (?, ?, ?, ?, ?)"),
                     {video, start, durationMs, filePath, kind});
        })
        .then(this, [this](const DbStatus &status) {
            if (!status.ok())
                throwOnDbError(status.error());
            // The unwrap() below flattens this inner future, so on success the caller's future
            // finishes only after the list has been reloaded.
            return refresh();
        })
        .unwrap();
}

QFuture<void> RecordingChunksNotifier::deleteChunk(qint64 id)
{
    // The path is copied before the statement runs, since the row holding it will be gone
    // afterwards. An id absent from the loaded list still has its row deleted, but no file is
    // removed.
    std::optional<RecordingChunk> known;
    for (const RecordingChunk &c : m_chunks)
        if (c.id == id)
            known = c;
    return m_db.customStatement(QStringLiteral("DELETE FROM recording_chunks WHERE id = ?"), {id})
        .then(this, [this, known](const DbStatus &status) {
            if (!status.ok())
                throwOnDbError(status.error());
            // Files go only once the row is gone, so a failed delete leaves them in place. A
            // relative path would resolve against the working directory and could hit an unrelated
            // file.
            if (known && !known->filePath.isEmpty() && QFileInfo(known->filePath).isAbsolute()) {
                QFile::remove(known->filePath); // a file already gone is fine
                QFile::remove(chunkThumbnailPath(known->filePath));
            }
            return refresh();
        })
        .unwrap();
}

RecordingChunksNotifier &RecordingChunksFamily::of(qint64 videoId)
{
    return m_lists.get(videoId, m_db, videoId);
}

struct ChunkThumbnails::Maker
{
    FrameGrabberFactory grabbers;
    Settle settle;
    std::optional<QString> generate(const QString &clipPath, const QString &thumbnailPath) const;
};

ChunkThumbnails::ChunkThumbnails(FrameGrabberFactory grabbers, Settle settle, QObject *parent)
    : QObject(parent),
      m_maker(std::make_shared<const Maker>(
          Maker{std::move(grabbers), settle ? std::move(settle) : Settle([](int ms) { QThread::msleep(ms); })}))
{
}

ChunkThumbnails::~ChunkThumbnails() = default;

QFuture<std::optional<QString>> ChunkThumbnails::cached(const QString &clipPath)
{
    // The future itself is stored, so a second request while the picture is still pending shares
    // the same job instead of queuing another. An empty answer is kept too.
    auto it = m_answers.find(clipPath);
    if (it == m_answers.end())
        it = m_answers.insert(clipPath, get(clipPath));
    return *it;
}

QFuture<std::optional<QString>> ChunkThumbnails::get(const QString &clipPath)
{
    // Rows from other devices carry no path: nothing to look at.
    if (clipPath.isEmpty() || !QFileInfo(clipPath).isAbsolute())
        return QtFuture::makeReadyFuture(std::optional<QString>());
    const QString thumbnail = chunkThumbnailPath(clipPath);
    if (QFileInfo::exists(thumbnail))
        return QtFuture::makeReadyFuture(std::optional<QString>(thumbnail));
    // A dropped job's promise goes unfinished: its future ends cancelled.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> answer = promise->future();
    promise->start();
    // The job holds the maker by shared pointer and does not capture this, so it can finish after
    // the object is destroyed.
    m_chain.post([maker = m_maker, clipPath, thumbnail, promise](SerialWorker::Line &) {
        std::optional<QString> made;
        try {
            made = maker->generate(clipPath, thumbnail);
        } catch (const std::exception &e) {
            palvoLog(kRecordingChunksLogTag,
                     QStringLiteral("failed for %1: %2").arg(clipPath, errorText(e)));
        }
        promise->addResult(made);
        promise->finish();
    });
    return answer;
}

std::optional<QString> ChunkThumbnails::Maker::generate(const QString &clipPath, const QString &thumbnailPath) const
{
    // Looked up again on the worker: an earlier job for the same clip may have written it since
    // get() checked.
    if (QFileInfo::exists(thumbnailPath))
        return thumbnailPath;
    if (!QFileInfo::exists(clipPath))
        return std::nullopt;
    // Sound only: there is no picture to wait for.
    if (clipPath.endsWith(QLatin1String(".m4a"), Qt::CaseInsensitive))
        return std::nullopt;
    std::unique_ptr<FrameGrabber> grabber = grabbers(kChunkThumbnailSize);
    grabber->open(clipPath);
    grabber->waitForFirstFrame(kChunkFirstFrameTimeoutMs); // a late first frame is no failure here
    grabber->seek(kChunkSeekSeconds);
    settle(kChunkSettleMs);
    const QByteArray jpeg = grabber->screenshotJpeg();
    if (jpeg.isEmpty())
        return std::nullopt;
    // QSaveFile puts the image in place only on commit(), so the existence checks do not take a
    // half-written file for a finished thumbnail.
    QSaveFile file(thumbnailPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(thumbnailPath, file.errorString()).toStdString());
    return thumbnailPath;
}
