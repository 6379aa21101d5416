#pragma once

// The videos of no playlist, on the service and on this device.
// Database worker, but for serverOrphanCloudIds (any thread).

#include "core/db/query.h"

#include <QJsonArray>
#include <QSet>
#include <QString>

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
