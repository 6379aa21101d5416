/*
 * Runs the sync cycle of the signed-in account. A timer or a kick starts a tick, which sends local
 * changes and queued deletions, asks the service for its version number, merges a snapshot when
 * that number differs, and then moves files and thumbnails. Database work runs as jobs on copies
 * of the engine's data, and the results are stored in the members after the await. The engine can
 * be destroyed while a coroutine waits, so a QPointer is checked before its members are used
 * again. Changes for the service all pass through postChanges, and progress reaches the views
 * through publish.
 */
#include "sync_engine.h"

#include "change_message.h"
#include "cloud_memberships.h"
#include "orphan_filing.h"

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/network/palvo_api.h"
#include "core/time/clock.h"
#include "features/auth/model/auth_repository.h"

#include <QPointer>

namespace {

constexpr char kSyncEngineLogTag[] = "SyncEngine";

QString apiUrl(const char *path) { return ApiConfig::baseUrl() + QLatin1String(path); }

// Turns a failed database result into an exception, so callers with a try block treat it like any
// other failure in their one catch.
template<typename T>
T valueOrThrow(const DbResult<T> &result)
{
    if (!result.ok())
        throw std::runtime_error(result.error().message.toStdString());
    return result.value();
}

} // namespace

SyncEngine::SyncEngine(AuthRepository &auth, AppDatabase &db, Clock &clock, SyncTransfers &transfers,
                       RecordingSync &recordings, QObject *parent)
    : QObject(parent), m_auth(auth), m_db(db), m_clock(clock), m_transfers(transfers), m_recordings(recordings)
{
    m_transfers.attach(*this);
}

// The timer goes with the engine: no tick of this account runs after its scope.
SyncEngine::~SyncEngine() = default;

bool SyncEngine::hasSession() const { return m_auth.session().has_value(); }

// The key holds the user id, so accounts sharing a database are told apart: user "u1" gets
// "sync.pulled_once.u1".
QString SyncEngine::pulledOnceKey(const QString &userUid) { return QStringLiteral("sync.pulled_once.") + userUid; }

// Edits a copy and sets it whole, so listeners get one signal per call and never see half of a
// change.
void SyncEngine::publish(const std::function<void(SyncActivity &)> &change)
{
    SyncActivity next = activity.value();
    change(next);
    activity.set(next);
}

void SyncEngine::schedule(qint64 periodMs)
{
    // The same period keeps the running timer and its phase.
    if (m_timer && m_periodMs == periodMs)
        return;
    // The old timer goes before the new one is made, so two periods never tick side by side.
    m_timer.reset();
    m_periodMs = periodMs;
    m_timer = m_clock.periodic(usFromMs(periodMs), [this] { tick(); });
}

// Without a session no timer is set and the result is false. Otherwise the first tick runs at once
// instead of after a full period, and the future finishes with that tick.
QFuture<bool> SyncEngine::start()
{
    if (!hasSession())
        return QtFuture::makeReadyFuture(false);
    schedule(kActivePeriodMs);
    return tick().future.then([] { return true; });
}

// Returns to the fast period and ticks at once. The idle count must restart too, or the next
// unchanged tick could slow the timer down again. If a tick is already running, the new one
// returns immediately, so a finished future does not prove that a whole sync has run.
QFuture<void> SyncEngine::kick()
{
    m_transfers.expireThumbMissIfStale();
    m_idleTicks = 0;
    schedule(kActivePeriodMs);
    return tick().future;
}

QFuture<void> SyncEngine::onResumed()
{
    if (!hasSession())
        return QtFuture::makeReadyFuture();
    return kick();
}

