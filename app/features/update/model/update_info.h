#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

// The built-in application version.
inline constexpr const char *kPalvoAppVersion = "2.8.19";

// The parts of the version manifest the rest of the app uses.
struct UpdateInfo
{
    QString version;
    QString downloadUrl;
    std::optional<QString> releaseNotes;
    std::optional<QString> sha256; // 64 lower-case hex characters when published
};

struct ManifestError
{
    QString text;
};

// A JSON object with string "version" and "downloadUrl"; "fallbackZipUrl",
// "releaseDate" and "releaseNotes" string or null when present; "sha256", when
// present, 64 hex characters. Anything else fails.
std::variant<UpdateInfo, ManifestError> parseVersionManifest(const QByteArray &body);

// Whether `version` is newer than `current`: three dot-separated whole numbers
// before any "+", a missing or non-numeric piece read as 0.
bool isNewerVersion(const QString &version, const QString &current = QString::fromLatin1(kPalvoAppVersion));

// "PalvoSetup-<version>.exe" with every character outside [A-Za-z0-9.+_-]
// replaced by "_", so it always names a file directly in its folder.
QString installerFileName(const QString &version);

// bytes / 1024 / 1024 with one decimal, then " MB".
QString formatMegabytes(qint64 bytes);

// The diagnostic status lines of the update check.
namespace UpdateStatus {
QString packaged();
QString found(const QString &version);
QString upToDate(const QString &version);
QString httpStatus(int status);
QString failed(const QString &error);
} // namespace UpdateStatus
