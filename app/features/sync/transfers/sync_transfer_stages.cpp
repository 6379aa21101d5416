/*
 * Runs the file work of a sync tick as coroutines: it selects rows of the videos table, hands them
 * to the upload and thumbnail services and publishes progress through the engine's activity
 * values. An engine has to be attached first; without one, or without a session, uploads,
 * thumbnails and downloads end at once. Background workers and the player's single fetch share one
 * in-flight set, so they do not transfer the same video side by side. The object or the engine can
 * disappear during a wait, so the coroutines test a weak pointer before they go on using members.
 * Speeds measured by finished downloads feed the later choice between the light and the full copy.
 */
#include "sync_transfer_stages.h"

#include "features/settings/model/settings_repository.h"

#include "upload_service.h"

#include "core/db/app_database.h"
#include "core/db/sql_connection.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/media/media_paths.h"
#include "core/media/media_types.h"
#include "core/time/clock.h"
#include "features/auth/model/auth_repository.h"
#include "features/sync/model/download_policy.h"
#include "features/sync/model/sync_engine.h"

#include <QFileInfo>
#include <QHash>

#include <chrono>

namespace {

constexpr char kSyncTransferStagesLogTag[] = "SyncEngine";

// Turns a failed query into an exception, so a stage stops at the first list it cannot read
// instead of taking it for an empty one.
QList<QVariantMap> rowsOrThrow(const DbResult<QList<QVariantMap>> &result)
{
    if (!result.ok())
        throw std::runtime_error(result.error().message.toStdString());
    return result.value();
}

// NULL, or a column absent from the row, becomes nullopt, while an empty text stays a present but
// empty value.
std::optional<QString> optionalText(const QVariant &v)
{
    return v.isNull() ? std::nullopt : std::optional(v.toString());
}

// Reads the row by column name, so a name missing from the select raises no error: the id would
// silently become 0 and a text empty. Keep it in step with kVideoUploadColumns.
Video uploadRow(const QVariantMap &row)
{
    Video v;
    v.id = row.value(QStringLiteral("id")).toLongLong();
    v.title = row.value(QStringLiteral("title")).toString();
    v.kind = row.value(QStringLiteral("kind")).toString();
    v.filePath = optionalText(row.value(QStringLiteral("file_path")));
    v.contentHash = optionalText(row.value(QStringLiteral("content_hash")));
    const QVariant duration = row.value(QStringLiteral("duration_ms"));
    // An unknown duration leaves the field at its default instead of storing a 0 that looks like a
    // real length.
    if (!duration.isNull())
        v.durationMs = duration.toLongLong();
    v.cloudVideoId = optionalText(row.value(QStringLiteral("cloud_video_id")));
    v.syncState = row.value(QStringLiteral("sync_state")).toString();
    return v;
}

// Shared by both upload queries, because uploadRow reads exactly these names.
constexpr char kVideoUploadColumns[] = "id, title, kind, file_path, content_hash, duration_ms, cloud_video_id, sync_state";

// Used by the count and by the batch query, so the total shown and the videos picked follow one
// rule. The callers append further AND terms to it, so an OR added here would need parentheses.
const QString kPendingDownloadWhere = QStringLiteral(
    "cloud_video_id IS NOT NULL AND cloud_video_id <> '' AND file_path IS NULL AND sync_state = 'synced' "
    "AND kind = 'local'");

} // namespace

// The state of one download batch, held through a shared pointer by its workers and their progress
// callbacks, and therefore alive until the last of them lets go.
struct SyncTransferStages::Batch
{
    // Pairs of video id and cloud id that no worker has taken yet.
    QList<QPair<qint64, QString>> queue;
    // Counts the whole run, not this batch; doneBefore holds the videos of the batches before it.
    int total = 0;
    int doneBefore = 0;
    bool light = false;
    // Counts failed and skipped videos too, so the index moves on whatever the outcome.
    int finished = 0;
    // Keyed by video id. A worker removes its entry when a transfer ends, so the sums cover only
    // the transfers still running.
    QHash<qint64, qint64> received;
    QHash<qint64, qint64> expected;
};