void SyncEngine::setPlaybackActive(bool active)
{
    // Repeating the current state does nothing, so the kick below follows only a real change from
    // playing to not playing.
    if (active == m_playbackActive)
        return;
    m_playbackActive = active;
    palvoLog(kSyncEngineLogTag, QStringLiteral("playback=%1 (%2)")
                          .arg(active ? QStringLiteral("true") : QStringLiteral("false"),
                               active ? QStringLiteral("受信を止める") : QStringLiteral("受信を戻す")));
    if (!active)
        kick();
}

void SyncEngine::fetchNow(qint64 videoId, bool light, std::function<void(bool ok)> done)
{
    m_transfers.fetchNow(videoId, light, std::move(done));
}

void SyncEngine::watchFetch(QObject *context, std::function<void(qint64 received, qint64 total)> report)
{
    // The connection ends with the context object. The report runs on any activity change, not
    // just on download progress, so it can repeat the same numbers.
    connect(&fetchActivity, &SyncActivityHolder::changed, context, [report = std::move(report)](const SyncActivity &a) {
        report(a.downloadBytesReceived, a.downloadBytesTotal);
    });
}

Task SyncEngine::tick()
{
    // The timer and a kick can both arrive while a tick is waiting. The later call is dropped, not
    // queued, so the stages of two ticks never interleave.
    if (m_busy)
        co_return;
    QPointer<SyncEngine> self(this);
    m_busy = true;
    publish([](SyncActivity &a) { a.busy = true; });
    // The exception is kept instead of handled in the catch, because co_await is not allowed there
    // and the closing steps below must run after a failure too. It is rethrown at the end.
    std::exception_ptr failure;
    try {
        co_await tickInner();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_busy = false;
    // Also sent after a failed tick, since stages before the failure may already have written to
    // the tables.
    m_db.notifySyncTablesChanged();
    co_await refreshActivityCounts();
    if (!self)
        co_return;
    publish([](SyncActivity &a) {
        a.busy = false;
        // Progress belongs to a single tick. With the totals back at 0, uploadRatio and
        // downloadRatio return none until a transfer sets them again.
        a.uploadingIndex = a.uploadingTotal = a.downloadIndex = a.downloadTotal = 0;
        a.downloadBytesReceived = a.downloadBytesTotal = a.uploadBytesSent = a.uploadBytesTotal = 0;
        a.lastSyncedAt = QDateTime::currentDateTime();
    });
    if (failure) {
        palvoLog(kSyncEngineLogTag, QStringLiteral("tick failed: ") + errorText(failure));
        std::rethrow_exception(failure);
    }
}

Task SyncEngine::tickInner()
{
    QPointer<SyncEngine> self(this);
    // Every stage ends with the same check: once the scope is gone, nothing more runs.
#define PALVO_SYNC_STAGE(expr)                                                                                     \
    co_await (expr);                                                                                               \
    if (!self)                                                                                                     \
        co_return;

    // Sending comes before the version check, so the service is asked only after this device's own
    // changes and deletions went out. A hook that is not set is skipped.
    if (initialPush) {
        PALVO_SYNC_STAGE(initialPush());
    }
    if (metadataPush) {
        PALVO_SYNC_STAGE(metadataPush());
    }
    if (outboxPush) {
        PALVO_SYNC_STAGE(outboxPush());
    }
    PALVO_SYNC_STAGE(flushPendingDeletions());
    PALVO_SYNC_STAGE(m_recordings.pushRecordings());

    const VersionAnswer version = co_await hasRemoteChanges();
    if (!self)
        co_return;
    if (version.changed) {
        m_idleTicks = 0;
        schedule(kActivePeriodMs);
        // Must come before the pull, which copies this set into the merge's memory; cleared later,
        // the merge would still work with the old entries.
        m_thumbMissing.clear();
        const bool applied = co_await pull();
        if (!self)
            co_return;
        // Remembered only now: a failed pull must be tried again at the next tick.
        if (applied && version.version)
            m_lastVersion = version.version;
    } else {
        // Counts unchanged ticks in a row. Once the limit is reached, schedule is called on each
        // further idle tick, but the same period leaves the slow timer running undisturbed.
        ++m_idleTicks;
        if (m_idleTicks >= kIdleTicksBeforeSlowing)
            schedule(kIdlePeriodMs);
    }

    // The flag is set before the first await, so the repairs are started at most once per engine,
    // even if one of them throws.
    if (!m_repaired) {
        m_repaired = true;
        PALVO_SYNC_STAGE(m_transfers.repairMissingThumbnails());
        PALVO_SYNC_STAGE(m_transfers.repairMissingLocalFiles());
    }
    PALVO_SYNC_STAGE(m_transfers.processPendingUploads());
    PALVO_SYNC_STAGE(fileOrphans());
    // Asked before the thumbnails are processed, because afterwards the answer would no longer
    // tell whether this tick had any to fetch.
    auto thumbnailsAsked = m_transfers.hasObtainableThumbnailsPending();
    const bool thumbnailsObtainable = co_await thumbnailsAsked;
    if (!self)
        co_return;
    PALVO_SYNC_STAGE(m_transfers.processPendingThumbnails());
    // Thumbnails hold back the downloads for a limited number of ticks in a row. With a limit of
    // 2, ticks one and two return here, and tick three sets the count back to 0 and downloads even
    // if thumbnails are still waiting.
    if (thumbnailsObtainable && m_thumbFirstTicks < kThumbnailFirstTicks) {
        ++m_thumbFirstTicks;
        palvoLog(kSyncEngineLogTag, QStringLiteral("thumbnails first (%1/%2) — body download deferred")
                              .arg(m_thumbFirstTicks)
                              .arg(kThumbnailFirstTicks));
        co_return;
    }
    m_thumbFirstTicks = 0;
    PALVO_SYNC_STAGE(m_transfers.processPendingDownloads());
#undef PALVO_SYNC_STAGE
}

Task SyncEngine::refreshActivityCounts()
{
    QPointer<SyncEngine> self(this);
    // NULL is tested on its own because NULL NOT IN (...) is not true in SQL, which would leave
    // out videos that never had a state. A 'syncing' video counts as processing, not as pending.
    auto countsRead = m_db.customSelect(QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM videos WHERE kind = 'local' AND file_path IS NOT NULL "
        "AND (sync_state IS NULL OR sync_state NOT IN ('synced', 'syncing'))) AS pending, "
        "(SELECT COUNT(*) FROM videos WHERE sync_state = 'syncing') AS processing"));
    const DbResult<QList<QVariantMap>> counts = co_await countsRead;
    if (!self)
        co_return;
    // On failure the previous counts stay in place; a failed read is not shown as zero.
    if (!counts.ok() || counts.value().isEmpty()) {
        palvoLog(kSyncEngineLogTag, QStringLiteral("activity count failed: ")
                              + (counts.ok() ? QStringLiteral("no row") : counts.error().message));
        co_return;
    }
    const QVariantMap row = counts.value().first();
    publish([&](SyncActivity &a) {
        a.pendingUploads = row.value(QStringLiteral("pending")).toInt();
        a.processing = row.value(QStringLiteral("processing")).toInt();
    });
}

