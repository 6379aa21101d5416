/*
 * Sends local clips to the cloud and adds rows for clips known only there. Pushing goes from
 * stage(), which picks the videos with unsent clips, to upload(), which takes each clip through
 * signing, the PUT and the completion call before storing its cloud id. That id is the only mark
 * of progress, so a clip that fails at any step before it is stored is selected again on a later
 * run. Pulling inserts the rows missing locally. The coroutines can outlive the object, so they
 * test a weak pointer to m_alive after each wait and before touching members.
 */
#include "recording_sync.h"

#include "features/settings/model/settings_repository.h"

#include "blob_stream.h"
#include "upload_service.h"

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/network/palvo_api.h"
#include "features/auth/model/auth_repository.h"
#include "features/sync/model/change_message.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QUuid>

namespace {

constexpr char kRecordingSyncLogTag[] = "SyncEngine";

// Turns a failed read into an exception, so that an error is not mistaken for an empty result.
QList<QVariantMap> recordingRows(const DbResult<QList<QVariantMap>> &result)
{
    if (!result.ok())
        throw std::runtime_error(result.error().message.toStdString());
    return result.value();
}

void statementOrThrow(const DbStatus &status)
{
    if (!status.ok())
        throw std::runtime_error(status.error().message.toStdString());
}

} // namespace

RecordingClipSync::RecordingClipSync(AuthRepository &auth, AppDatabase &db, UploadService &transfers)
    : m_auth(auth), m_db(db), m_transfers(transfers)
{
}

// Coroutines still waiting test whether their weak pointer has expired, which happens when this
// object's members are destroyed; they do not read the value.
RecordingClipSync::~RecordingClipSync() { *m_alive = false; }

QFuture<void> RecordingClipSync::pushRecordings() { return stage().future; }

Task RecordingClipSync::stage()
{
    // m_alive is the one strong owner, so a weak copy expires together with the object. A strong
    // copy held here would keep the flag alive and defeat the test.
    std::weak_ptr<bool> alive = m_alive;
    try {
        auto settingRead = m_db.getSetting(SettingKeys::recordingSyncEnabled.name());
        const DbResult<std::optional<QString>> setting = co_await settingRead;
        if (alive.expired())
            co_return;
        // An unreadable setting does not hold the family's clips back.
        if (setting.ok() && !SettingKeys::recordingSyncEnabled.read(setting.value()))
            co_return;
        // Only the videos with a clip still to send: the rest never reach this thread.
        auto videosRead = m_db.customSelect(QStringLiteral(
            "SELECT v.id, v.cloud_video_id FROM videos AS v WHERE v.cloud_video_id IS NOT NULL AND v.cloud_video_id <> '' "
            "AND EXISTS (SELECT 1 FROM recording_chunks AS c WHERE c.video_id = v.id "
            "AND (c.cloud_id IS NULL OR c.cloud_id = ''))"));
        // Throws on a failed read, before the test for a destroyed object; the handler at the end
        // therefore uses no member.
        const QList<QVariantMap> rows = recordingRows(co_await videosRead);
        if (alive.expired())
            co_return;
        // Maps the local video id to its cloud id, the form in which upload() looks up each clip's
        // video.
        QMap<qint64, QString> map;
        for (const QVariantMap &row : rows)
            map.insert(row.value(QStringLiteral("id")).toLongLong(), row.value(QStringLiteral("cloud_video_id")).toString());
        if (map.isEmpty())
            co_return;
        auto uploading = pushPending(map);
        co_await uploading;
    } catch (const std::exception &e) {
        palvoLog(kRecordingSyncLogTag, QStringLiteral("pushRecordings: ") + errorText(e));
    }
}

QFuture<int> RecordingClipSync::pushPending(const QMap<qint64, QString> &cloudIdsByVideo)
{
    // upload() takes the map by value, so its coroutine keeps a copy of its own while the caller's
    // may already be gone.
    return upload(cloudIdsByVideo).future;
}

