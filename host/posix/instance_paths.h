#pragma once

#include <QString>

// Where the single-instance lock and the hand-over socket live: the user's
// private runtime folder. Empty texts when there is none.
namespace InstancePaths {
QString lockFile();
// Named after the executable, so another copy of the program never matches.
QString handOverSocket(const QString &canonicalExecutable);
} // namespace InstancePaths
