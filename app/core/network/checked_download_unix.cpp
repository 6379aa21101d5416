/*
 * Asks the file system about ownership and sets the mode, through the path's native bytes.
 */
#include "checked_download.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

bool isOwnRegularFile(const QString &path)
{
    struct stat st{};
    const QByteArray native = QFile::encodeName(path);
    // lstat() does not follow links, so a link to an own regular file is refused, as is a path
    // that cannot be examined.
    return ::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

bool makeOwnerExecutable(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    return ::chmod(native.constData(), S_IRWXU) == 0;
}
