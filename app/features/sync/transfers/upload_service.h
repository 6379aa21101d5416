#pragma once

// Moves video files between the device and the web service: the signed upload
// of a local file, the resumable download of a stored video into the media
// folder, and (ThumbnailSync) a stored video's thumbnail. Every operation
// reports failure in its result and logs why; none throws. UI thread.

#include "core/async/coro.h"
#include "core/db/rows.h"

#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppDatabase;
class AuthRepository;
class Clock;

struct UploadResult
{
    bool success = false;
    static UploadResult ok() { return {true}; }
    static UploadResult error() { return {false}; }
};

enum class ThumbnailFetchResult { ok, notOnServer, transientFailure };

class UploadService : public QObject
{
public:
    static constexpr int kAnswerLimitMs = 120'000;
    static constexpr int kIdleLimitMs = 60'000;
    static constexpr int kPutLimitMs = 1'800'000;

    using UploadProgress = std::function<void(qint64 sent, qint64 total)>;
    using DownloadProgress = std::function<void(qint64 received, std::optional<qint64> expected)>;

    UploadService(AuthRepository &auth, AppDatabase &db, Clock &clock, QObject *parent = nullptr);

    // Set by the composition: hands a streamed video's ".part" over to a
    // download (the cache server stops writing it and lets go of its claim).
    std::function<void(const QString &cloudVideoId)> releaseStream;

    QFuture<UploadResult> upload(const Video &video, UploadProgress progress = {});
    // True when the file is complete in place and its row records it. `stop`
    // is asked before each received chunk is written.
    QFuture<bool> downloadToLocal(const QString &cloudVideoId, bool light, DownloadProgress progress, qint64 videoId,
                                  std::function<bool()> stop = {});

    QNetworkAccessManager &network() { return m_net; }
    Clock &clock() { return m_clock; }

private:
    Async<UploadResult> runUpload(Video video, UploadProgress progress);
    Async<bool> putFile(QString url, QString path, qint64 length, UploadProgress progress);
    Async<bool> runDownload(QString cloudVideoId, bool light, DownloadProgress progress, qint64 videoId,
                            std::function<bool()> stop);

    AuthRepository &m_auth;
    AppDatabase &m_db;
    Clock &m_clock;
    QNetworkAccessManager m_net;
};

// The thumbnail group of the upload service.
class ThumbnailSync
{
public:
    static constexpr int kLimitMs = 30'000;

    ThumbnailSync(AuthRepository &auth, AppDatabase &db, UploadService &transfers);
    QFuture<ThumbnailFetchResult> downloadThumbnail(const QString &cloudVideoId, qint64 videoId);

private:
    Async<ThumbnailFetchResult> run(QString cloudVideoId, qint64 videoId);

    AuthRepository &m_auth;
    AppDatabase &m_db;
    UploadService &m_transfers;
};