// The fault and its time are set together and stay visible until noteOk clears both.
void SyncEngine::noteFault(int status)
{
    publish([status](SyncActivity &a) {
        a.fault = syncFaultFromStatus(status);
        a.lastFailedAt = QDateTime::currentDateTime();
    });
}

void SyncEngine::noteOk()
{
    // Without this check each successful pull would signal a change to the views although nothing
    // changed.
    if (!activity.value().fault)
        return;
    publish([](SyncActivity &a) {
        a.fault.reset();
        a.lastFailedAt.reset();
    });
}

// Compares the service's number with the last one whose snapshot was applied. With 41 remembered,
// an answer of 42 gives changed; once 42 is remembered, the same answer gives unchanged. With
// nothing remembered yet, any number counts as a change.
Async<SyncEngine::VersionAnswer> SyncEngine::hasRemoteChanges()
{
    if (!hasSession())
        co_return VersionAnswer{};
    QPointer<SyncEngine> self(this);
    const std::unique_ptr<PalvoApiClient> client = m_auth.apiWithToken();
    auto versionAsked = client->getJson(apiUrl("/api/sync/version"));
    const PalvoResponse response = co_await versionAsked;
    if (!self)
        co_return VersionAnswer{};
    // No answer or a failed one counts as a change, so the pull records the fault.
    if (!response.isSuccess())
        co_return VersionAnswer{true, std::nullopt};
    const std::optional<QJsonObject> body = response.asJsonMap();
    const QJsonValue version = body ? body->value(QLatin1String("version")) : QJsonValue();
    // A missing number cannot rule out a change, so a pull follows. There is nothing to remember
    // from it, so the next tick asks and pulls again.
    if (version.isUndefined() || version.isNull())
        co_return VersionAnswer{true, std::nullopt};
    if (!version.isDouble()) {
        palvoLog(kSyncEngineLogTag, QStringLiteral("version check failed: version is not a number"));
        co_return VersionAnswer{};
    }
    const qint64 read = qint64(version.toDouble());
    co_return VersionAnswer{!m_lastVersion || *m_lastVersion != read, read};
}

