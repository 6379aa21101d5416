/*
 * Carries videos and thumbnails between the disk and the web service, in coroutines behind thin
 * wrappers that return futures. An upload hashes the file, asks for a signed address, PUTs the
 * bytes, reports completion and only then writes the cloud id to the row. A download claims the
 * ".part", asks for an address, appends to the ".part" or starts it afresh, renames it over the
 * target and then updates the row. The thumbnail fetch borrows the network manager and clock of
 * UploadService. The owner can be destroyed while a coroutine is suspended, so a QPointer is
 * tested after each wait before members are used.
 */
#include "upload_service.h"

#include "blob_stream.h"
#include "cloud_files.h"
#include "http_range.h"
#include "part_claims.h"
#include "partial_file.h"

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/network/palvo_api.h"
#include "core/time/clock.h"
#include "features/auth/model/auth_repository.h"
#include "features/library/model/content_hash.h"
#include "features/sync/model/change_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <cstdio>

namespace {

constexpr char kUploadServiceLogTag[] = "UploadService";
constexpr char kDownloadLogTag[] = "Download";
constexpr char kThumbnailLogTag[] = "Thumbnail";

// Takes the last suffix in lower case: "Clip.MOV" gives "mov", "a.tar.gz" gives "gz". A name
// without a suffix is announced as mp4.
QString uploadExtension(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix.isEmpty() ? QStringLiteral("mp4") : suffix;
}

QString apiAddress(const QString &path) { return ApiConfig::baseUrl() + path; }

// A body that is no JSON object, a missing "url" and a "url" that is not a string all end as an
// empty string and so as nullopt, which leaves callers one case to test.
std::optional<QString> addressFrom(const PalvoResponse &response)
{
    const std::optional<QJsonObject> body = response.asJsonMap();
    const QString url = body ? body->value(QLatin1String("url")).toString() : QString();
    return url.isEmpty() ? std::nullopt : std::optional(url);
}

// A streamed ".part" (one with a span index) keeps only its span from byte 0,
// so the download can append to it as a plain prefix.
void keepStreamedPrefix(const QString &target, qint64 total)
{
    const QString spans = CloudFiles::spansPath(target);
    // Without an index the ".part" was written front to back, or does not exist, so its size
    // already is the length of its prefix.
    if (!QFile::exists(spans))
        return;
    QFile index(spans);
    qint64 keep = 0;
    // An index that cannot be opened leaves `keep` at 0: nothing then tells which bytes of the
    // ".part" are real, so all of them are dropped.
    if (index.open(QIODevice::ReadOnly)) {
        // A total of 0 means the size is unknown; the index is then read with no practical upper
        // bound.
        const QList<Span> present = PartialFile::parseIndex(index.readAll(), total > 0 ? total : LLONG_MAX);
        // Span ends are inclusive. Spans 0-999 and 5000-5999 give keep = 1000; if the first span
        // starts at 5000, keep stays 0.
        if (!present.isEmpty() && present.first().s == 0)
            keep = present.first().e + 1;
        index.close();
    }
    QFile part(CloudFiles::partPath(target));
    if (part.exists())
        part.resize(keep);
    // The index goes last. If the process ends before this, the next run reads the same index and
    // cuts to the same length; removed first, a file with holes would pass for a plain prefix.
    QFile::remove(spans);
}

struct DownloadRow
{
    std::optional<qint64> cloudBytes;
    std::optional<qint64> cloudLightBytes;
};

} // namespace

UploadService::UploadService(AuthRepository &auth, AppDatabase &db, Clock &clock, QObject *parent)
    : QObject(parent), m_auth(auth), m_db(db), m_clock(clock)
{
}

QFuture<UploadResult> UploadService::upload(const Video &video, UploadProgress progress)
{
    return runUpload(video, std::move(progress)).future;
}

