#pragma once

// The tick's file stages and the recordings stage. Their work (uploads,
// downloads, thumbnails, recording clips) comes with the transfer feature;
// until then these null forms do nothing and the tick runs its record stages.

#include <QFuture>
#include <QJsonArray>
#include <QMap>
#include <QString>

#include <functional>

class SyncEngine;

class SyncTransfers
{
public:
    virtual ~SyncTransfers() = default;
    // The engine whose stages these are, before its first tick.
    virtual void attach(SyncEngine &engine) { Q_UNUSED(engine); }
    virtual QFuture<void> repairMissingThumbnails() { return QtFuture::makeReadyFuture(); }
    virtual QFuture<void> repairMissingLocalFiles() { return QtFuture::makeReadyFuture(); }
    virtual QFuture<void> processPendingUploads() { return QtFuture::makeReadyFuture(); }
    virtual QFuture<bool> hasObtainableThumbnailsPending() { return QtFuture::makeReadyFuture(false); }
    virtual QFuture<void> processPendingThumbnails() { return QtFuture::makeReadyFuture(); }
    virtual QFuture<void> processPendingDownloads() { return QtFuture::makeReadyFuture(); }
    virtual void expireThumbMissIfStale() {}
    // Downloads one cloud video now; done(true) once its row has a local file.
    virtual void fetchNow(qint64 videoId, bool light, std::function<void(bool ok)> done)
    {
        Q_UNUSED(videoId);
        Q_UNUSED(light);
        done(false);
    }
};

class RecordingSync
{
public:
    virtual ~RecordingSync() = default;
    virtual QFuture<void> pushRecordings() { return QtFuture::makeReadyFuture(); }
    // The snapshot's recordings, with the local id of each cloud video.
    virtual QFuture<void> pullMeta(const QJsonArray &recordings, const QMap<QString, qint64> &videoIds)
    {
        Q_UNUSED(recordings);
        Q_UNUSED(videoIds);
        return QtFuture::makeReadyFuture();
    }
};
