#pragma once

// A person's steps on a playlist page and its player in the real program, for
// the road that checks them and the benchmark that times them. Each answers
// whether it reached its outcome before `hangMs` (a hang, never a time goal).

#include "road_driver.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace LongPlaylist {

inline const QString kList = QStringLiteral("playlistPage/videoList");
inline const QString kLock = QStringLiteral("playlistPage/wideActions/.EditLockToggleButton/.IconWell");

inline QString rowOf(const QString &videoId) { return QStringLiteral("playlistPage/video-") + videoId; }

// The first column of every row of a select on the program's database, joined by ",".
QString sql(RunningApp &app, const QString &select);
// The titles of a playlist in stored order; the first `limit` only when given.
QStringList storedTitles(RunningApp &app, const QString &playlistId, int limit = -1);
// The ids of the queue's rows that show the highlight; the queue as the hook sees it.
QList<qint64> highlighted(RunningApp &app);
QJsonObject queue(RunningApp &app);
QJsonObject player(RunningApp &app);
bool playerDo(RunningApp &app, const QString &op);
// Resident memory of a process, in MB (VmRSS).
double residentMb(qint64 pid);

// From the library page, a tap on the playlist's tile until the page shows `firstRow`.
bool openPlaylist(RunningApp &app, const QString &playlistId, const QString &firstRow, int hangMs);
// The list's scroll bar to its start.
bool scrollToStart(RunningApp &app);
// Page by page down the list until `row` shows whole in it.
bool scrollUntilWhole(RunningApp &app, const QString &row, int hangMs);
// A tap on the row's title until the player shows its video with a duration, then paused.
bool play(RunningApp &app, const QString &videoId, int hangMs);
// The player's Back until the playlist page is the route again.
bool backToPlaylist(RunningApp &app, const QString &playlistId, int hangMs);
// The page's edit lock opened (no PIN set) until the row shows its drag handle.
bool unlock(RunningApp &app, const QString &row, int hangMs);
// The row's drag handle pressed, moved in steps onto the upper part of `target`,
// released; true when the drag was still on with its drop line shown (a drag
// the list ended meanwhile is made again by the caller).
bool dragOnto(RunningApp &app, const QString &row, const QString &target);

} // namespace LongPlaylist
