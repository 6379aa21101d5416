#pragma once

// Keeps one account's database in step with the web service. A periodic tick
// pushes local changes, asks whether the service changed, pulls and merges its
// snapshot, and runs the file stages. One engine per scope; destroying it ends
// its timer, and a tick still running skips its remaining stages.
// UI thread.

#include "download_policy.h"
#include "snapshot_merge.h"
#include "sync_activity.h"
#include "sync_transfers.h"

#include "core/async/coro.h"
#include "core/db/rows.h"
#include "core/network/network_cost.h"
#include "core/network/palvo_response.h"
#include "features/player/model/player_seams.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class AuthRepository;
class Clock;
class ClockTimer;

class SyncEngine : public QObject, public PlayerSyncEngine
{
    Q_OBJECT
public:
    static constexpr qint64 kActivePeriodMs = 8'000;
    static constexpr qint64 kIdlePeriodMs = 45'000;
    static constexpr int kIdleTicksBeforeSlowing = 6;
    static constexpr int kThumbnailFirstTicks = 3;

    SyncEngine(AuthRepository &auth, AppDatabase &db, Clock &clock, SyncTransfers &transfers,
               RecordingSync &recordings, QObject *parent = nullptr);
    ~SyncEngine() override;

    // Hooks; each has a default that works without the others.
    std::function<DownloadPolicy()> downloadPolicyReader = [] { return DownloadPolicy::unmeteredOnly; };
    std::function<NetworkCost()> networkCostReader = [] { return NetworkCost::unknown; };
    std::function<DownloadQuality()> downloadQualityReader = [] { return DownloadQuality::automatic; };
    std::function<void(qint64 videoId, const QString &filePath)> thumbnailRequester;
    std::function<QFuture<void>()> initialPush;
    std::function<QFuture<void>()> metadataPush;
    // The single edits whose send failed, again; after the two bulk pushes.
    std::function<QFuture<void>()> outboxPush;

    // The account database's mark that a snapshot of this account was applied
    // here once: until then the device does not know the family's profiles.
    static QString pulledOnceKey(const QString &userUid);

    SyncActivityHolder activity;
    SyncActivityHolder fetchActivity;
    LinkSpeed &speed() { return m_linkSpeed; }

    // False at once without a session; otherwise the timer at 8 s, then one tick.
    QFuture<bool> start();
    QFuture<void> kick();
    QFuture<void> onResumed();

    // PlayerSyncEngine
    void setPlaybackActive(bool active) override;
    void fetchNow(qint64 videoId, bool light, std::function<void(bool ok)> done) override;
    std::optional<double> linkSpeed() const override { return m_linkSpeed.value(); }
    void watchFetch(QObject *context, std::function<void(qint64 received, qint64 total)> report) override;
    bool playbackActive() const { return m_playbackActive; }

    // One change, or a list in one request; "deviceUid" always set, "updatedAt"
    // where missing. True for a 2xx answer.
    QFuture<bool> pushChange(QJsonObject change);
    QFuture<bool> pushChanges(QJsonArray changes);
    // The same, answering the status (0: no answer; no session: -1).
    QFuture<int> sendChanges(QJsonArray changes);
    // The same, answering the whole answer (status -1 without a session).
    QFuture<PalvoResponse> postChanges(QJsonArray changes);

    QFuture<void> pullSnapshot();

    // The upload stage's two pushes: the memberships of a video just uploaded,
    // and the details-only push of videos whose files stay on this device.
    QFuture<void> pushMembershipsFor(qint64 videoId);
    QFuture<void> pushMetaOnly(QList<Video> videos);

    // The thumbnail memory the file stages share with the pull.
    QSet<QString> &thumbMissing() { return m_thumbMissing; }
    QSet<QString> &thumbAvailable() { return m_thumbAvailable; }
    QFuture<void> assignOrphansToUncategorized();

    // The schedule, for the views and tests.
    bool isScheduled() const { return bool(m_timer); }
    qint64 periodMs() const { return m_periodMs; }
    int idleTicks() const { return m_idleTicks; }
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    // The pull deleted this device's own untouched profiles (local ids): the
    // family has its own. The database's active profile is then the family's.
    void seedProfilesDropped(const QList<qint64> &ids);
    // A pull changed the shared state (picture, A-B range, metronome) of these local videos.
    void videoStatesArrived(const QSet<qint64> &videoIds);

private:
    struct VersionAnswer
    {
        bool changed = false;
        std::optional<qint64> version;
    };

    void schedule(qint64 periodMs);
    Task tick();
    Task tickInner();
    Task refreshActivityCounts();
    Async<VersionAnswer> hasRemoteChanges();
    // True when the pull was answered and its snapshot applied in full.
    Async<bool> pull();
    Task flushPendingDeletions();
    Task repushServerOrphanMemberships(QJsonArray snapshotMemberships, QSet<QString> snapshotVideoIds,
                                       QSet<QString> snapshotPlaylistIds);
    Task fileOrphans();
    Task membershipsFor(qint64 videoId);
    Task metaOnly(QList<Video> videos);
    void noteFault(int status);
    void noteOk();
    void publish(const std::function<void(SyncActivity &)> &change);
    bool hasSession() const;

    AuthRepository &m_auth;
    AppDatabase &m_db;
    Clock &m_clock;
    SyncTransfers &m_transfers;
    RecordingSync &m_recordings;
    LinkSpeed m_linkSpeed;

    std::unique_ptr<ClockTimer> m_timer;
    qint64 m_periodMs = 0;
    bool m_busy = false;
    int m_idleTicks = 0;

    bool m_pulling = false;
    std::optional<QString> m_lastModified;
    std::optional<qint64> m_lastVersion;
    QSet<QString> m_pendingDeletions;
    bool m_pulledOnce = false;

    bool m_repaired = false;
    int m_thumbFirstTicks = 0;
    QSet<QString> m_thumbAvailable;
    QSet<QString> m_thumbMissing;
    bool m_playbackActive = false;
};
