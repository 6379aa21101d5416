#include "installer_verifier.h"

#include <QCryptographicHash>
#include <QFile>

std::optional<QString> sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

InstallerCheck verifyInstaller(const QString &path, const std::optional<QString> &sha256)
{
    if (!isOwnRegularFile(path))
        return {false, QStringLiteral("the installer is not a regular file of this user")};
    InstallerCheck check;
    if (!sha256) {
        check = verifyUnpublishedInstaller(path);
    } else {
        const auto digest = sha256OfFile(path);
        if (!digest)
            check = {false, QStringLiteral("the installer cannot be read")};
        else if (digest->compare(*sha256, Qt::CaseInsensitive) != 0)
            check = {false, QStringLiteral("checksum mismatch")};
        else
            check = {true, {}};
    }
    if (!check.ok)
        QFile::remove(path);
    return check;
}