QFuture<void> SyncEngine::pullSnapshot()
{
    return pull().future.then([](bool) {});
}

// Returns true for an unchanged snapshot or one that was merged, false without a session, during
// another pull, or after a failure. tickInner remembers the version only on true, so a false here
// leads to another attempt.
Async<bool> SyncEngine::pull()
{
    if (!hasSession() || m_pulling)
        co_return false;
    QPointer<SyncEngine> self(this);
    m_pulling = true;
    // Clears the flag on each way out, exceptions included, and only if the engine still exists.
    // It lives to the end of the coroutine, so the repush after the merge still counts as pulling.
    struct Clear
    {
        QPointer<SyncEngine> engine;
        ~Clear()
        {
            if (engine)
                engine->m_pulling = false;
        }
    } clear{self};

    QJsonArray memberships;
    QSet<QString> snapshotVideoIds, snapshotPlaylistIds;
    try {
        RequestHeaders headers;
        // Makes the request conditional: the service can answer 304 with no content if nothing
        // changed since the last snapshot that was fully applied.
        if (m_lastModified)
            headers.append({QByteArrayLiteral("if-modified-since"), m_lastModified->toUtf8()});
        const std::unique_ptr<PalvoApiClient> client = m_auth.apiWithToken();
        auto snapshotAsked = client->getJson(apiUrl("/api/sync/snapshot"), headers);
        const PalvoResponse response = co_await snapshotAsked;
        if (!self)
            co_return false;
        // Nothing to merge, but still a success: true lets tickInner remember the version instead
        // of pulling again at each tick.
        if (response.status == 304) {
            noteOk();
            co_return true;
        }
        if (!response.isSuccess()) {
            palvoLog(kSyncEngineLogTag, QStringLiteral("snapshot failed: %1").arg(response.status));
            noteFault(response.status);
            co_return false;
        }
        noteOk();
        const std::optional<QString> lastModified = response.lastModified();
        const std::optional<QJsonObject> body = response.asJsonMap();
        if (!body)
            co_return true;
        const SnapshotContent content = SnapshotContent::read(*body);
        // Opens the way for fileOrphans, which does nothing while this flag is unset.
        m_pulledOnce = true;
        m_db.notifySyncTablesChanged();

        struct Outcome
        {
            SnapshotApplied applied;
            MergeMemory memory;
        };
        // The job works on its own copies of these sets, so the two threads share none of them.
        // The updated copies are taken back after the await.
        MergeMemory memory{{}, m_thumbAvailable, m_thumbMissing};
        const QString now = syncStampNow();
        const QString pulledKey = pulledOnceKey(m_auth.session()->userUid);
        auto merged = m_db.run([content, memory, now, pulledKey](SqlSession &s) mutable {
            // Read in the same job as the merge, so the merge sees the queue as it is then.
            // Entries have the form "type:id", such as "video:v1", or "membership:p1:v1" for a
            // membership.
            for (const QVariantMap &row : s.select(QStringLiteral("SELECT entity_type, cloud_id FROM pending_sync_deletions")))
                memory.pendingDeletions.insert(row.value(QStringLiteral("entity_type")).toString() + QLatin1Char(':')
                                               + row.value(QStringLiteral("cloud_id")).toString());
            SnapshotApplied applied = applySnapshot(s, content, memory, now);
            // Durable, so that a restart before the next pull keeps holding the seed profile back.
            if (!applied.error)
                s.execute(QStringLiteral("INSERT INTO app_settings (key, value) VALUES (?, 'true') "
                                         "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
                          {pulledKey});
            return Outcome{std::move(applied), std::move(memory)};
        });
        const DbResult<Outcome> outcome = co_await merged;
        if (!self)
            co_return false;
        // A failed job throws into the catch below, so neither the Last-Modified value nor the
        // version is remembered.
        const Outcome done = valueOrThrow(outcome);
        m_pendingDeletions = done.memory.pendingDeletions;
        m_thumbAvailable = done.memory.thumbAvailable;
        m_thumbMissing = done.memory.thumbMissing;
        if (done.applied.droppedSeedProfiles > 0) {
            palvoLog(kSyncEngineLogTag, QStringLiteral("空の初期プロファイルを %1 個かたづけた").arg(done.applied.droppedSeedProfiles));
            m_db.notifySyncTablesChanged();
            Q_EMIT seedProfilesDropped(done.applied.droppedSeedProfileIds);
        }
        if (!done.applied.changedStateVideoIds.isEmpty())
            Q_EMIT videoStatesArrived(done.applied.changedStateVideoIds);
        // Recordings come after the merge because they need its recordingVideoIds result.
        if (!content.recordings.isEmpty()) {
            auto recordingsPulled = m_recordings.pullMeta(content.recordings, done.applied.recordingVideoIds);
            co_await recordingsPulled;
            if (!self)
                co_return false;
        }
        // Thrown only here, so what was applied before the error is still announced and its
        // recordings are pulled. The throw then keeps Last-Modified from being stored.
        if (done.applied.error)
            throw MalformedSnapshot(done.applied.error->toStdString());
        // Stored only once everything applied, so an interrupted merge is not
        // answered 304 next time and finishes instead.
        if (lastModified && !lastModified->isEmpty())
            m_lastModified = lastModified;
        // Copied out because the repush runs after the try block, where content and the merge's
        // result no longer exist.
        memberships = content.playlistVideos;
        snapshotVideoIds = done.applied.snapshotVideoIds;
        for (const QJsonValue &p : content.playlists)
            if (const QString id = p.toObject().value(QLatin1String("id")).toString(); !id.isEmpty())
                snapshotPlaylistIds.insert(id);
    } catch (...) {
        if (self)
            palvoLog(kSyncEngineLogTag, QStringLiteral("pullSnapshot error: ") + errorText(std::current_exception()));
        co_return false;
    }
    // Reached only after a complete merge, since a 304 or a failure has already returned. The
    // repush catches its own errors, so a failed one does not turn this pull into a failure.
    auto repushed = repushServerOrphanMemberships(memberships, snapshotVideoIds, snapshotPlaylistIds);
    co_await repushed;
    co_return bool(self);
}

Task SyncEngine::repushServerOrphanMemberships(QJsonArray snapshotMemberships, QSet<QString> snapshotVideoIds,
                                               QSet<QString> snapshotPlaylistIds)
{
    QPointer<SyncEngine> self(this);
    try {
        const QSet<QString> orphans = serverOrphanCloudIds(snapshotVideoIds, m_pendingDeletions, snapshotMemberships);
        // The memberships the snapshot lists, as "playlist:video" keys, for the lookup in the job
        // below.
        QSet<QString> named;
        for (const QJsonValue &m : snapshotMemberships)
            named.insert(m.toObject().value(QLatin1String("playlistId")).toString() + QLatin1Char(':')
                         + m.toObject().value(QLatin1String("videoId")).toString());
        // Besides the orphans' memberships, every one whose playlist and video
        // the service holds but not the membership itself: it dropped them
        // with a deleted playlist that a later edit from another device
        // brought back, and no deletion of them will ever come. Picked out on
        // the worker: a family's thousands of memberships need not cross to
        // this thread for the few (mostly none) sent again.
        auto membershipsRead = m_db.run([orphans, named, snapshotVideoIds, snapshotPlaylistIds,
                                         pending = m_pendingDeletions](SqlSession &s) {
            // Example: the snapshot holds playlist p1 and videos v1 and v2, but lists only p1:v1.
            // A local p1:v2 is then lost and sent again, unless "membership:p1:v2" waits in the
            // deletion queue, because sending it would undo that deletion.
            const auto lost = [&](const QString &playlist, const QString &video) {
                const QString key = playlist + QLatin1Char(':') + video;
                return snapshotPlaylistIds.contains(playlist) && snapshotVideoIds.contains(video)
                    && !named.contains(key) && !pending.contains(QStringLiteral("membership:") + key);
            };
            QList<CloudMembership> picked;
            for (CloudMembership &m : CloudMemberships::all(s))
                if (orphans.contains(m.videoCloudId) || lost(m.playlistCloudId, m.videoCloudId))
                    picked.append(std::move(m));
            return picked;
        });
        const DbResult<QList<CloudMembership>> memberships = co_await membershipsRead;
        if (!self)
            co_return;
        const QString now = syncStampNow();
        QJsonArray changes;
        for (const CloudMembership &m : valueOrThrow(memberships))
            changes.append(m.upsert(now));
        if (changes.isEmpty())
            co_return;
        palvoLog(kSyncEngineLogTag, QStringLiteral("居場所を失った動画 %1 件を送り直す").arg(changes.size()));
        auto sentAll = pushChanges(changes);
        co_await sentAll;
    } catch (...) {
        palvoLog(kSyncEngineLogTag, QStringLiteral("orphan membership repush failed: ") + errorText(std::current_exception()));
    }
}

QFuture<void> SyncEngine::assignOrphansToUncategorized() { return fileOrphans().future; }

Task SyncEngine::fileOrphans()
{
    // Before a snapshot has arrived, a video may seem to have no playlist only because its
    // membership is not here yet.
    if (!m_pulledOnce)
        co_return;
    QPointer<SyncEngine> self(this);
    auto filing = m_db.run([](SqlSession &s) { return fileOrphansIntoUncategorized(s); });
    const DbResult<OrphanFiling> renumbered = co_await filing;
    if (!self)
        co_return;
    if (!renumbered.ok()) {
        palvoLog(kSyncEngineLogTag, QStringLiteral("orphan assign failed: ") + renumbered.error().message);
        co_return;
    }
    if (renumbered.value().renumbered > 0)
        palvoLog(kSyncEngineLogTag, QStringLiteral("renumbered %1 items in playlist %2")
                              .arg(renumbered.value().renumbered)
                              .arg(renumbered.value().playlistId));
    // Sent like a single edit: a failed send is caught up by the next pull's
    // membership repush or the next renumbering.
    if (!renumbered.value().changes.isEmpty()) {
        auto sent = pushChanges(renumbered.value().changes);
        co_await sent;
    }
}

QFuture<bool> SyncEngine::pushChange(QJsonObject change)
{
    return pushChanges(QJsonArray{change});
}

QFuture<bool> SyncEngine::pushChanges(QJsonArray changes)
{
    // Only a 2xx status counts as sent. An empty list or a missing session comes back as -1 and so
    // gives false as well.
    return sendChanges(std::move(changes)).then([](int status) { return status >= 200 && status < 300; });
}

QFuture<int> SyncEngine::sendChanges(QJsonArray changes)
{
    return postChanges(std::move(changes)).then([](const PalvoResponse &response) { return response.status; });
}

// The common end of the push methods: it adds this device's id to each change and a time where one
// is missing, then posts them as a single request.
QFuture<PalvoResponse> SyncEngine::postChanges(QJsonArray changes)
{
    const std::optional<AuthSession> &session = m_auth.session();
    if (!session || changes.isEmpty()) {
        // Nothing was sent. The -1 keeps this apart from 0, which syncFaultFromStatus reads as
        // offline.
        PalvoResponse none;
        none.status = -1;
        return QtFuture::makeReadyFuture(none);
    }
    const QString now = syncStampNow();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        QJsonObject change = changes.at(i).toObject();
        change.insert(QStringLiteral("deviceUid"), session->deviceUid);
        // A time the caller set is kept. The shared fallback is taken once, so all changes without
        // a time get the same one.
        const QJsonValue stamp = change.value(QLatin1String("updatedAt"));
        if (stamp.isUndefined() || stamp.isNull())
            change.insert(QStringLiteral("updatedAt"), now);
        // toObject returned a copy, so the edited change has to be put back into the array.
        changes.replace(i, change);
    }
    // The continuation holds a share of the client, which keeps it alive until the response
    // arrives, after this function has returned.
    std::shared_ptr<PalvoApiClient> client = m_auth.apiWithToken();
    return client->postJson(apiUrl("/api/sync/changes"), QJsonObject{{QStringLiteral("changes"), changes}})
        .then([client](const PalvoResponse &response) { return response; });
}

