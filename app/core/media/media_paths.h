#pragma once

#include <QString>
#include <functional>
#include <optional>

class StandardFolders;

// Where media files live, and finding a stored absolute media path again after
// the application-support folder moved. Plain functions on the calling thread:
// resolve() makes at most two existence checks.
class MediaPaths
{
public:
    // The application-support folder, asked from the platform once and kept for
    // the process. Null folders leave it empty.
    static QString root();
    // Tests point the kept root elsewhere; an empty text asks the platform again.
    static void setRootForTesting(const QString &root);

    // An existing file for a stored path: the path itself, or the same file under
    // root() from its last "media", "thumbnails" or "recordings" segment on.
    static std::optional<QString> resolve(const QString &stored);
    // Same rule against a given root (the benchmark and tests use it directly).
    static std::optional<QString> resolveUnder(const QString &root, const QString &stored);

    // The stored path from its last media folder segment on, "/"-joined; none without one.
    static std::optional<QString> relativePart(const QString &stored);
};