// Video and callback are taken by value because the coroutine outlives the call that started it,
// and references to the caller's objects could dangle after the first wait.
Async<UploadResult> UploadService::runUpload(Video video, UploadProgress progress)
{
    QPointer<UploadService> self(this);
    try {
        // Needs a session and a regular file; a directory or a vanished path fails here, before
        // any request.
        if (!m_auth.session() || !video.filePath || video.filePath->isEmpty()
            || !QFileInfo(*video.filePath).isFile())
            co_return UploadResult::error();
        const QString path = *video.filePath;
        // Measured once and used both as the announced sizeBytes and as the length of the PUT, so
        // the two agree.
        const qint64 length = QFileInfo(path).size();
        auto hashing = computeQuickContentHash(path);
        const QuickContentHash hash = co_await hashing;
        if (!self)
            co_return UploadResult::error();
        if (!hash.ok()) {
            palvoLog(kUploadServiceLogTag, QStringLiteral("upload error: ") + hash.error());
            co_return UploadResult::error();
        }
        // An unknown duration is sent as 0.
        const QJsonObject body{{QStringLiteral("durationMs"), video.durationMs.value_or(0)},
                               {QStringLiteral("sizeBytes"), length},
                               {QStringLiteral("title"), video.title},
                               {QStringLiteral("contentHash"), hash.value()},
                               {QStringLiteral("extension"), uploadExtension(path)}};
        // The shared pointer keeps one client alive across the whole PUT, because the completion
        // request below uses it again.
        std::shared_ptr<PalvoApiClient> client = m_auth.apiWithToken();
        auto signing = client->postJson(apiAddress(QStringLiteral("/api/uploads/sign")), body);
        const PalvoResponse signed_ = co_await signing;
        if (!self || !signed_.isSuccess())
            co_return UploadResult::error();
        const std::optional<QJsonObject> answer = signed_.asJsonMap();
        const QString cloudId = answer ? answer->value(QLatin1String("videoId")).toString() : QString();
        const QString url = answer ? answer->value(QLatin1String("url")).toString() : QString();
        // The id ends up in a request path and in the row, so it is checked before any file bytes
        // are sent. Only a malformed id is logged; a missing id or address fails silently.
        if (cloudId.isEmpty() || url.isEmpty() || !CloudFiles::isValidCloudId(cloudId)) {
            if (!cloudId.isEmpty() && !CloudFiles::isValidCloudId(cloudId))
                palvoLog(kUploadServiceLogTag, QStringLiteral("upload error: the service gave an unusable video id"));
            co_return UploadResult::error();
        }
        auto putting = putFile(url, path, length, progress);
        const bool put = co_await putting;
        if (!self || !put)
            co_return UploadResult::error();
        // Posted only after the PUT succeeded. If it fails, the row is left untouched and gains no
        // cloud id from this run.
        auto completing = client->postJson(PalvoApi::uploadComplete(cloudId));
        const PalvoResponse completed = co_await completing;
        if (!self || !completed.isSuccess())
            co_return UploadResult::error();
        // The row gets its cloud id and the state 'syncing' in one statement, so neither is seen
        // without the other.
        auto recording = m_db.customStatement(
            QStringLiteral("UPDATE videos SET cloud_video_id=?, sync_state='syncing', updated_at_iso=? WHERE id=?"),
            {cloudId, syncStampNow(), video.id});
        const DbStatus recorded = co_await recording;
        if (!self)
            co_return UploadResult::error();
        if (!recorded.ok()) {
            palvoLog(kUploadServiceLogTag, QStringLiteral("upload error: ") + recorded.error().message);
            co_return UploadResult::error();
        }
        co_return UploadResult::ok();
    } catch (const std::exception &e) {
        // Exceptions from the calls above become the ordinary error result, so whoever waits on
        // the future has a single failure path.
        palvoLog(kUploadServiceLogTag, QStringLiteral("upload error: ") + errorText(e));
        co_return UploadResult::error();
    }
}