// Keeps references only, so all five services have to outlive this object.
SyncTransferStages::SyncTransferStages(AuthRepository &auth, AppDatabase &db, Clock &clock, UploadService &uploads,
                                       ThumbnailSync &thumbnails)
    : m_auth(auth), m_db(db), m_clock(clock), m_uploads(uploads), m_thumbnails(thumbnails)
{
}

// The coroutines do not read this flag; they test whether their weak pointer has expired, which
// happens when the member is destroyed just after this body. A strong copy of m_alive kept
// elsewhere would defeat that test.
SyncTransferStages::~SyncTransferStages() { *m_alive = false; }

void SyncTransferStages::attach(SyncEngine &engine) { m_engine = &engine; }

// Checks the engine as well as the session, which lets a stage use m_engine without a further test
// up to its first co_await.
bool SyncTransferStages::hasSession() const { return m_engine && m_auth.session().has_value(); }

// Forgets all misses together, at most once per 600,000 ms (10 minutes), counted from the last
// expiry and not from each miss. A miss noted 9 minutes after an expiry can thus be dropped 1
// minute later. The first call has no earlier time and expires at once.
void SyncTransferStages::expireThumbMissIfStale()
{
    const qint64 now = m_clock.nowUs();
    if (m_lastThumbMissExpiryUs && now - *m_lastThumbMissExpiryUs < usFromMs(kThumbMissMemoryMs))
        return;
    // Stamped before the test for an empty memory, so the period also starts anew when there was
    // nothing to forget.
    m_lastThumbMissExpiryUs = now;
    if (!m_engine || m_engine->thumbMissing().isEmpty())
        return;
    palvoLog(kSyncTransferStagesLogTag, QStringLiteral("thumb-miss memory expired (%1 entries) — will retry")
                                            .arg(m_engine->thumbMissing().size()));
    m_engine->thumbMissing().clear();
}

QFuture<void> SyncTransferStages::repairMissingThumbnails()
{
    return pathRepair(QStringLiteral("thumbnail_path"), QStringLiteral("thumbnail_path IS NOT NULL AND thumbnail_path <> ''"),
                      QStringLiteral("thumbnail"))
        .future;
}

// A cloud video's file found nowhere comes again from the cloud. A file that is
// there stays, whatever its size: it is the family's own copy (an empty one
// too), and downloads only put complete files in place.
QFuture<void> SyncTransferStages::repairMissingLocalFiles()
{
    return pathRepair(QStringLiteral("file_path"),
                      QStringLiteral("kind = 'local' AND file_path IS NOT NULL AND file_path <> '' "
                                     "AND cloud_video_id IS NOT NULL"),
                      QStringLiteral("media"))
        .future;
}

