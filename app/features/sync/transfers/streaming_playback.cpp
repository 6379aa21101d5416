/*
 * Gives a player an address for a cloud video through the cache server, and turns a finished
 * stream into the video's local file. For an address it asks the API for a source url, waits for
 * any other writer of the partial file to let go, and registers the video with the server.
 * Afterwards keep() has the server finalize the file and records its path and quality in the
 * video's row. The coroutines check after their waits that the object still exists.
 */
#include "streaming_playback.h"

#include "cloud_files.h"
#include "part_claims.h"
#include "video_cache_server.h"

#include "core/db/app_database.h"
#include "core/log.h"
#include "core/network/palvo_api.h"
#include "core/time/clock.h"
#include "features/auth/model/auth_repository.h"

#include <QFile>
#include <QPromise>

namespace {

constexpr char kStreamingLogTag[] = "Streaming";

// True once nobody claims the path, false when `limitMs` passed first.
QFuture<bool> releasedWithin(Clock &clock, const QString &part, int limitMs)
{
    // The claim is tested before connecting, so a path that is already free needs neither a
    // connection nor a timer.
    PartClaims &claims = PartClaims::instance();
    if (!claims.isClaimed(part))
        return QtFuture::makeReadyFuture(true);
    struct Wait
    {
        QPromise<bool> promise;
        std::unique_ptr<ClockTimer> timer;
        QMetaObject::Connection connection;
        void settle(bool value)
        {
            // The release and the time limit race, and the loser finds the promise finished and
            // does nothing.
            if (promise.future().isFinished())
                return;
            QObject::disconnect(connection);
            promise.addResult(value);
            promise.finish();
        }
    };
    auto wait = std::make_shared<Wait>();
    wait->promise.start();
    // The signal is sent for each released path, so others are filtered out. The shared state is
    // held by the lambda and outlives this function.
    wait->connection = QObject::connect(&claims, &PartClaims::released, &claims, [wait, part](const QString &path) {
        if (path == part)
            wait->settle(true);
    });
    wait->timer = clock.singleShot(usFromMs(limitMs), [wait] { wait->settle(false); });
    return wait->promise.future();
}

} // namespace

StreamingPlayback::StreamingPlayback(AuthRepository &auth, AppDatabase &db, Clock &clock,
                                     std::function<VideoCacheServer *()> server,
                                     std::function<VideoCacheServer *()> startedServer)
    : m_auth(auth), m_db(db), m_clock(clock), m_server(std::move(server)), m_startedServer(std::move(startedServer))
{
}

StreamingPlayback::~StreamingPlayback() { *m_alive = false; }

void StreamingPlayback::urlFor(const Video &video, bool light, std::function<void(std::optional<QString>)> done)
{
    auto future = addressFor(video, light);
    // An object of its own serves as context instead of this, so delivering the answer does not
    // depend on this object still existing. It deletes itself after the one call.
    auto *context = new QObject;
    future.then(context, [done = std::move(done), context](const std::optional<QString> &url) {
        context->deleteLater();
        done(url);
    });
}

QFuture<std::optional<QString>> StreamingPlayback::addressFor(const Video &video, bool light)
{
    return address(video, light).future;
}