// Sends the file in one PUT and yields true only when the transfer ran to its end and the status
// is 2xx. The caller's `length` must be the size of the file at `path`.
Async<bool> UploadService::putFile(QString url, QString path, qint64 length, UploadProgress progress)
{
    QPointer<UploadService> self(this);
    // The file goes out as a stream: nothing holds it whole in memory.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        palvoLog(kUploadServiceLogTag, QStringLiteral("PUT exception: ") + file->errorString());
        co_return false;
    }
    // All three limits take the same 1,800,000 ms, which is 30 minutes.
    auto stream = std::make_unique<BlobStream>(m_net, m_clock,
                                               BlobStream::Limits{kPutLimitMs, kPutLimitMs, kPutLimitMs});
    // The stream's own total is ignored; progress is reported against the length announced to the
    // service. Both captures are copies, so the handler does not depend on this frame.
    stream->onSent = [progress, length](qint64 sent, qint64) {
        if (progress)
            progress(sent, length);
    };
    // Ownership of the open file moves into the stream here; `file` is null afterwards.
    auto sending = stream->put(url, std::move(file), length);
    const BlobEnd end = co_await sending;
    if (!self)
        co_return false;
    const int status = stream->status();
    // `complete` speaks of the transfer, not of the answer: a 403 with its error body also ends
    // complete. The status is therefore tested separately, and for such an answer up to 500 bytes
    // of the body are logged.
    if (end != BlobEnd::complete || status < 200 || status > 299) {
        if (end == BlobEnd::complete)
            palvoLog(kUploadServiceLogTag, QStringLiteral("PUT %1: ").arg(status)
                                               + QString::fromUtf8(stream->body().left(500)));
        else
            palvoLog(kUploadServiceLogTag, QStringLiteral("PUT exception: transfer ended (%1)").arg(int(end)));
        co_return false;
    }
    co_return true;
}

QFuture<bool> UploadService::downloadToLocal(const QString &cloudVideoId, bool light, DownloadProgress progress,
                                             qint64 videoId, std::function<bool()> stop)
{
    return runDownload(cloudVideoId, light, std::move(progress), videoId, std::move(stop)).future;
}