// A worker compares each stored path with what is on disk, then the differing rows are updated one
// by one. `column` and `where` become part of the SQL text, so they must be fixed strings from the
// code. The parameters are taken by value because the coroutine outlives the caller's arguments.
Task SyncTransferStages::pathRepair(QString column, QString where, QString what)
{
    // Taken before the first wait: afterwards `this` may be gone, and only this local copy can
    // tell.
    std::weak_ptr<bool> alive = m_alive;
    try {
        // The paths are checked on the worker; only those to change come back.
        auto reading = m_db.run([root = MediaPaths::root(), select = QStringLiteral("SELECT id, %1 FROM videos WHERE %2")
                                                                     .arg(column, where)](SqlSession &s) {
            QList<QPair<qint64, std::optional<QString>>> changes;
            s.connection().forEachRowInPlace(select, {}, [&](const SqlRowView &row) {
                const QString stored = row.text(1).toString();
                // Three outcomes: the same path means the row is left alone, another path means
                // the file was found under the current root, and nullopt means it was not found.
                const std::optional<QString> found = MediaPaths::resolveUnder(root, stored);
                if (!found || *found != stored)
                    changes.append({row.integer(0), found});
            });
            return changes;
        });
        const DbResult<QList<QPair<qint64, std::optional<QString>>>> changes = co_await reading;
        if (alive.expired())
            co_return;
        if (!changes.ok())
            throw std::runtime_error(changes.error().message.toStdString());
        int rerooted = 0, cleared = 0;
        for (const auto &[id, found] : changes.value()) {
            // An empty QVariant writes NULL. For file_path that makes a synced video with a cloud
            // id match kPendingDownloadWhere, so a later download run fetches it again.
            auto writing = m_db.customStatement(QStringLiteral("UPDATE videos SET %1=? WHERE id=?").arg(column),
                                                {found ? QVariant(*found) : QVariant(), id});
            const DbStatus written = co_await writing;
            if (alive.expired())
                co_return;
            if (!written.ok())
                throw std::runtime_error(written.error().message.toStdString());
            ++(found ? rerooted : cleared);
        }
        // One notice covers all updated rows, and a run that changed nothing sends none.
        if (rerooted + cleared > 0) {
            palvoLog(kSyncTransferStagesLogTag,
                     QStringLiteral("%1 repair: re-rooted=%2 cleared=%3").arg(what).arg(rerooted).arg(cleared));
            m_db.notifySyncTablesChanged();
        }
    } catch (...) {
        // The error ends here, so the caller's future finishes normally and a failed repair shows
        // only in the log. Rows updated before the failure keep their new value.
        palvoLog(kSyncTransferStagesLogTag,
                 QStringLiteral("%1 repair failed: ").arg(what) + errorText(std::current_exception()));
    }
}

QFuture<void> SyncTransferStages::processPendingUploads() { return uploads().future; }

// Joins two lists: videos without a cloud id, and videos with a file whose state is neither synced
// nor syncing. They are then sent one after another. Each list is capped at 20, so a pass handles
// at most 40; ids 1 to 20 and 15 to 34, for example, give 34 videos.
Task SyncTransferStages::uploads()
{
    if (!hasSession())
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    auto settingRead = m_db.getSetting(SettingKeys::videoFileSyncEnabled.name());
    const DbResult<std::optional<QString>> setting = co_await settingRead;
    // Both tests are needed after a wait, because the engine can be destroyed while this object
    // lives on.
    if (alive.expired() || !m_engine)
        co_return;
    // An unreadable setting does not hold the family's videos back.
    const bool fileUpload = !setting.ok() || SettingKeys::videoFileSyncEnabled.read(setting.value());
    // Does not ask for a file, since these rows also serve the metadata push when file upload is
    // switched off.
    auto listA = m_db.customSelect(QStringLiteral("SELECT %1 FROM videos WHERE cloud_video_id IS NULL AND kind = 'local' "
                                                  "ORDER BY id LIMIT %2")
                                       .arg(QLatin1String(kVideoUploadColumns))
                                       .arg(kUploadList));
    const QList<QVariantMap> first = rowsOrThrow(co_await listA);
    if (alive.expired() || !m_engine)
        co_return;
    QList<Video> videos;
    for (const QVariantMap &row : first)
        videos.append(uploadRow(row));
    // With file upload off, only the first list is used and no file is sent.
    if (!fileUpload) {
        auto pushing = m_engine->pushMetaOnly(videos);
        co_await pushing;
        co_return;
    }
    // In SQL a NULL sync_state does not satisfy NOT IN, so such a row is not picked here.
    auto listB = m_db.customSelect(
        QStringLiteral("SELECT %1 FROM videos WHERE file_path IS NOT NULL AND kind = 'local' "
                       "AND sync_state NOT IN ('synced', 'syncing') ORDER BY id LIMIT %2")
            .arg(QLatin1String(kVideoUploadColumns))
            .arg(kUploadList));
    const QList<QVariantMap> second = rowsOrThrow(co_await listB);
    if (alive.expired() || !m_engine)
        co_return;
    // A video without a cloud id can be in both lists; the set keeps it from being uploaded twice
    // in one pass.
    QSet<qint64> seen;
    for (const Video &v : videos)
        seen.insert(v.id);
    for (const QVariantMap &row : second) {
        const Video v = uploadRow(row);
        if (!seen.contains(v.id)) {
            seen.insert(v.id);
            videos.append(v);
        }
    }
    if (videos.isEmpty())
        co_return;
    palvoLog(kSyncTransferStagesLogTag, QStringLiteral("auto-upload %1 videos").arg(videos.size()));
    // The progress callback captures this guarded pointer and not `this`, so a late report finds
    // null once the engine is gone.
    QPointer<SyncEngine> engine = m_engine;
    for (int i = 0; i < videos.size(); ++i) {
        const Video &video = videos.at(i);
        // Changes a copy of the current value, so the fields not set here, such as the download
        // numbers, keep their contents.
        SyncActivity a = engine->activity.value();
        a.busy = true;
        a.uploadingIndex = i + 1;
        a.uploadingTotal = int(videos.size());
        a.uploadBytesSent = a.uploadBytesTotal = 0;
        engine->activity.set(a);
        try {
            auto sending = m_uploads.upload(video, [engine](qint64 sent, qint64 total) {
                if (!engine)
                    return;
                SyncActivity p = engine->activity.value();
                p.uploadBytesSent = sent;
                // A total of zero or less is published as 0.
                p.uploadBytesTotal = total > 0 ? total : 0;
                engine->activity.set(p);
            });
            const UploadResult result = co_await sending;
            if (alive.expired() || !engine)
                co_return;
            // Memberships are pushed only after a successful upload; a result without success just
            // moves on to the next video.
            if (result.success) {
                auto pushing = engine->pushMembershipsFor(video.id);
                co_await pushing;
                if (alive.expired() || !engine)
                    co_return;
            }
        } catch (...) {
            // Caught per video, so one failing upload does not hold up the others in the list.
            palvoLog(kSyncTransferStagesLogTag, QStringLiteral("upload failed for %1: ").arg(video.id)
                                                    + errorText(std::current_exception()));
        }
    }
}

