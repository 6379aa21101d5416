#include "thumbnail_queue.h"

#include "core/media/media_types.h"

#include "core/db/app_database.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <stdexcept>

QString thumbnailFileName(const QString &databaseFileName, qint64 videoId)
{
    const QString id = QString::number(videoId) + QStringLiteral(".jpg");
    if (databaseFileName == QLatin1String("palvo.sqlite"))
        return id;
    return QFileInfo(databaseFileName).completeBaseName() + QLatin1Char('_') + id;
}

ThumbnailQueue::ThumbnailQueue(AppDatabase &db, QString thumbnailsFolder, FrameGrabberFactory grabbers, Settle settle,
                               QObject *parent)
    : QObject(parent), m_db(db), m_folder(std::move(thumbnailsFolder)), m_grabbers(std::move(grabbers)),
      m_settle(settle ? std::move(settle) : Settle([](int ms) { QThread::msleep(ms); }))
{
    m_pool.setMaxThreadCount(1); // one picture at a time, first queued first made
}

ThumbnailQueue::~ThumbnailQueue()
{
    m_stopping = true;
    m_pool.clear();
    m_pool.waitForDone();
}

void ThumbnailQueue::enqueue(const QString &filePath, qint64 videoId)
{
    palvoLog("Thumbnail", QStringLiteral("enqueue id=%1 path=%2").arg(videoId).arg(filePath));
    const QString target =
        QDir(m_folder).filePath(thumbnailFileName(QFileInfo(m_db.filePath()).fileName(), videoId));
    m_pool.start([this, filePath, videoId, target] {
        if (m_stopping)
            return;
        try {
            generate(filePath, videoId, target);
        } catch (const std::exception &e) {
            palvoLog("Thumbnail", QStringLiteral("generation FAILED id=%1: %2").arg(videoId).arg(QString::fromUtf8(e.what())));
            QMetaObject::invokeMethod(this, [this, videoId] { Q_EMIT finished(videoId, QString()); }, Qt::QueuedConnection);
        }
    });
}

void ThumbnailQueue::generate(const QString &filePath, qint64 videoId, const QString &target)
{
    palvoLog("Thumbnail", QStringLiteral("start id=%1").arg(videoId));
    const auto post = [this, videoId](const QString &path) {
        QMetaObject::invokeMethod(this, [this, videoId, path] { store(videoId, path); }, Qt::QueuedConnection);
    };
    if (isAudioPath(filePath)) {
        palvoLog("Thumbnail", QStringLiteral("音だけなので作らない id=%1").arg(videoId));
        post(QStringLiteral(""));
        return;
    }
    if (!QDir().mkpath(m_folder))
        throw std::runtime_error("cannot create " + m_folder.toStdString());
    palvoLog("Thumbnail", QStringLiteral("thumbPath=") + target);

    QByteArray jpeg;
    {
        std::unique_ptr<FrameGrabber> grabber = m_grabbers(kOutputSize);
        struct Disposed
        {
            qint64 id;
            ~Disposed() { palvoLog("Thumbnail", QStringLiteral("player disposed id=%1").arg(id)); }
        } disposed{videoId};
        grabber->open(filePath);
        palvoLog("Thumbnail", QStringLiteral("player.open done"));
        const QString failure = grabber->waitForFirstFrame(kFirstFrameTimeoutMs);
        if (!failure.isEmpty())
            palvoLog("Thumbnail", QStringLiteral("waitUntilFirstFrameRendered failed: ") + failure);
        else
            palvoLog("Thumbnail", QStringLiteral("firstFrameRendered"));
        grabber->seek(kSeekSeconds);
        m_settle(kSettleMs);
        jpeg = grabber->screenshotJpeg();
        palvoLog("Thumbnail", QStringLiteral("screenshot bytes=%1").arg(jpeg.size()));
        if (!jpeg.isEmpty()) {
            QSaveFile file(target);
            if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit())
                throw std::runtime_error("cannot write " + target.toStdString() + ": " + file.errorString().toStdString());
            palvoLog("Thumbnail", QStringLiteral("file written: %1 (%2B)").arg(target).arg(jpeg.size()));
        }
    }
    post(jpeg.isEmpty() ? QStringLiteral("") : target);
}

void ThumbnailQueue::store(qint64 videoId, const QString &path)
{
    VideosCompanion patch;
    patch.thumbnailPath = path;
    patch.updatedAt = QDateTime::currentDateTimeUtc();
    m_db.update(m_db.videos(), patch, m_db.videos().id.eq(videoId))
        .then(this, [this, videoId, path](const DbResult<int> &result) {
            if (!result.ok()) {
                palvoLog("Thumbnail", QStringLiteral("generation FAILED id=%1: %2").arg(videoId).arg(result.error().message));
                Q_EMIT finished(videoId, QString());
                return;
            }
            if (!path.isEmpty())
                palvoLog("Thumbnail", QStringLiteral("DB updated id=%1").arg(videoId));
            Q_EMIT finished(videoId, path);
        });
}
