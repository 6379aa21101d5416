#pragma once

#include <QString>

#include <optional>

// Checks a downloaded installer before it counts as ready and again right before
// it starts. With a published SHA-256 the file's digest must match; without one,
// Windows requires a valid Authenticode signature and other systems refuse.
// Outside Windows the file must also be a regular file (no link) of this user.
// A file that fails is deleted. Safe on any thread.
struct InstallerCheck
{
    bool ok = false;
    QString error; // "checksum mismatch", ...
};

InstallerCheck verifyInstaller(const QString &path, const std::optional<QString> &sha256);

// Platform part: without a digest. Windows checks the signature.
InstallerCheck verifyUnpublishedInstaller(const QString &path);
