#pragma once

#include "frame_grabber.h"

#include "core/async/serial_worker.h"
#include "core/result.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

class AppDatabase;

// The file name of a video's picture in the shared "thumbnails" folder. Every
// account's file counts ids from 1, so only the default account's pictures are
// "<id>.jpg"; others carry their database file's stem ("palvo_<uid>_42.jpg").
QString thumbnailFileName(const QString &databaseFileName, qint64 videoId);

// Makes thumbnails one at a time, in the order they were queued, on a thread of
// its own; the row is written on the UI thread. A failing job is logged and the
// next one runs; a file there that cannot be played gets the no-picture mark, so
// no one queues it again. Lives on the UI thread; its jobs never block on it,
// nor it on them: one running when it goes finishes on its thread, unanswered.
class ThumbnailQueue : public QObject
{
    Q_OBJECT
public:
    using Settle = std::function<void(int ms)>; // the pause between seek and screenshot

    ThumbnailQueue(AppDatabase &db, QString thumbnailsFolder, FrameGrabberFactory grabbers,
                   Settle settle = {}, QObject *parent = nullptr);
    ~ThumbnailQueue() override; // drops the jobs not started; the running one ends on its own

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
    struct Maker; // what a job needs, shared with the jobs
    void store(const QString &filePath, qint64 videoId, const QString &path); // on the UI thread
    void end(const QString &filePath, qint64 videoId, const QString &path);

    AppDatabase &m_db;
    std::shared_ptr<const Maker> m_maker;
    QSet<std::pair<qint64, QString>> m_waiting; // UI thread
    SerialWorker m_worker{this}; // one picture at a time, first queued first made
};