QFuture<bool> SyncTransferStages::hasObtainableThumbnailsPending() { return thumbnailsPending().future; }

// Asks the picker for a single candidate, so this answer and the real thumbnail pass follow the
// same rule. A failed read leaves as an exception and not as "nothing pending".
Async<bool> SyncTransferStages::thumbnailsPending()
{
    std::weak_ptr<bool> alive = m_alive;
    auto reading = m_db.run([pick = thumbnailPicker()](SqlSession &s) { return !pick(s, 1).isEmpty(); });
    const DbResult<bool> pending = co_await reading;
    if (alive.expired())
        co_return false;
    if (!pending.ok())
        throw std::runtime_error(pending.error().message.toStdString());
    co_return pending.value();
}

// Returns a function for the database worker. It carries copies of the engine's sets, because the
// UI thread may change the originals while the query runs.
std::function<QList<SyncTransferStages::ThumbnailCandidate>(SqlSession &, int)> SyncTransferStages::thumbnailPicker() const
{
    // The engine's memory of what the service has, copied for the worker.
    QSet<QString> available, missing;
    if (m_engine) {
        available = m_engine->thumbAvailable();
        missing = m_engine->thumbMissing();
    }
    const bool known = m_engine != nullptr;
    return [available, missing, known](SqlSession &s, int limit) {
        QList<ThumbnailCandidate> out;
        s.connection().forEachRowInPlace(
            QStringLiteral("SELECT id, cloud_video_id, file_path FROM videos WHERE kind = 'local' AND thumbnail_path IS NULL "
                           "ORDER BY id"),
            {}, [&](const SqlRowView &row) {
                // Only stops the collecting; the remaining rows are still visited. A LIMIT in the
                // SQL would not do, as it would also count rows that the test below rejects.
                if (out.size() >= limit)
                    return;
                ThumbnailCandidate c{row.integer(0), row.text(1).toString(), row.text(2).toString()};
                // An id in both sets counts as obtainable, because `available` is asked first.
                // Without an engine nothing is known and no cloud picture counts.
                const bool obtainable = known && (available.contains(c.cloud) || !missing.contains(c.cloud));
                // A row with a file is judged by the file alone, so an audio file is left out even
                // if it has a cloud id. A row without a file needs a cloud id whose picture may be
                // obtainable.
                if (!c.file.isEmpty() ? !isAudioPath(c.file) : (!c.cloud.isEmpty() && obtainable))
                    out.append(c);
            });
        return out;
    };
}

