/*
 * Finds a stored media path again by moving it onto the current application-support root.
 * resolve() passes root() to resolveUnder(), which tries the path as stored, then the tail that
 * relativePart() cuts out, joined to that root. The root sits in one static optional that root()
 * fills and setRootForTesting() overwrites.
 */
#include "media_paths.h"

#include "core/platform/platform.h"
#include "media_types.h"

#include <QDir>
#include <QFileInfo>

namespace {
std::optional<QString> &keptRoot()
{
    static std::optional<QString> root;
    return root;
}

bool isFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}
} // namespace

QString MediaPaths::root()
{
    std::optional<QString> &kept = keptRoot();
    if (!kept) {
        // Returned without being kept, so a call made before the platform is installed doesn't fix
        // an empty root.
        if (!Platform::isInstalled() || !Platform::services().folders)
            return {};
        kept = Platform::folders().applicationSupport();
    }
    return *kept;
}

void MediaPaths::setRootForTesting(const QString &root)
{
    keptRoot() = root.isEmpty() ? std::nullopt : std::optional<QString>(root);
}

std::optional<QString> MediaPaths::relativePart(const QString &stored)
{
    QString normal = stored;
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList segments = normal.split(QLatin1Char('/'));
    // From the end, so the innermost folder wins: "/media/old/media/a.mp3" gives "media/a.mp3".
    for (qsizetype i = segments.size() - 1; i >= 0; --i) {
        const QString &s = segments.at(i);
        if (s == QLatin1String(MediaFolders::media) || s == QLatin1String(MediaFolders::thumbnails)
            || s == QLatin1String(MediaFolders::recordings))
            return segments.mid(i).join(QLatin1Char('/'));
    }
    return std::nullopt;
}

std::optional<QString> MediaPaths::resolveUnder(const QString &root, const QString &stored)
{
    if (stored.isEmpty())
        return std::nullopt;
    if (isFile(stored))
        return stored;
    const std::optional<QString> relative = relativePart(stored);
    if (!relative || root.isEmpty())
        return std::nullopt;
    const QString candidate = QDir::toNativeSeparators(root + QLatin1Char('/') + *relative);
    // This same path just failed the check above, so it isn't looked up twice.
    if (QDir::cleanPath(candidate) == QDir::cleanPath(QDir::fromNativeSeparators(stored)))
        return std::nullopt;
    if (!isFile(candidate))
        return std::nullopt;
    return candidate;
}

std::optional<QString> MediaPaths::resolve(const QString &stored)
{
    return resolveUnder(root(), stored);
}
