#pragma once

#include "frame_grabber.h"

#include "core/result.h"

#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <functional>

class AppDatabase;

// The file name of a video's picture in the shared "thumbnails" folder. Every
// account's file counts ids from 1, so only the default account's pictures are
// "<id>.jpg"; others carry their database file's stem ("palvo_<uid>_42.jpg").
QString thumbnailFileName(const QString &databaseFileName, qint64 videoId);

// Makes thumbnails one at a time, in the order they were queued, on a thread of
// its own; the row is written on the UI thread. A failing job is logged and the
// next one runs; a file there that cannot be played gets the no-picture mark, so
// no one queues it again. Lives on the UI thread; its jobs never block on it.
class ThumbnailQueue : public QObject
{
    Q_OBJECT
public:
    using Settle = std::function<void(int ms)>; // the pause between seek and screenshot

    ThumbnailQueue(AppDatabase &db, QString thumbnailsFolder, FrameGrabberFactory grabbers,
                   Settle settle = {}, QObject *parent = nullptr);
    ~ThumbnailQueue() override; // drops the jobs not started, waits for the running one

    // A video whose job for the same file is still waiting or running is not queued again.
    void enqueue(const QString &filePath, qint64 videoId);

    static constexpr int kFirstFrameTimeoutMs = 8000;
    static constexpr double kSeekSeconds = 1.0;
    static constexpr int kSettleMs = 600;
    static constexpr QSize kOutputSize{320, 240};

Q_SIGNALS:
    // After a job ended and its row write (if any) was answered; `path` is the
    // stored thumbnail path, empty for the no-picture mark, null when nothing was stored.
    void finished(qint64 videoId, const QString &path);

private:
    // On the pool: the path to store ("" for the no-picture mark), or why not.
    Result<QString, QString> generate(const QString &filePath, qint64 videoId, const QString &target);
    Result<QString, QString> shoot(const QString &filePath, qint64 videoId, const QString &target);
    void store(const QString &filePath, qint64 videoId, const QString &path); // on the UI thread
    void end(const QString &filePath, qint64 videoId, const QString &path);

    AppDatabase &m_db;
    QString m_folder;
    FrameGrabberFactory m_grabbers;
    Settle m_settle;
    QThreadPool m_pool;
    std::atomic<bool> m_stopping{false};
    QSet<std::pair<qint64, QString>> m_waiting; // UI thread
};
