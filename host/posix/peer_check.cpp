/*
 * Identifies the process at the other end of a connected local socket by asking the kernel for its
 * credentials and comparing its /proc exe link with a path the caller supplies.
 */
#include "peer_check.h"

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace PeerCheck {

namespace {
std::string readLink(const std::string &path)
{
    // Grow until the target fits: long install paths must still compare equal.
    for (std::size_t size = 256; size <= 65536; size *= 2) {
        std::vector<char> buffer(size);
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // A full buffer may hold a cut target, because readlink cuts silently: 256 bytes read into
        // 256 are read again with 512.
        if (std::size_t(n) < buffer.size())
            return std::string(buffer.data(), std::size_t(n));
    }
    return {};
}
} // namespace

std::string executablePath(pid_t pid)
{
    return readLink("/proc/" + std::to_string(pid) + "/exe");
}

std::string ownExecutablePath()
{
    return readLink("/proc/self/exe");
}

bool isSameProgram(int socketFd, const std::string &ownExecutable)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    if (cred.uid != ::getuid() || cred.pid <= 0 || cred.pid == ::getpid())
        return false;
    // An unreadable peer path is empty too, so an empty own path must not reach the comparison.
    return !ownExecutable.empty() && executablePath(cred.pid) == ownExecutable;
}

} // namespace PeerCheck
