#pragma once

#include "core/db/db_result.h"

#include <QString>

#include <atomic>
#include <functional>

// A file copied into the media folder. It is written as ".<name>.adding" and
// takes its name only once the row that names it is stored, so a copy that a
// kill or a failed write leaves behind is recognisable as such.
struct StagedCopy
{
    QString staged;    // where the bytes are now
    QString finalPath; // the name the row stores; free when it was chosen
};

// Copies `source` into `folder`, choosing the first free name (clip.mp4,
// clip_1.mp4, ...) that no other staged copy holds. `stop`, when given and set,
// ends the copy between chunks and removes what was written. A full disk gives
// SQLITE_FULL's code, a folder that may not be written SQLITE_PERM's. Any thread.
// `owner` is the account the copy is for (empty: the device's own, signed out).
Result<StagedCopy, DbError> stageCopy(const QString &source, const QString &folder, const QString &owner,
                                      const std::atomic<bool> *stop);

// Gives a staged copy its final name, never over another file. False (logged)
// when it cannot; the sweep at the next start tries again.
bool publishCopy(const StagedCopy &copy);

// The sweep at start: a staged copy whose row was stored gets its name (the
// run was cut between the commit and the rename); any other is removed.
// `filed` tells whether a row names a path. Returns how many were removed.
// Only `owner`'s copies are looked at: the folder is shared by the device's accounts.
int sweepStagedCopies(const QString &folder, const QString &owner,
                      const std::function<bool(const QString &path)> &filed);
