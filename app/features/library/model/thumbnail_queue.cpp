/*
 * Turns queued videos into JPEG files and records each path in the video's row. enqueue posts a
 * job to the worker, where generate decides whether a picture is possible and shoot drives the
 * grabber. The answer comes back to store, which writes the row and then calls end, or straight to
 * end on failure. The outcome travels as one string: a path, an empty but non-null string for "no
 * picture", or a null string for failure. The waiting set gains entries in enqueue and loses them
 * in end.
 */
#include "thumbnail_queue.h"

#include "core/errors.h"
#include "core/media/media_types.h"

#include "core/db/app_database.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <exception>

namespace {
constexpr char kThumbnailQueueLogTag[] = "Thumbnail";
}

QString thumbnailFileName(const QString &databaseFileName, qint64 videoId)
{
    const QString id = QString::number(videoId) + QStringLiteral(".jpg");
    if (databaseFileName == QLatin1String("palvo.sqlite"))
        return id;
    // Only the last suffix is dropped: "a.b.sqlite" with id 7 gives "a.b_7.jpg".
    return QFileInfo(databaseFileName).completeBaseName() + QLatin1Char('_') + id;
}

// Held through a pointer to const and shared with the jobs, so the worker reads it without
// locking.
struct ThumbnailQueue::Maker
{
    QString folder;
    FrameGrabberFactory grabbers;
    Settle settle;

    // On the worker: the path to store ("" for the no-picture mark), or why not.
    Result<QString, QString> generate(const QString &filePath, qint64 videoId, const QString &target) const;
    Result<QString, QString> shoot(const QString &filePath, qint64 videoId, const QString &target) const;
};

// An empty settle is replaced by a real sleep, so shoot can call it without a check.
ThumbnailQueue::ThumbnailQueue(AppDatabase &db, QString thumbnailsFolder, FrameGrabberFactory grabbers, Settle settle,
                               QObject *parent)
    : QObject(parent), m_db(db),
      m_maker(std::make_shared<const Maker>(
          Maker{std::move(thumbnailsFolder), std::move(grabbers),
                settle ? std::move(settle) : Settle([](int ms) { QThread::msleep(ms); })}))
{
}

ThumbnailQueue::~ThumbnailQueue() = default;

void ThumbnailQueue::enqueue(const QString &filePath, qint64 videoId)
{
    // The add run and the sync engine's ticks both ask for new videos; one job makes the picture.
    if (m_waiting.contains({videoId, filePath}))
        return;
    // The key is the pair, so the same video with another file path still gets its own job.
    m_waiting.insert({videoId, filePath});
    palvoLog(kThumbnailQueueLogTag, QStringLiteral("enqueue id=%1 path=%2").arg(videoId).arg(filePath));
    // Worked out before posting, so that the job itself does not have to ask the database object
    // for its path.
    const QString target =
        QDir(m_maker->folder).filePath(thumbnailFileName(QFileInfo(m_db.filePath()).fileName(), videoId));
    // The job holds the maker, never this queue: it may outlive it.
    m_worker.post([this, maker = m_maker, filePath, videoId, target](SerialWorker::Line &line) {
        const Result<QString, QString> made = maker->generate(filePath, videoId, target);
        if (!made.ok()) {
            palvoLog(kThumbnailQueueLogTag, QStringLiteral("generation FAILED id=%1: %2").arg(videoId).arg(made.error()));
            // The row is left as it was, and once end has cleared the pair the video can be queued
            // again.
            line.answer([this, filePath, videoId] { end(filePath, videoId, QString()); });
            return;
        }
        line.answer([this, filePath, videoId, path = made.value()] { store(filePath, videoId, path); });
    });
}