QFuture<void> SyncTransferStages::processPendingThumbnails() { return thumbnails().future; }

// Tries the cloud picture first and falls back to making one from the local file, for at most 8
// videos per pass.
Task SyncTransferStages::thumbnails()
{
    if (!hasSession())
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    auto reading = m_db.run([pick = thumbnailPicker()](SqlSession &s) { return pick(s, kThumbnailsPerTick); });
    const DbResult<QList<ThumbnailCandidate>> picked = co_await reading;
    if (alive.expired() || !m_engine)
        co_return;
    if (!picked.ok())
        throw std::runtime_error(picked.error().message.toStdString());
    const QList<ThumbnailCandidate> &candidates = picked.value();
    QPointer<SyncEngine> engine = m_engine;
    for (const ThumbnailCandidate &c : candidates) {
        // Reads the live set, not the picker's copy, so a miss noted since then is respected. A
        // video already known as missing goes straight to its file.
        if (!c.cloud.isEmpty() && !engine->thumbMissing().contains(c.cloud)) {
            auto fetching = m_thumbnails.downloadThumbnail(c.cloud, c.id);
            const ThumbnailFetchResult result = co_await fetching;
            if (alive.expired() || !engine)
                co_return;
            if (result == ThumbnailFetchResult::ok) {
                engine->thumbMissing().remove(c.cloud);
                continue;
            }
            // Only this result is remembered; other failures leave the video eligible for the next
            // pass. The id must also leave thumbAvailable, since the picker lets that set win over
            // thumbMissing.
            if (result == ThumbnailFetchResult::notOnServer) {
                engine->thumbMissing().insert(c.cloud);
                engine->thumbAvailable().remove(c.cloud);
            }
        }
        // The request is not awaited, so the pass can end before the picture exists. A candidate
        // without a file simply waits for a later pass.
        if (!c.file.isEmpty() && engine->thumbnailRequester)
            engine->thumbnailRequester(c.id, c.file);
    }
}

QFuture<void> SyncTransferStages::processPendingDownloads() { return downloads().future; }