Async<int> RecordingClipSync::upload(QMap<qint64, QString> cloudIdsByVideo)
{
    // Without a session nothing is read or sent, and the count is 0.
    if (!m_auth.session())
        co_return 0;
    std::weak_ptr<bool> alive = m_alive;
    auto clipsRead = m_db.customSelect(QStringLiteral(
        "SELECT id, video_id, video_start_ms, duration_ms, file_path, kind, cloud_id FROM recording_chunks "
        "WHERE cloud_id IS NULL OR cloud_id = '' ORDER BY id"));
    // The query returns unsent clips of all videos; those whose video is not in the map are passed
    // over in the loop.
    const QList<QVariantMap> clips = recordingRows(co_await clipsRead);
    if (alive.expired())
        co_return 0;
    int uploaded = 0;
    for (const QVariantMap &clip : clips) {
        const QString videoCloudId = cloudIdsByVideo.value(clip.value(QStringLiteral("video_id")).toLongLong());
        const QString path = clip.value(QStringLiteral("file_path")).toString();
        // A clip whose file is absent is skipped without being marked, so it is looked at again on
        // the next run.
        if (videoCloudId.isEmpty() || path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        // A new id for each attempt, kept in the database only after the server has accepted the
        // completion. An attempt that stops earlier leaves no trace in the row.
        const QString clipId = QUuid::createUuid().toString(QUuid::Id128);
        // Measured once, so that the signing request, the PUT and the completion call all name the
        // same size.
        const qint64 length = QFileInfo(path).size();
        const QString kind = clip.value(QStringLiteral("kind")).isNull() ? QStringLiteral("video")
                                                                         : clip.value(QStringLiteral("kind")).toString();
        const QJsonObject body{{QStringLiteral("clipId"), clipId},
                               {QStringLiteral("videoId"), videoCloudId},
                               {QStringLiteral("videoStartMs"), clip.value(QStringLiteral("video_start_ms")).toLongLong()},
                               {QStringLiteral("durationMs"), clip.value(QStringLiteral("duration_ms")).toLongLong()},
                               {QStringLiteral("kind"), kind},
                               {QStringLiteral("sizeBytes"), length}};
        std::shared_ptr<PalvoApiClient> client = m_auth.apiWithToken();
        auto signing = client->postJson(ApiConfig::baseUrl() + QStringLiteral("/api/recordings/sign"), body);
        const PalvoResponse signed_ = co_await signing;
        if (alive.expired())
            co_return uploaded;
        const std::optional<QJsonObject> answer = signed_.asJsonMap();
        const QString url = answer ? answer->value(QLatin1String("url")).toString() : QString();
        // A refused signature skips this clip alone, and the loop goes on with the next one.
        if (!signed_.isSuccess() || url.isEmpty())
            continue;
        auto putting = put(url, path, length);
        const bool sent = co_await putting;
        if (alive.expired())
            co_return uploaded;
        if (!sent)
            continue;
        // Sent only after the PUT succeeded, under the same clip id that was signed.
        auto completing = client->postJson(ApiConfig::baseUrl() + QStringLiteral("/api/recordings/") + clipId
                                               + QStringLiteral("/complete"),
                                           QJsonObject{{QStringLiteral("sizeBytes"), length}});
        const PalvoResponse completed = co_await completing;
        if (alive.expired())
            co_return uploaded;
        // Only an accepted completion gives the clip its id; otherwise it goes again next tick.
        if (!completed.isSuccess())
            continue;
        // Storing the id takes the clip out of the pending query, so later runs leave it alone.
        auto recording = m_db.customStatement(QStringLiteral("UPDATE recording_chunks SET cloud_id=?, updated_at_iso=? WHERE id=?"),
                                              {clipId, syncStampNow(), clip.value(QStringLiteral("id"))});
        // Unlike a failed request, a failed database write throws and ends the whole run, leaving
        // the remaining clips for later.
        statementOrThrow(co_await recording);
        if (alive.expired())
            co_return uploaded;
        // Counted only once the row holds its cloud id, so the result is the number of clips fully
        // recorded as sent.
        ++uploaded;
    }
    co_return uploaded;
}

Async<bool> RecordingClipSync::put(QString url, QString path, qint64 length)
{
    std::weak_ptr<bool> alive = m_alive;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        co_return false;
    // The stream lives in the coroutine's frame until the transfer ends, and its status is still
    // needed after the wait.
    auto stream = std::make_unique<BlobStream>(m_transfers.network(), m_transfers.clock(),
                                               BlobStream::Limits{kPutIdleLimitMs, kPutIdleLimitMs, 0});
    auto sending = stream->put(url, std::move(file), length);
    const BlobEnd end = co_await sending;
    if (alive.expired())
        co_return false;
    // A transfer can run to its end and still carry an error answer such as 403, so both the
    // ending and a 2xx status are required.
    co_return end == BlobEnd::complete && stream->status() >= 200 && stream->status() <= 299;
}

QFuture<void> RecordingClipSync::pullMeta(const QJsonArray &recordings, const QMap<QString, qint64> &videoIds)
{
    return pull(recordings, videoIds).future;
}

// The arguments are copies because the coroutine goes on using them after pullMeta() has returned.
Task RecordingClipSync::pull(QJsonArray recordings, QMap<QString, qint64> videoIds)
{
    std::weak_ptr<bool> alive = m_alive;
    for (const QJsonValue &value : recordings) {
        if (!value.isObject())
            continue;
        const QJsonObject r = value.toObject();
        const QString id = r.value(QLatin1String("id")).toString();
        const QString video = r.value(QLatin1String("videoId")).toString();
        // A local row needs the local video id, so a clip whose video is not in the map is passed
        // over until a later pull names it.
        if (id.isEmpty() || !videoIds.contains(video))
            continue;
        // Looked up by cloud id before inserting, so pulling the same list twice adds one row and
        // clips uploaded from here are not doubled. A row already present is left unchanged, even
        // if the description differs.
        auto existing = m_db.customSelect(QStringLiteral("SELECT id FROM recording_chunks WHERE cloud_id = ? LIMIT 1"), {id});
        const QList<QVariantMap> found = recordingRows(co_await existing);
        if (alive.expired())
            co_return;
        if (!found.isEmpty())
            continue;
        const QString kind = r.value(QLatin1String("kind")).toString(QStringLiteral("video"));
        // The row carries its cloud id from the start, so the pending query in upload() does not
        // select it. Missing times become 0 and a missing kind becomes video.
        auto inserting = m_db.customStatement(
            QStringLiteral("INSERT INTO recording_chunks (video_id, video_start_ms, duration_ms, file_path, kind, cloud_id, "
                           "updated_at_iso) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {videoIds.value(video), qint64(r.value(QLatin1String("videoStartMs")).toDouble(0)),
             qint64(r.value(QLatin1String("durationMs")).toDouble(0)), QString(QLatin1String("")), kind, id,
             r.value(QLatin1String("updatedAt")).toString()});
        // A failed insert throws and ends the pull; rows already inserted stay, and the next pull
        // finds them by cloud id.
        statementOrThrow(co_await inserting);
        if (alive.expired())
            co_return;
    }
}