// Yields true only after the finished file is in place and the row points to it. Most failures
// leave the ".part" on disk, and the next run picks up from its size.
Async<bool> UploadService::runDownload(QString cloudId, bool light, DownloadProgress progress, qint64 videoId,
                                       std::function<bool()> stop)
{
    QPointer<UploadService> self(this);
    try {
        if (!m_auth.session())
            co_return false;
        const std::optional<QString> target = CloudFiles::mediaTarget(cloudId);
        if (!target)
            co_return false;
        const QString part = CloudFiles::partPath(*target);
        PartClaims &claims = PartClaims::instance();
        // The claim may belong to a stream being played, which the hook can ask to let go. The
        // hook's outcome is not looked at: tryClaim below decides, and fails if some other writer
        // still holds the ".part".
        if (claims.isClaimed(part) && releaseStream)
            releaseStream(cloudId);
        // Held in the coroutine frame, so every way out gives it back. It covers the rename too,
        // which keeps other claimants off the ".part" until it has been moved.
        const std::unique_ptr<PartClaims::Claim> claim = claims.tryClaim(part);
        if (!claim) {
            palvoLog(kDownloadLogTag, QStringLiteral("another transfer writes ") + cloudId + QStringLiteral(" now"));
            co_return false;
        }

        std::shared_ptr<PalvoApiClient> client = m_auth.apiWithToken();
        // Asked for before the ".part" is touched, so a refusal by the service costs none of the
        // bytes already fetched.
        auto asking = client->getJson(PalvoApi::videoUrl(cloudId, light));
        const PalvoResponse asked = co_await asking;
        if (!self)
            co_return false;
        if (!asked.isSuccess()) {
            palvoLog(kDownloadLogTag, QStringLiteral("url fetch failed (%1)").arg(asked.status));
            co_return false;
        }
        const std::optional<QString> url = addressFrom(asked);
        if (!url)
            co_return false;

        auto rowRead = m_db.customSelect(
            QStringLiteral("SELECT cloud_bytes, cloud_light_bytes FROM videos WHERE id = ?"), {videoId});
        const DbResult<QList<QVariantMap>> rows = co_await rowRead;
        if (!self)
            co_return false;
        // Only a fallback for servers that state no size. A failed read, a missing row, NULL and 0
        // all mean "unknown" and do not stop the download.
        std::optional<qint64> knownTotal;
        if (rows.ok() && !rows.value().isEmpty()) {
            const QVariant bytes = rows.value().first().value(light ? QStringLiteral("cloud_light_bytes")
                                                                    : QStringLiteral("cloud_bytes"));
            if (!bytes.isNull() && bytes.toLongLong() > 0)
                knownTotal = bytes.toLongLong();
        }

        const QString wanted = QLatin1String(CloudFiles::copyWord(light));
        // The marker says which copy the ".part" holds. Full and light bytes joined in one file
        // would be garbage, so on a mismatch the ".part" and its span index both go. Without a
        // marker the ".part" is kept.
        const std::optional<QString> marker = CloudFiles::readMarker(*target);
        if (marker && *marker != wanted && (QFile::exists(part) || QFile::exists(CloudFiles::spansPath(*target)))) {
            palvoLog(kDownloadLogTag, QStringLiteral("画質が変わった (%1→%2)。取り直す").arg(*marker, wanted));
            QFile::remove(part);
            QFile::remove(CloudFiles::spansPath(*target));
        }
        // The marker is written before the first byte, so a run that breaks off later still leaves
        // a ".part" the next run can identify.
        if (!CloudFiles::ensureFolderOf(*target) || !CloudFiles::writeMarker(*target, light)) {
            palvoLog(kUploadServiceLogTag, QStringLiteral("download error: cannot write the media folder"));
            co_return false;
        }
        // Must come after the mismatch check and before the size is read below: from here on the
        // size of the ".part" is the resume point.
        keepStreamedPrefix(*target, knownTotal.value_or(0));

        bool restartedAfterRefusal = false;
        // Runs once, or twice when the resume point is turned down: only `restart` loops back, and
        // a second restart gives up.
        for (;;) {
            // Read anew on each pass. A ".part" of 3,000 bytes asks for "bytes=3000-"; once
            // removed, the size is 0 and no Range header is sent.
            qint64 resume = QFileInfo(part).size();
            QFile out(part);
            qint64 count = 0;
            // Filled from the best source at hand: the total in Content-Range, then Content-Length
            // plus the resume point, then the size from the row.
            std::optional<qint64> expected;
            bool openFailed = false;
            bool stopped = false;
            bool restart = false;
            auto stream = std::make_unique<BlobStream>(m_net, m_clock,
                                                       BlobStream::Limits{kAnswerLimitMs, kIdleLimitMs, 0});
            // The handlers capture this pass's locals by reference; those live in the coroutine
            // frame while the fetch below is awaited.
            stream->onHead = [&](const BlobHead &head) {
                // With nothing to resume no range was sent, so a 416 is then treated like any
                // other bad status.
                if (head.status == 416 && resume > 0 && !restartedAfterRefusal) {
                    restart = true;
                    return false;
                }
                // An error answer has a body too; refusing it here keeps that text out of the
                // ".part".
                if (head.status != 200 && head.status != 206)
                    return false;
                bool append = false;
                if (head.status == 206) {
                    const std::optional<ContentRange> range = parseContentRange(head.contentRange);
                    // Bytes from anywhere but the resume point would land at the wrong place.
                    if (!range || range->start != resume) {
                        restart = true;
                        return false;
                    }
                    append = resume > 0;
                    if (range->total)
                        expected = *range->total;
                }
                // A 200 ignores the range and sends the file from byte 0, so the old bytes are
                // truncated and counting restarts. With 3,000 bytes on disk, a 200 of 10,000 bytes
                // gives count = 0 and expected = 10,000.
                if (!append)
                    resume = 0;
                count = resume;
                // Opened only once the answer is accepted, since truncating earlier would lose the
                // prefix to a refused request. Unbuffered, so a failed write shows at the chunk it
                // belongs to and `count` matches what was handed to the system.
                if (!out.open(QIODevice::Unbuffered | (append ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate)))) {
                    openFailed = true;
                    return false;
                }
                // Content-Length covers only this answer: 7,000 bytes after a resume at 3,000 give
                // 10,000.
                if (!expected && head.contentLength)
                    expected = *head.contentLength + resume;
                if (!expected)
                    expected = knownTotal;
                // Where this transfer starts: what arrives from here on is its own.
                if (progress)
                    progress(count, expected);
                return true;
            };
            stream->onChunk = [&](const QByteArray &chunk) {
                // Asked before the write, so the refused chunk is dropped while everything counted
                // so far stays for the next run.
                if (stop && stop()) {
                    stopped = true;
                    return false;
                }
                // A short write, such as on a full disk, shares the flag of a failed open and ends
                // the download the same way.
                if (out.write(chunk) != chunk.size()) {
                    openFailed = true;
                    return false;
                }
                count += chunk.size();
                if (progress)
                    progress(count, expected);
                return true;
            };
            const QByteArray range = resume > 0 ? "bytes=" + QByteArray::number(resume) + "-" : QByteArray();
            auto fetching = stream->get(*url, range);
            const BlobEnd end = co_await fetching;
            if (!self)
                co_return false;
            out.close();
            // Looked at before `end`, because the handler that set the flag also returned false
            // and thereby ended the stream; the tests below would take that for a failure.
            if (restart) {
                // A 416 to a full ".part", or a 206 from elsewhere: once more from 0.
                if (restartedAfterRefusal)
                    co_return false;
                // The next pass starts at 0, where a 416 no longer asks for a restart; a 206 that
                // starts elsewhere still does, and then ends the download.
                restartedAfterRefusal = true;
                QFile::remove(part);
                continue;
            }
            if (openFailed) {
                palvoLog(kUploadServiceLogTag, QStringLiteral("download error: ") + out.errorString());
                co_return false;
            }
            if (stopped) {
                palvoLog(kDownloadLogTag, QStringLiteral("譲った %1 (%2 bytes まで)").arg(cloudId).arg(count));
                co_return false;
            }
            if (end == BlobEnd::refused)
                co_return false;
            if (stream->status() != 200 && stream->status() != 206) {
                palvoLog(kDownloadLogTag, QStringLiteral("GET failed (%1)").arg(stream->status()));
                co_return false;
            }
            if (end != BlobEnd::complete) {
                palvoLog(kUploadServiceLogTag, end == BlobEnd::timedOut ? QStringLiteral("download error: timed out")
                                                                        : QStringLiteral("download error: transfer failed"));
                co_return false;
            }
            // Catches a stream that ended normally with the wrong number of bytes. With no size
            // from any source the check is skipped and the stream's own end decides.
            if (expected && *expected > 0 && count != *expected) {
                palvoLog(kDownloadLogTag, QStringLiteral("途中で切れた: %1/%2 bytes (.part は残す。次は続きから)")
                                              .arg(count)
                                              .arg(*expected));
                co_return false;
            }
            break;
        }

        // rename(2) replaces an old target in one step.
        if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(*target).constData()) != 0) {
            palvoLog(kUploadServiceLogTag, QStringLiteral("download error: could not move the file into place"));
            co_return false;
        }
        // The marker describes a ".part", and after the rename there is none. Removing it earlier
        // would leave an unmarked ".part" if the rename failed.
        QFile::remove(CloudFiles::markerPath(*target));
        // Written after the rename, so file_path does not name a file that is not there yet. If
        // the update fails the result is false, although the video is already in place.
        auto recording = m_db.customStatement(QStringLiteral("UPDATE videos SET file_path=?, local_quality=? WHERE id=?"),
                                              {*target, QString::fromLatin1(CloudFiles::copyWord(light)), videoId});
        const DbStatus recorded = co_await recording;
        if (!self)
            co_return false;
        if (!recorded.ok()) {
            palvoLog(kUploadServiceLogTag, QStringLiteral("download error: ") + recorded.error().message);
            co_return false;
        }
        // Sent after the update, so listeners that read the row again find the new path.
        m_db.notifySyncTablesChanged();
        palvoLog(kDownloadLogTag, QStringLiteral("done %1 -> %2").arg(cloudId, *target));
        co_return true;
    } catch (const std::exception &e) {
        palvoLog(kUploadServiceLogTag, QStringLiteral("download error: ") + errorText(e));
        co_return false;
    }
}

