#pragma once

// How the service's snapshot is merged into the account's database: every
// record matched by cloud id (or a natural key), inserted or overwritten when
// its stamp is newer, then the service's deletions. Runs on the database
// worker inside one job.

#include "core/db/query.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <stdexcept>

// A snapshot value of the wrong JSON type; ends the pull.
struct MalformedSnapshot : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The ten top-level keys; absent or null reads as empty.
struct SnapshotContent
{
    QJsonArray profiles, videos, playlists, playlistVideos, videoStates, videoNotes, profileSettings, practiceDays,
        recordings;
    QJsonObject deletions;

    // Throws MalformedSnapshot for a key of another JSON type.
    static SnapshotContent read(const QJsonObject &snapshot);
};

// What the merge reads and updates besides the database.
struct MergeMemory
{
    QSet<QString> pendingDeletions; // "video:<id>", "membership:<playlist>:<video>", ...
    QSet<QString> thumbAvailable;
    QSet<QString> thumbMissing;
};

class SnapshotMerge
{
public:
    // `now` stamps the videos the merge touches.
    SnapshotMerge(SqlSession &session, MergeMemory &memory, QString now);
    // The profile ids of the whole snapshot: a local profile bound to one of
    // them is never taken over by another record of the same name.
    void setSnapshotProfileIds(QSet<QString> ids) { m_snapshotProfileIds = std::move(ids); }

    void upsertProfile(const QJsonObject &record);
    void upsertVideo(const QJsonObject &record);
    void upsertPlaylist(const QJsonObject &record);
    void upsertPlaylistVideo(const QJsonObject &record);
    void upsertVideoState(const QJsonObject &record);
    void upsertVideoNote(const QJsonObject &record);
    void upsertProfileSetting(const QJsonObject &record);
    void upsertPracticeDay(const QJsonObject &record);

    void deleteVideoByCloudId(const QString &cloudId);
    void deleteProfileByCloudId(const QString &cloudId);
    void deletePlaylistByCloudId(const QString &cloudId);
    void deleteNoteByCloudId(const QString &cloudId);
    void deleteMembershipByCloud(const QString &playlistCloudId, const QString &videoCloudId);

    // The local videos whose shared state a record inserted or changed.
    const QSet<qint64> &changedStates() const { return m_changedStates; }

    std::optional<qint64> profileIdFromCloud(const QString &cloudId);
    std::optional<qint64> videoIdFromCloud(const QString &cloudId);
    std::optional<qint64> playlistIdFromCloud(const QString &cloudId);

private:
    static constexpr int kYoutubeKey = 0, kHashKey = 1;
    bool pending(const char *type, const QString &id) const;
    void loadVideoIds();
    void videoCloudIdChanged(qint64 videoId, const QString &from, const QString &to);
    std::optional<QVariantMap> videoByKey(int key, const QString &value);

    SqlSession &m_s;
    MergeMemory &m_memory;
    QString m_now;
    QSet<QString> m_snapshotProfileIds;
    bool m_videoIdsLoaded = false;
    QHash<QString, qint64> m_videoKeys[2];   // youtube id, content hash: the first video id
    QHash<QString, qint64> m_videoIds;       // cloud id: the first video id
    QSet<QString> m_unsureVideoIds;          // cloud ids whose first row the map no longer knows
    bool m_playlistIdsLoaded = false;
    QHash<QString, qint64> m_playlistIds;    // cloud id: the first playlist id
    QSet<qint64> m_changedStates;
};

// The outcome of applying one snapshot.
struct SnapshotApplied
{
    QSet<QString> snapshotVideoIds;
    int droppedSeedProfiles = 0;
    QList<qint64> droppedSeedProfileIds;
    int releasedVideos = 0;
    QMap<QString, qint64> recordingVideoIds; // cloud video id to local id, when recordings came
    QSet<qint64> changedStateVideoIds;       // local videos whose shared state the snapshot changed
    std::optional<QString> error;             // what ended the merge; records before it stay
};

// Applies a snapshot in one transaction with a savepoint per record: a record
// that fails rolls back alone and ends the merge; the earlier ones commit.
SnapshotApplied applySnapshot(SqlSession &session, const SnapshotContent &content, MergeMemory &memory,
                              const QString &now);

// The snapshot's videos that no membership names and that wait for no local deletion.
QSet<QString> serverOrphanCloudIds(const QSet<QString> &snapshotVideoIds, const QSet<QString> &pendingDeletions,
                                   const QJsonArray &snapshotMemberships);

// Files every video of no playlist into the first Unsorted playlist, takes out
// of it the videos that an ordinary playlist holds, and renumbers it when sort
// orders repeat. Which Unsorted comes first differs between devices, so the
// memberships it wrote are answered for the service too.
struct OrphanFiling
{
    qint64 playlistId = 0; // 0: no Unsorted playlist
    int renumbered = 0;    // rows renumbered, 0 when none were
    // "playlist_video.upsert" for each membership filed or renumbered whose
    // playlist and video have cloud ids.
    QJsonArray changes;
};
OrphanFiling fileOrphansIntoUncategorized(SqlSession &session);