// Works through the pending videos in batches of 10, then replaces up to 2 light copies by full
// ones. With 23 pending videos the batches hold 10, 10 and 3, `done` starts them at 0, 10 and 20,
// and a fourth, empty select ends the loop.
Task SyncTransferStages::downloads()
{
    if (!hasSession())
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    QPointer<SyncEngine> engine = m_engine;
    const DownloadPolicy policy = engine->downloadPolicyReader();
    const NetworkCost cost = engine->networkCostReader();
    // The policy is logged only when this pair changes, not on every tick.
    const QString key = downloadPolicyName(policy) + QLatin1Char('/') + QLatin1String(networkCostName(cost));
    if (key != m_lastPolicyKey) {
        m_lastPolicyKey = key;
        debugLogPolicy(policy, cost);
    }
    if (!automaticDownloadAllowed(policy, cost)) {
        // An earlier stage may have left the activity busy, and no batch will follow to update it.
        if (engine->activity.value().busy) {
            SyncActivity a = engine->activity.value();
            a.busy = false;
            engine->activity.set(a);
        }
        co_return;
    }
    if (engine->playbackActive())
        co_return;
    // Chosen once, so all pending videos of a run get the same quality even though the measured
    // speed changes on the way.
    const bool light = chooseLightCopy(engine->downloadQualityReader(), cost, engine->speed().value());

    auto counting = m_db.customSelect(QStringLiteral("SELECT COUNT(*) AS n FROM videos WHERE ") + kPendingDownloadWhere);
    const QList<QVariantMap> counted = rowsOrThrow(co_await counting);
    if (alive.expired() || !engine)
        co_return;
    // Counted once before the loop. Videos that become pending meanwhile are still fetched, but do
    // not raise the total.
    const int total = counted.isEmpty() ? 0 : counted.first().value(QStringLiteral("n")).toInt();

    // Each video is tried once per run: a failing one (no service, no file there)
    // would otherwise be selected again and again within the tick.
    QSet<qint64> tried;
    int done = 0;
    while (!engine->playbackActive()) {
        QStringList skip;
        for (qint64 id : tried)
            skip.append(QString::number(id));
        auto selecting = m_db.customSelect(
            QStringLiteral("SELECT id, cloud_video_id FROM videos WHERE ") + kPendingDownloadWhere
            + (skip.isEmpty() ? QString() : QStringLiteral(" AND id NOT IN (%1)").arg(skip.join(QLatin1Char(','))))
            + QStringLiteral(" LIMIT %1").arg(kDownloadBatch));
        const QList<QVariantMap> rows = rowsOrThrow(co_await selecting);
        if (alive.expired() || !engine)
            co_return;
        if (rows.isEmpty())
            break;
        QList<QPair<qint64, QString>> batch;
        for (const QVariantMap &row : rows) {
            const qint64 id = row.value(QStringLiteral("id")).toLongLong();
            // Marked before the transfer starts, so a video that fails or is skipped is not
            // selected again in this run.
            tried.insert(id);
            batch.append({id, row.value(QStringLiteral("cloud_video_id")).toString()});
        }
        // The next select waits for the whole batch, so its query already sees what these
        // transfers stored.
        auto running = downloadBatch(batch, total, light, done);
        co_await running;
        if (alive.expired() || !engine)
            co_return;
        // Adds the batch size and not the successes, which keeps the index in line with the videos
        // tried.
        done += int(batch.size());
    }

    // Left out when the light copy was chosen, as it would fetch the same quality again. It runs
    // once per call and needs no list of tried ids.
    if (!engine->playbackActive() && !light) {
        auto selecting = m_db.customSelect(QStringLiteral(
            "SELECT id, cloud_video_id FROM videos WHERE cloud_video_id IS NOT NULL AND cloud_video_id <> '' "
            "AND file_path IS NOT NULL AND local_quality = 'light' AND sync_state = 'synced' AND kind = 'local' "
            "LIMIT %1").arg(kUpgradesPerTick));
        const QList<QVariantMap> rows = rowsOrThrow(co_await selecting);
        if (alive.expired() || !engine)
            co_return;
        if (!rows.isEmpty()) {
            QList<QPair<qint64, QString>> upgrades;
            for (const QVariantMap &row : rows)
                upgrades.append({row.value(QStringLiteral("id")).toLongLong(),
                                 row.value(QStringLiteral("cloud_video_id")).toString()});
            palvoLog(kSyncTransferStagesLogTag, QStringLiteral("%1 本を良い画質へ取り直す").arg(upgrades.size()));
            // Counted as a run of its own, so the display starts over, for example at 1 of 2.
            auto upgrading = downloadBatch(upgrades, int(upgrades.size()), false, 0);
            co_await upgrading;
            if (alive.expired() || !engine)
                co_return;
        }
    }
    // Also reached when playback ended the loop early, so the speeds measured until then are kept.
    auto saving = saveLinkSpeed(m_db, engine->speed());
    co_await saving;
}

// Builds the progress from all running transfers. With a total of 23, 10 done before and 2
// finished, the index is 13.
void SyncTransferStages::publishBatch(const Batch &batch)
{
    if (!m_engine)
        return;
    SyncActivity a = m_engine->activity.value();
    a.busy = true;
    // The + 1 points at the video in progress; after the last one it would give 24 of 23, which
    // the minimum prevents.
    a.downloadIndex = std::min(batch.total, batch.doneBefore + batch.finished + 1);
    a.downloadTotal = batch.total;
    a.downloadBytesReceived = 0;
    a.downloadBytesTotal = 0;
    for (qint64 v : batch.received)
        a.downloadBytesReceived += v;
    // A transfer of unknown size has no entry here but does count in the received bytes: one at 4
    // of 10 MB and one at 1 MB of unknown size give 5 of 10 MB.
    for (qint64 v : batch.expected)
        a.downloadBytesTotal += v;
    m_engine->activity.set(a);
}

