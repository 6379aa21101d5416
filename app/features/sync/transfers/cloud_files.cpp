/*
 * Turns a cloud id into the path of its media or thumbnail file, and keeps a small marker beside a
 * target that records which copy, light or normal, it holds. Both path functions go through
 * cloudFileUnder(), so an id is checked before it becomes part of a name.
 */
#include "cloud_files.h"

#include "core/log.h"
#include "core/media/media_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

constexpr char kCloudFilesLogTag[] = "CloudFiles";

// For example, "media", "a-1" and ".mp4" give media/cloud_a-1.mp4 under the root.
std::optional<QString> cloudFileUnder(const char *folder, const QString &cloudId, const char *suffix)
{
    if (!CloudFiles::isValidCloudId(cloudId)) {
        palvoLog(kCloudFilesLogTag, QStringLiteral("refused a cloud id that cannot name a file: ")
                                        + cloudId.left(160).toHtmlEscaped());
        return std::nullopt;
    }
    return QDir(MediaPaths::root()).filePath(QLatin1String(folder) + QLatin1String("/cloud_") + cloudId
                                             + QLatin1String(suffix));
}

} // namespace

namespace CloudFiles {

bool isValidCloudId(const QString &id)
{
    // \z, unlike $, also rejects an id that ends in a newline.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]{1,128}\\z"));
    return pattern.match(id).hasMatch();
}

std::optional<QString> mediaTarget(const QString &cloudId) { return cloudFileUnder("media", cloudId, ".mp4"); }

std::optional<QString> thumbnailTarget(const QString &cloudId)
{
    return cloudFileUnder("thumbnails", cloudId, ".jpg");
}

bool ensureFolderOf(const QString &filePath) { return QDir().mkpath(QFileInfo(filePath).absolutePath()); }

std::optional<QString> readMarker(const QString &target)
{
    QFile file(markerPath(target));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty marker yields an empty string, not nullopt.
    return QString::fromUtf8(file.read(64)).trimmed();
}

bool writeMarker(const QString &target, bool light)
{
    // A missing marker equals neither word, so it is written.
    if (readMarker(target) == QLatin1String(copyWord(light)))
        return true;
    ensureFolderOf(target);
    // QSaveFile replaces the marker only on commit, so a failed write leaves the old word intact.
    QSaveFile file(markerPath(target));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(copyWord(light));
    return file.commit();
}

} // namespace CloudFiles
