#pragma once

// How the service's snapshot is merged into the account's database: every
// record matched by cloud id (or a natural key), inserted or overwritten when
// its stamp is newer (the table merges), then the service's deletions. Runs
// on the database worker inside one job.

#include "snapshot_content.h"

#include "core/db/query.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

// What the merge reads and updates besides the database.
struct MergeMemory
{
    QSet<QString> pendingDeletions; // "video:<id>", "membership:<playlist>:<video>", ...
    QSet<QString> thumbAvailable;
    QSet<QString> thumbMissing;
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
