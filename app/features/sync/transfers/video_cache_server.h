#pragma once

// A small HTTP/1.1 server on 127.0.0.1 that streams cloud videos to the media
// engine: byte ranges come from each video's partial file, missing ones are
// fetched from its signed address as they are asked for, and a background
// prefetch fills the rest, giving way while any response runs. Cached bytes go
// out at most a send backlog at a time (the span from byte 0 straight from the
// file), and a slow reader holds the origin back. It serves only GET and HEAD
// of "/<secret>/v/<id>" with the Host "127.0.0.1:<port>", where the secret is
// random per server, so another local user cannot fetch a family's video; it
// never serves a byte it does not have. UI thread.

#include "partial_file.h"
#include "part_claims.h"

#include "core/async/coro.h"
#include "features/player/model/player_seams.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class QTcpSocket;

class VideoCacheServer : public QObject, public PlayerCacheServer
{
    Q_OBJECT
public:
    static constexpr qint64 kPrefetchRequestBytes = 1024 * 1024;
    // What a response leaves in its socket's buffer before it waits for the reader.
    static constexpr qint64 kSendBacklog = 1024 * 1024;
    static constexpr int kPrefetchYieldMs = 120;
    static constexpr int kPrefetchRetryMs = 5'000;
    static constexpr int kIdleLimitMs = 60'000;

    // A fresh signed address for a video's copy, or none.
    using Refresh = std::function<QFuture<std::optional<QString>>(const QString &cloudVideoId, bool light)>;

    explicit VideoCacheServer(Clock &clock, QObject *parent = nullptr);
    ~VideoCacheServer() override;

    bool start();
    quint16 port() const { return m_server.serverPort(); }
    Refresh refresh;

    // The local address of the video; a known id keeps its partial file and
    // takes the newer address, unless the copy changed. None when a download
    // writes the ".part" now.
    std::optional<QString> registerVideo(const QString &cloudVideoId, const QString &targetPath, const QString &url,
                                         qint64 totalLength, bool light);
    void prefetch(const QString &cloudVideoId) override;
    void stopPrefetch(const QString &cloudVideoId) override;
    bool isPrefetching(const QString &cloudVideoId) const { return m_prefetching.contains(cloudVideoId); }
    // True when the partial file became the target.
    bool finalize(const QString &cloudVideoId);
    std::optional<QString> pathOf(const QString &cloudVideoId) const;
    // The path part of the video's local address, the server's secret first.
    QString videoPath(const QString &cloudVideoId) const;
    std::optional<bool> copyOf(const QString &cloudVideoId) const;
    // Hands the video's ".part" to a download: prefetch and responses of it end,
    // its index is flushed and the entry is forgotten.
    void release(const QString &cloudVideoId);
    void close();

    int responsesInProgress() const { return m_serving; }
    // Gap fetches holding the origin back until a slow reader takes what was sent.
    int gapsHeldForReaders() const { return m_heldGaps; }

Q_SIGNALS:
    void prefetchEnded(const QString &cloudVideoId);

private:
    struct Entry
    {
        QString id;
        QString url;
        bool light = false;
        std::unique_ptr<PartialFile> file;
        std::unique_ptr<PartClaims::Claim> claim;
        bool finalized = false;
    };
    struct Connection;

    void accept();
    Task serve(QPointer<QTcpSocket> socket, std::shared_ptr<Connection> connection);
    Async<bool> pump(std::shared_ptr<Entry> entry, QPointer<QTcpSocket> socket, qint64 from, qint64 to);
    Async<qint64> fetchGap(std::shared_ptr<Entry> entry, QPointer<QTcpSocket> socket, qint64 from, qint64 to,
                           bool *failed);
    Task prefetchLoop(QString id, std::shared_ptr<Entry> entry);
    Async<qint64> fetchInto(std::shared_ptr<Entry> entry, qint64 from, qint64 to);
    Async<bool> refreshed(std::shared_ptr<Entry> entry);

    Clock &m_clock;
    QTcpServer m_server;
    QNetworkAccessManager m_net;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
    QSet<QString> m_prefetching;
    int m_serving = 0;
    int m_heldGaps = 0;
    const QByteArray m_secret;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