// Starts at most three workers on one shared queue and ends when all have returned. Two videos get
// two workers.
Task SyncTransferStages::downloadBatch(QList<QPair<qint64, QString>> videos, int total, bool light, int doneBefore)
{
    std::weak_ptr<bool> alive = m_alive;
    palvoLog(kSyncTransferStagesLogTag, QStringLiteral("auto-download %1 videos (%2 本ずつ / 全体 %3 本)")
                                            .arg(videos.size())
                                            .arg(kDownloadWorkers)
                                            .arg(total));
    auto batch = std::make_shared<Batch>();
    batch->queue = videos;
    batch->total = total;
    batch->doneBefore = doneBefore;
    batch->light = light;
    // Published before the first byte arrives, so the new index shows without waiting for the
    // network.
    publishBatch(*batch);
    QList<QFuture<void>> workers;
    const int count = std::min<int>(int(videos.size()), kDownloadWorkers);
    for (int i = 0; i < count; ++i)
        workers.append(worker(batch).future);
    // The workers are already running, so awaiting them in turn costs no more time than the
    // slowest one.
    for (QFuture<void> &w : workers) {
        QFuture<void> running = w;
        co_await running;
        if (alive.expired())
            co_return;
    }
}

// Takes videos until the queue is empty or playback begins. There is no co_await between the test
// for an empty queue and takeFirst, so another worker cannot take the last entry in between.
Task SyncTransferStages::worker(std::shared_ptr<Batch> batch)
{
    std::weak_ptr<bool> alive = m_alive;
    QPointer<SyncEngine> engine = m_engine;
    while (!batch->queue.isEmpty()) {
        // On playback the rest of the queue stays untouched; those videos still match the pending
        // query on a later run.
        if (!engine || engine->playbackActive())
            co_return;
        const auto [videoId, cloudId] = batch->queue.takeFirst();
        // The player's fetch may already be loading this video. It is then skipped but still
        // counted as finished.
        if (!m_inFlight.contains(videoId)) {
            m_inFlight.insert(videoId);
            const qint64 startedUs = m_clock.nowUs();
            auto from = std::make_shared<std::optional<qint64>>(); // a resumed transfer's first byte
            bool ok = false;
            try {
                // The last argument is a stop test that turns true when playback starts, so a
                // transfer already running can give way too.
                auto downloading = m_uploads.downloadToLocal(
                    cloudId, batch->light,
                    [this, batch, videoId = videoId, alive, from](qint64 received, std::optional<qint64> expected) {
                        // The callback uses `this` to publish, so it must check first that the
                        // object still exists.
                        if (alive.expired())
                            return;
                        // Remembers the first reported position. A transfer that resumes at 30 MB
                        // and ends at 50 MB counts as 20 MB of traffic; the full 50 would
                        // overstate the speed.
                        if (!*from)
                            *from = received;
                        batch->received[videoId] = received;
                        if (expected)
                            batch->expected[videoId] = *expected;
                        publishBatch(*batch);
                    },
                    videoId, [engine] { return !engine || engine->playbackActive(); });
                ok = co_await downloading;
            } catch (...) {
                palvoLog(kSyncTransferStagesLogTag, QStringLiteral("download failed for %1: ").arg(videoId)
                                                        + errorText(std::current_exception()));
            }
            if (alive.expired())
                co_return;
            // A transfer that stalled, was stopped or cut off measured its wait, not the link.
            if (engine && ok)
                engine->speed().record(batch->received.value(videoId) - from->value_or(0),
                                       std::chrono::microseconds(m_clock.nowUs() - startedUs));
            // Runs after success and failure alike; an id left in the set would block this video
            // for later workers and for fetch. The byte entries go only now because the speed
            // record above still reads them.
            m_inFlight.remove(videoId);
            batch->received.remove(videoId);
            batch->expected.remove(videoId);
        }
        ++batch->finished;
        publishBatch(*batch);
    }
}

