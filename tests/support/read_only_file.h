#pragma once

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <unistd.h>

// Makes a file or folder read-only for this process, or writable again: by its mode, or, for
// root whom modes do not stop, as immutable. False where the file system cannot.
inline bool setReadOnly(const QString &path, bool on)
{
    if (::geteuid() == 0)
        return QProcess::execute(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
    const bool folder = QFileInfo(path).isDir();
    QFile::Permissions mode = QFile::ReadOwner | QFile::ReadUser;
    if (folder)
        mode |= QFile::ExeOwner | QFile::ExeUser;
    if (!on)
        mode |= QFile::WriteOwner | QFile::WriteUser;
    return QFile::setPermissions(path, mode);
}
