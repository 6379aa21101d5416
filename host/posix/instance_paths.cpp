/*
 * Derives the lock file and the hand-over socket address from the user's runtime folder.
 */
#include "instance_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

namespace {
QString runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}
} // namespace

QString InstancePaths::lockFile()
{
    // The lock name is fixed, so copies of the program in different folders share one lock, unlike
    // the socket.
    const QString dir = runtimeFolder();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("PalvoSingleInstance.lock"));
}

SocketAddress InstancePaths::handOverSocket(const QString &canonicalExecutable)
{
    const QString dir = runtimeFolder();
    if (dir.isEmpty() || canonicalExecutable.isEmpty())
        return {};
    // A SHA-256 digest is 64 hex digits, so the name has 70 characters however long the
    // executable's path is.
    const QByteArray digest =
        QCryptographicHash::hash(canonicalExecutable.toUtf8(), QCryptographicHash::Sha256).toHex();
    return SocketAddress(dir, QStringLiteral("palvo-") + QString::fromLatin1(digest));
}