ThumbnailSync::ThumbnailSync(AuthRepository &auth, AppDatabase &db, UploadService &transfers)
    : m_auth(auth), m_db(db), m_transfers(transfers)
{
}

QFuture<ThumbnailFetchResult> ThumbnailSync::downloadThumbnail(const QString &cloudVideoId, qint64 videoId)
{
    return run(cloudVideoId, videoId).future;
}

// ThumbnailSync is no QObject and cannot be watched itself, so the pointer watches the
// UploadService whose network manager and clock the fetch uses.
Async<ThumbnailFetchResult> ThumbnailSync::run(QString cloudId, qint64 videoId)
{
    QPointer<UploadService> owner(&m_transfers);
    try {
        if (!m_auth.session())
            co_return ThumbnailFetchResult::transientFailure;
        const std::optional<QString> target = CloudFiles::thumbnailTarget(cloudId);
        if (!target)
            co_return ThumbnailFetchResult::transientFailure;
        std::shared_ptr<PalvoApiClient> client = m_auth.apiWithToken();
        auto asking = client->getJson(PalvoApi::videoThumb(cloudId));
        const PalvoResponse asked = co_await asking;
        if (!owner)
            co_return ThumbnailFetchResult::transientFailure;
        // A 404 is a definite answer and is kept apart from failures worth another try.
        if (asked.status == 404)
            co_return ThumbnailFetchResult::notOnServer;
        if (!asked.isSuccess())
            co_return ThumbnailFetchResult::transientFailure;
        const std::optional<QString> url = addressFrom(asked);
        // A successful answer without an address also counts as "no thumbnail there", not as a
        // failure.
        if (!url)
            co_return ThumbnailFetchResult::notOnServer;
        // No chunk handler is set: the image is collected in memory and read from body()
        // afterwards, within limits of 30 seconds.
        auto stream = std::make_unique<BlobStream>(m_transfers.network(), m_transfers.clock(),
                                                   BlobStream::Limits{kLimitMs, kLimitMs, kLimitMs});
        auto fetching = stream->get(*url);
        const BlobEnd end = co_await fetching;
        if (!owner)
            co_return ThumbnailFetchResult::transientFailure;
        // The address can be given out while nothing is stored behind it, so a 404 here means the
        // same as one from the service.
        if (end == BlobEnd::complete && stream->status() == 404)
            co_return ThumbnailFetchResult::notOnServer;
        // An empty body is turned away as well, or an empty file would be recorded as the
        // thumbnail.
        if (end != BlobEnd::complete || stream->status() != 200 || stream->body().isEmpty())
            co_return ThumbnailFetchResult::transientFailure;
        CloudFiles::ensureFolderOf(*target);
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failure leaves an earlier thumbnail as it was. A folder that could not be made shows up
        // here as a failed open.
        QSaveFile file(*target);
        if (!file.open(QIODevice::WriteOnly) || file.write(stream->body()) != stream->body().size() || !file.commit()) {
            palvoLog(kThumbnailLogTag, QStringLiteral("download failed: ") + file.errorString());
            co_return ThumbnailFetchResult::transientFailure;
        }
        // If this fails, the image stays on disk without a row pointing to it, and a later fetch
        // writes over it.
        auto recording = m_db.customStatement(QStringLiteral("UPDATE videos SET thumbnail_path=? WHERE id=?"),
                                              {*target, videoId});
        const DbStatus recorded = co_await recording;
        if (!owner)
            co_return ThumbnailFetchResult::transientFailure;
        if (!recorded.ok()) {
            palvoLog(kThumbnailLogTag, QStringLiteral("download failed: ") + recorded.error().message);
            co_return ThumbnailFetchResult::transientFailure;
        }
        m_db.notifySyncTablesChanged();
        co_return ThumbnailFetchResult::ok;
    } catch (const std::exception &e) {
        palvoLog(kThumbnailLogTag, QStringLiteral("download failed: ") + errorText(e));
        co_return ThumbnailFetchResult::transientFailure;
    }
}
