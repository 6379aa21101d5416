#pragma once

// The tick's recordings stage: uploads the camera clips that have no cloud id
// yet, and records the clips other devices uploaded (their description only)
// from the snapshot. UI thread.

#include "features/sync/model/sync_transfers.h"

#include "core/async/coro.h"

#include <memory>

class AppDatabase;
class AuthRepository;
class UploadService;

class RecordingClipSync : public RecordingSync
{
public:
    // A clip's PUT ends after this long without progress, so it cannot hold the tick.
    static constexpr int kPutIdleLimitMs = 60'000;

    RecordingClipSync(AuthRepository &auth, AppDatabase &db, UploadService &transfers);
    ~RecordingClipSync() override;

    QFuture<void> pushRecordings() override;
    QFuture<void> pullMeta(const QJsonArray &recordings, const QMap<QString, qint64> &videoIds) override;
    // The clips uploaded.
    QFuture<int> pushPending(const QMap<qint64, QString> &cloudIdsByVideo);

private:
    Task stage();
    Async<int> upload(QMap<qint64, QString> cloudIdsByVideo);
    Async<bool> put(QString url, QString path, qint64 length);
    Task pull(QJsonArray recordings, QMap<QString, qint64> videoIds);

    AuthRepository &m_auth;
    AppDatabase &m_db;
    UploadService &m_transfers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
