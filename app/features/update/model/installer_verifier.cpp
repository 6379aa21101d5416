/*
 * Maps the verdict of checkDownloadedFile to a pass or an error text, asks the platform part when
 * no digest was published, and removes a file that failed.
 */
#include "installer_verifier.h"

#include "core/network/checked_download.h"

#include <QFile>

InstallerCheck verifyInstaller(const QString &path, const std::optional<QString> &sha256)
{
    InstallerCheck check;
    switch (checkDownloadedFile(path, DownloadedFileCheck{0, {}, sha256})) {
    case DownloadedFileVerdict::missing:
    case DownloadedFileVerdict::notOwn:
        // Not ours to delete.
        return {false, QStringLiteral("the installer is not a regular file of this user")};
    case DownloadedFileVerdict::noDigest:
        check = verifyUnpublishedInstaller(path);
        break;
    case DownloadedFileVerdict::unreadable:
        check = {false, QStringLiteral("the installer cannot be read")};
        break;
    case DownloadedFileVerdict::ok:
        check = {true, {}};
        break;
    case DownloadedFileVerdict::tooSmall:
    case DownloadedFileVerdict::wrongStart:
    case DownloadedFileVerdict::digestMismatch:
        check = {false, QStringLiteral("checksum mismatch")};
        break;
    }
    // Covers a refusal from verifyUnpublishedInstaller too. Only missing and notOwn skip it, by
    // returning inside the switch.
    if (!check.ok)
        QFile::remove(path);
    return check;
}