void SyncTransferStages::fetchNow(qint64 videoId, bool light, std::function<void(bool ok)> done)
{
    auto fetched = fetch(videoId, light).future;
    // The engine is the context of the continuation, so `done` is not called if the engine is
    // destroyed first.
    fetched.then(m_engine ? static_cast<QObject *>(m_engine.data()) : nullptr,
                 [done = std::move(done)](bool ok) { done(ok); })
        .onFailed([] {});
}

// Loads one video for the player. True means the file is there, including when it already was and
// nothing was transferred; false covers a missing session or cloud id, a failed read, a transfer
// already under way and a failed download.
Async<bool> SyncTransferStages::fetch(qint64 videoId, bool light)
{
    if (!hasSession() || m_fetchingVideoId == videoId)
        co_return false;
    std::weak_ptr<bool> alive = m_alive;
    QPointer<SyncEngine> engine = m_engine;
    auto reading = m_db.customSelect(
        QStringLiteral("SELECT cloud_video_id, file_path FROM videos WHERE id = ?"), {videoId});
    const DbResult<QList<QVariantMap>> rows = co_await reading;
    if (alive.expired() || !engine || !rows.ok() || rows.value().isEmpty())
        co_return false;
    const QVariantMap row = rows.value().first();
    if (row.value(QStringLiteral("cloud_video_id")).isNull())
        co_return false;
    // The row is read afresh, so a file that a background worker has stored since the request
    // counts as success.
    if (!row.value(QStringLiteral("file_path")).isNull())
        co_return true;
    // Checked after the read, with no wait before the insert, so two requests for one video that
    // were both reading cannot both start a transfer.
    if (m_inFlight.contains(videoId))
        co_return false;
    m_inFlight.insert(videoId);
    m_fetchingVideoId = videoId;
    const qint64 startedUs = m_clock.nowUs();
    // Published on fetchActivity, apart from the batch progress, so the two displays do not
    // overwrite each other.
    SyncActivity busy;
    busy.busy = true;
    engine->fetchActivity.set(busy);
    bool ok = false;
    auto from = std::make_shared<std::optional<qint64>>(); // a resumed transfer's first byte
    try {
        // Unlike the background workers this passes no stop test, so active playback does not end
        // the transfer.
        auto downloading = m_uploads.downloadToLocal(
            row.value(QStringLiteral("cloud_video_id")).toString(), light,
            [engine, from](qint64 received, std::optional<qint64> expected) {
                if (!engine)
                    return;
                if (!*from)
                    *from = received;
                SyncActivity a;
                a.busy = true;
                a.downloadIndex = a.downloadTotal = 1;
                a.downloadBytesReceived = received;
                // An unknown size is published as 0.
                a.downloadBytesTotal = expected.value_or(0);
                engine->fetchActivity.set(a);
            },
            videoId);
        ok = co_await downloading;
        if (alive.expired())
            co_return false;
        if (ok && engine) {
            // The final byte count is read back from the progress value, so this must come before
            // that value is reset below.
            engine->speed().record(engine->fetchActivity.value().downloadBytesReceived - from->value_or(0),
                                   std::chrono::microseconds(m_clock.nowUs() - startedUs));
            // Saved at once, because this path does not pass through the end of a download run.
            auto saving = saveLinkSpeed(m_db, engine->speed());
            co_await saving;
            if (alive.expired())
                co_return false;
        }
    } catch (...) {
        palvoLog(kSyncTransferStagesLogTag,
                 QStringLiteral("fetchNow failed for %1: ").arg(videoId) + errorText(std::current_exception()));
        // Needed because the exception can also come from saving the speed, when ok is already
        // true.
        ok = false;
    }
    // Releases both guards after success and failure, so that the video can be requested again.
    m_inFlight.remove(videoId);
    m_fetchingVideoId.reset();
    if (engine)
        engine->fetchActivity.set(SyncActivity{});
    co_return ok;
}