Result<QString, QString> ThumbnailQueue::Maker::generate(const QString &filePath, qint64 videoId,
                                                         const QString &target) const
{
    palvoLog(kThumbnailQueueLogTag, QStringLiteral("start id=%1").arg(videoId));
    if (isAudioPath(filePath)) {
        palvoLog(kThumbnailQueueLogTag, QStringLiteral("音だけなので作らない id=%1").arg(videoId));
        // An empty string is a successful answer here: it goes to store and is written to the row
        // as the mark.
        return QStringLiteral("");
    }
    if (!QDir().mkpath(folder))
        return failure(QStringLiteral("cannot create ") + folder);
    palvoLog(kThumbnailQueueLogTag, QStringLiteral("thumbPath=") + target);
    // The grabber reports its failures by throwing; here they become the answer.
    try {
        return shoot(filePath, videoId, target);
    } catch (const UnplayableFile &e) {
        // A file that is not there (yet) gets its picture once it is; one that is
        // there but cannot be played never does, so it is marked and not tried again.
        if (!QFileInfo(filePath).isReadable())
            return failure(QStringLiteral("no readable file at ") + filePath);
        palvoLog(kThumbnailQueueLogTag, QStringLiteral("unplayable, marked id=%1: %2").arg(videoId).arg(errorText(e)));
        return QStringLiteral("");
    } catch (const std::exception &e) {
        return failure(errorText(e));
    }
}

// The picture is written while the player is still open; the player is gone
// (and says so) before the answer is given.
Result<QString, QString> ThumbnailQueue::Maker::shoot(const QString &filePath, qint64 videoId,
                                                      const QString &target) const
{
    // A new player for every picture, so no state carries over from the previous file.
    std::unique_ptr<FrameGrabber> grabber = grabbers(kOutputSize);
    struct Disposed
    {
        qint64 id;
        ~Disposed() { palvoLog(kThumbnailQueueLogTag, QStringLiteral("player disposed id=%1").arg(id)); }
    } disposed{videoId};
    grabber->open(filePath);
    palvoLog(kThumbnailQueueLogTag, QStringLiteral("player.open done"));
    // A returned reason, such as a timeout, is only logged; the seek and the screenshot are still
    // tried and decide the outcome. An UnplayableFile thrown here skips them and is handled in
    // generate.
    const QString firstFrame = grabber->waitForFirstFrame(kFirstFrameTimeoutMs);
    if (!firstFrame.isEmpty())
        palvoLog(kThumbnailQueueLogTag, QStringLiteral("waitUntilFirstFrameRendered failed: ") + firstFrame);
    else
        palvoLog(kThumbnailQueueLogTag, QStringLiteral("firstFrameRendered"));
    grabber->seek(kSeekSeconds);
    // seek does not report when the new frame is ready, so this pause of 600 ms gives the player
    // time to decode it.
    settle(kSettleMs);
    const QByteArray jpeg = grabber->screenshotJpeg();
    palvoLog(kThumbnailQueueLogTag, QStringLiteral("screenshot bytes=%1").arg(jpeg.size()));
    // No picture, as with a file that has only sound, is answered with the mark and not as a
    // failure, so nothing is written to disk.
    if (jpeg.isEmpty())
        return QStringLiteral("");
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves no partial picture at the target and keeps an earlier one intact.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit())
        return failure(QStringLiteral("cannot write %1: %2").arg(target, file.errorString()));
    palvoLog(kThumbnailQueueLogTag, QStringLiteral("file written: %1 (%2B)").arg(target).arg(jpeg.size()));
    return target;
}

void ThumbnailQueue::end(const QString &filePath, qint64 videoId, const QString &path)
{
    // Removed before the signal, so a slot connected to finished can queue the same video again at
    // once.
    m_waiting.remove({videoId, filePath});
    Q_EMIT finished(videoId, path);
}

// The pair stays in the waiting set until the write is answered, so a request arriving in between
// is still dropped.
void ThumbnailQueue::store(const QString &filePath, qint64 videoId, const QString &path)
{
    VideosCompanion patch;
    patch.thumbnailPath = path;
    patch.updatedAt = QDateTime::currentDateTimeUtc();
    m_db.update(m_db.videos(), patch, m_db.videos().id.eq(videoId))
        .then(this, [this, filePath, videoId, path](const DbResult<int> &result) {
            if (!result.ok()) {
                palvoLog(kThumbnailQueueLogTag, QStringLiteral("generation FAILED id=%1: %2").arg(videoId).arg(result.error().message));
                // The null path tells listeners that nothing was stored, although the picture file
                // may already be on disk; a later run writes to the same name.
                end(filePath, videoId, QString());
                return;
            }
            if (!path.isEmpty())
                palvoLog(kThumbnailQueueLogTag, QStringLiteral("DB updated id=%1").arg(videoId));
            end(filePath, videoId, path);
        });
}
