#pragma once

#include "socket_address.h"

#include <QString>

// Where the single-instance lock and the hand-over socket live: the user's
// private runtime folder. Empty when there is none.
namespace InstancePaths {
QString lockFile();
// Named after the executable, so another copy of the program never matches.
// Fits a local socket's address however long the runtime folder's path is.
SocketAddress handOverSocket(const QString &canonicalExecutable);
} // namespace InstancePaths
