#pragma once

// The sync tick's file stages: the one-time repairs of stored paths, uploads,
// thumbnails and the background downloads (batches of 10, three workers), and
// the player's on-demand fetch. They decide which videos move; UploadService
// and ThumbnailSync move them. UI thread.

#include "features/sync/model/sync_transfers.h"

#include "core/async/coro.h"
#include "core/db/rows.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class AuthRepository;
class Clock;
class SqlSession;
class SyncEngine;
class ThumbnailSync;
class UploadService;

class SyncTransferStages : public SyncTransfers
{
public:
    static constexpr int kUploadList = 20;
    static constexpr int kThumbnailsPerTick = 8;
    static constexpr int kDownloadBatch = 10;
    static constexpr int kDownloadWorkers = 3;
    static constexpr int kUpgradesPerTick = 2;
    static constexpr qint64 kThumbMissMemoryMs = 600'000;
    static constexpr double kLightBelowBitsPerSecond = 2'000'000;

    SyncTransferStages(AuthRepository &auth, AppDatabase &db, Clock &clock, UploadService &uploads,
                       ThumbnailSync &thumbnails);
    ~SyncTransferStages() override;

    void attach(SyncEngine &engine) override;
    QFuture<void> repairMissingThumbnails() override;
    QFuture<void> repairMissingLocalFiles() override;
    QFuture<void> processPendingUploads() override;
    QFuture<bool> hasObtainableThumbnailsPending() override;
    QFuture<void> processPendingThumbnails() override;
    QFuture<void> processPendingDownloads() override;
    void expireThumbMissIfStale() override;
    void fetchNow(qint64 videoId, bool light, std::function<void(bool ok)> done) override;

    bool isInFlight(qint64 videoId) const { return m_inFlight.contains(videoId); }

private:
    struct Batch;
    // Stored paths of `column` (rows chosen by `where`) whose file is not there:
    // re-rooted where the file is under the current support folder, else cleared.
    Task pathRepair(QString column, QString where, QString what);
    Task uploads();
    Async<bool> thumbnailsPending();
    Task thumbnails();
    Task downloads();
    Async<bool> fetch(qint64 videoId, bool light);
    Task downloadBatch(QList<QPair<qint64, QString>> videos, int total, bool light, int doneBefore);
    Task worker(std::shared_ptr<Batch> batch);
    void publishBatch(const Batch &batch);
    struct ThumbnailCandidate
    {
        qint64 id;
        QString cloud;
        QString file;
    };
    // On the worker: the first `limit` local videos without a picture whose file
    // can make one or whose picture the service may have, in id order.
    std::function<QList<ThumbnailCandidate>(SqlSession &, int limit)> thumbnailPicker() const;
    bool hasSession() const;

    AuthRepository &m_auth;
    AppDatabase &m_db;
    Clock &m_clock;
    UploadService &m_uploads;
    ThumbnailSync &m_thumbnails;
    QPointer<SyncEngine> m_engine;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QSet<qint64> m_inFlight;
    std::optional<qint64> m_fetchingVideoId;
    std::optional<qint64> m_lastThumbMissExpiryUs;
    QString m_lastPolicyKey;
};