// Works through at most 100 queued deletions per tick, oldest first, so 250 take three ticks if
// all are accepted. An entry leaves the queue when it was sent or is not to be sent at all. A
// membership is matched by its joined "playlist:video" id; if either cloud id is NULL, the joined
// value is NULL and matches nothing.
Task SyncEngine::flushPendingDeletions()
{
    if (!hasSession())
        co_return;
    QPointer<SyncEngine> self(this);
    // "present": the record is on this device again (a membership filed or
    // added again since). Its queued deletion is stale: sent, it would delete
    // the newer record on the service.
    auto queueRead = m_db.customSelect(QStringLiteral(
        "SELECT d.entity_type, d.cloud_id, CASE d.entity_type "
        "WHEN 'video' THEN EXISTS (SELECT 1 FROM videos WHERE cloud_video_id = d.cloud_id) "
        "WHEN 'profile' THEN EXISTS (SELECT 1 FROM profiles WHERE cloud_profile_id = d.cloud_id) "
        "WHEN 'playlist' THEN EXISTS (SELECT 1 FROM playlists WHERE cloud_playlist_id = d.cloud_id) "
        "WHEN 'note' THEN EXISTS (SELECT 1 FROM video_notes WHERE cloud_note_id = d.cloud_id) "
        "WHEN 'membership' THEN EXISTS (SELECT 1 FROM playlist_videos pv "
        "JOIN playlists pl ON pl.id = pv.playlist_id JOIN videos v ON v.id = pv.video_id "
        "WHERE pl.cloud_playlist_id || ':' || v.cloud_video_id = d.cloud_id) "
        "ELSE 0 END AS present "
        "FROM pending_sync_deletions d ORDER BY d.deleted_at, d.rowid LIMIT 100"));
    const DbResult<QList<QVariantMap>> rows = co_await queueRead;
    if (!self)
        co_return;
    if (!rows.ok()) {
        palvoLog(kSyncEngineLogTag, QStringLiteral("pending deletions read failed: ") + rows.error().message);
        co_return;
    }
    for (const QVariantMap &row : rows.value()) {
        const QString type = row.value(QStringLiteral("entity_type")).toString();
        const QString id = row.value(QStringLiteral("cloud_id")).toString();
        const bool present = row.value(QStringLiteral("present")).toLongLong() != 0;
        // There is nothing to send for a record that is present again or when deletionChange
        // yields no change. Such an entry goes straight to the clearing below; otherwise it would
        // take up a place among the 100 on each tick.
        if (const std::optional<QJsonObject> change = present ? std::nullopt : ChangeMessage::deletionChange(type, id)) {
            auto sentOne = pushChange(*change);
            const bool sent = co_await sentOne;
            if (!self)
                co_return;
            if (!sent)
                continue; // stays queued for the next tick
        }
        // Cleared only after the service accepted it. If the app stops in between, the entry is
        // still queued and the deletion is sent again.
        auto cleared = m_db.clearPendingDeletion(type, id);
        co_await cleared;
        if (!self)
            co_return;
    }
}