Async<std::optional<QString>> StreamingPlayback::address(Video video, bool light)
{
    std::weak_ptr<bool> alive = m_alive;
    // An unset size counts as 0 and gives no address: a light copy asked for without
    // cloudLightBytes is refused even when the normal size is known.
    const qint64 size = (light ? video.cloudLightBytes : video.cloudBytes).value_or(0);
    if (!video.cloudVideoId || video.cloudVideoId->isEmpty() || !m_auth.session() || size <= 0)
        co_return std::nullopt;
    const QString cloudId = *video.cloudVideoId;
    const std::optional<QString> target = CloudFiles::mediaTarget(cloudId);
    if (!target)
        co_return std::nullopt;
    std::shared_ptr<PalvoApiClient> client = m_auth.apiWithToken();
    auto asking = client->getJson(PalvoApi::videoUrl(cloudId, light));
    const PalvoResponse asked = co_await asking;
    if (alive.expired() || !asked.isSuccess())
        co_return std::nullopt;
    const std::optional<QJsonObject> body = asked.asJsonMap();
    const QString url = body ? body->value(QLatin1String("url")).toString() : QString();
    if (url.isEmpty())
        co_return std::nullopt;
    VideoCacheServer *started = m_startedServer ? m_startedServer() : nullptr;
    // A video the server already has is not waited for, since the claim on its partial file may be
    // the server's own and would not be released in time.
    const bool streamedAlready = started && started->pathOf(cloudId);
    if (!streamedAlready) {
        // A download of this video owns the ".part" until it stops.
        auto handedOver = releasedWithin(m_clock, CloudFiles::partPath(*target), kHandOverLimitMs);
        const bool free = co_await handedOver;
        if (alive.expired())
            co_return std::nullopt;
        // On timeout no address is given, so that the download and the stream do not write the
        // same file.
        if (!free) {
            palvoLog(kStreamingLogTag, QStringLiteral("a download still holds ") + cloudId);
            co_return std::nullopt;
        }
    }
    // Asked for only now, after the url is known and the partial file is free, so an earlier
    // refusal does not call m_server at all.
    VideoCacheServer *server = m_server ? m_server() : nullptr;
    if (!server)
        co_return std::nullopt;
    co_return server->registerVideo(cloudId, *target, url, size, light);
}

// Starts the same work as settled() but drops the future, for callers that do not wait.
void StreamingPlayback::settle(const Video &video) { keep(video); }

QFuture<void> StreamingPlayback::settled(const Video &video) { return keep(video).future; }

Task StreamingPlayback::keep(Video video)
{
    VideoCacheServer *server = m_startedServer ? m_startedServer() : nullptr;
    // Uses only a server that is already started; without one there is no stream to keep.
    if (!video.cloudVideoId || video.cloudVideoId->isEmpty() || !server)
        co_return;
    const QString cloudId = *video.cloudVideoId;
    const std::optional<bool> light = server->copyOf(cloudId);
    // A refusal ends here with the row untouched, so the database does not name a file that was
    // not finalized.
    if (!server->finalize(cloudId))
        co_return;
    const std::optional<QString> path = server->pathOf(cloudId);
    if (!path)
        co_return;
    // Taken before the only wait in this coroutine. The database job itself captures copies and
    // not this, so it can finish even if the object goes.
    std::weak_ptr<bool> alive = m_alive;
    // The row may have gone while the stream ran (deleted on another device):
    // then no row names the file, and it goes too.
    auto recording = m_db.run([path = *path, quality = QString::fromLatin1(light.value_or(false) ? "light" : "normal"),
                               id = video.id, cloudId](SqlSession &s) {
        // Both ids must match, so a row that now belongs to another cloud video is not given this
        // file. The number of changed rows tells whether the video still exists.
        const int named = s.execute(
            QStringLiteral("UPDATE videos SET file_path=?, local_quality=? WHERE id=? AND cloud_video_id=?"),
            {path, quality, id, cloudId});
        if (named == 0)
            QFile::remove(path);
        return named;
    });
    const DbResult<int> recorded = co_await recording;
    if (alive.expired())
        co_return;
    // On a database error the change is not announced, and nothing further is done with the file
    // here.
    if (!recorded.ok()) {
        palvoLog(kStreamingLogTag, QStringLiteral("could not record the stream: ") + recorded.error().message);
        co_return;
    }
    if (recorded.value() == 0) {
        palvoLog(kStreamingLogTag, QStringLiteral("the stream's video is gone; its file removed: ") + cloudId);
        co_return;
    }
    // Announced only after a row really changed, so listeners that read again find the new path.
    m_db.notifySyncTablesChanged();
    palvoLog(kStreamingLogTag, QStringLiteral("揃ったので手元のものにした: ") + *path);
}
