#pragma once

#include <string>
#include <sys/types.h>

namespace PeerCheck {

// The full path of a process's executable; empty when it cannot be read.
std::string executablePath(pid_t pid);
std::string ownExecutablePath();

// True when the other end of a connected local socket is another process of
// this user running the executable at ownExecutable (exact comparison).
bool isSameProgram(int socketFd, const std::string &ownExecutable);

} // namespace PeerCheck
