/*
 * Builds a socket path short enough for sockaddr_un, going through an open descriptor of the
 * folder when the plain path is too long. The path and the descriptor belong together, so moves
 * transfer both, and the path stays empty on failure.
 */
#include "socket_address.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

#include <utility>

namespace {
bool fits(const QString &path)
{
    // Counts encoded bytes, not characters, and the strict comparison leaves room for the
    // terminating null: with a 108-byte sun_path, 107 bytes fit and 108 do not.
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}
} // namespace

SocketAddress::SocketAddress(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty())
        return;
    const QString full = QDir(folder).filePath(name);
    if (fits(full)) {
        m_path = full;
        return;
    }
    // A long runtime folder: bind and connect through /proc, which the peer
    // check needs all the same. The file stays in the same owner-only folder.
    m_folderFd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0) {
        std::fprintf(stderr, "[Host] cannot open the runtime folder %s: %s\n", qPrintable(folder),
                     std::strerror(errno));
        return;
    }
    // With descriptor 7 and name "s" this gives "/proc/self/fd/7/s", whose length no longer
    // depends on the folder's.
    const QString viaFolder = QStringLiteral("/proc/self/fd/%1/").arg(m_folderFd) + name;
    if (fits(viaFolder))
        m_path = viaFolder;
}

SocketAddress::~SocketAddress()
{
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
SocketAddress::SocketAddress(SocketAddress &&other) noexcept
    : m_folderFd(std::exchange(other.m_folderFd, -1)), m_path(std::exchange(other.m_path, QString()))
{
}

SocketAddress &SocketAddress::operator=(SocketAddress &&other) noexcept
{
    if (this != &other) {
        if (m_folderFd >= 0)
            ::close(m_folderFd);
        m_folderFd = std::exchange(other.m_folderFd, -1);
        m_path = std::exchange(other.m_path, QString());
    }
    return *this;
}