QFuture<void> SyncEngine::pushMembershipsFor(qint64 videoId) { return membershipsFor(videoId).future; }

Task SyncEngine::membershipsFor(qint64 videoId)
{
    QPointer<SyncEngine> self(this);
    try {
        auto membershipsRead = m_db.run([videoId](SqlSession &s) { return CloudMemberships::ofVideo(s, videoId); });
        const DbResult<QList<CloudMembership>> memberships = co_await membershipsRead;
        if (!self)
            co_return;
        const QString now = syncStampNow();
        QJsonArray changes;
        // A playlist without a cloud id has no name the service could know it by, so its
        // membership is left out.
        for (const CloudMembership &m : valueOrThrow(memberships))
            if (!m.playlistCloudId.isEmpty())
                changes.append(m.upsert(now));
        if (changes.isEmpty())
            co_return;
        auto sending = pushChanges(changes);
        co_await sending;
    } catch (...) {
        if (self)
            palvoLog(kSyncEngineLogTag, QStringLiteral("membership push failed for %1: ").arg(videoId)
                                  + errorText(std::current_exception()));
    }
}

QFuture<void> SyncEngine::pushMetaOnly(QList<Video> videos) { return metaOnly(std::move(videos)).future; }

// Sends only the details of each video, one request at a time, so a refused video does not hold up
// the rest. The cloud id is made here and written to the local row only after the service accepted
// it, so a refused video's row stays as it was.
Task SyncEngine::metaOnly(QList<Video> videos)
{
    QPointer<SyncEngine> self(this);
    for (const Video &video : videos) {
        const QString id = newCloudId();
        // An unknown duration or hash is sent as an explicit null, so the payload has the same
        // keys for each video.
        QJsonObject payload{{QStringLiteral("title"), video.title},
                            {QStringLiteral("durationMs"), video.durationMs ? QJsonValue(*video.durationMs) : QJsonValue()},
                            {QStringLiteral("contentHash"),
                             video.contentHash ? QJsonValue(*video.contentHash) : QJsonValue()}};
        auto sending = pushChange(ChangeMessage::make(QStringLiteral("video.meta_upsert"), id, payload));
        const bool sent = co_await sending;
        if (!self)
            co_return;
        if (!sent)
            continue;
        auto recording = m_db.customStatement(
            QStringLiteral("UPDATE videos SET cloud_video_id=?, sync_state='meta_only' WHERE id=?"), {id, video.id});
        const DbStatus recorded = co_await recording;
        if (!self)
            co_return;
        if (!recorded.ok())
            palvoLog(kSyncEngineLogTag, QStringLiteral("details-only push failed for %1: ").arg(video.id)
                                  + recorded.error().message);
    }
}
