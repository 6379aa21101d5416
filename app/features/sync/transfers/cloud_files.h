#pragma once

// Names of the cloud media files under the application-support folder. Cloud
// ids come from the service: only [A-Za-z0-9_-]{1,128} ever becomes part of a
// file name, so no id can leave its folder.

#include <QString>

#include <optional>

namespace CloudFiles {

bool isValidCloudId(const QString &id);

// media/cloud_<id>.mp4; none (logged) for an id that fails the check.
std::optional<QString> mediaTarget(const QString &cloudId);
// thumbnails/cloud_<id>.jpg; none (logged) for an id that fails the check.
std::optional<QString> thumbnailTarget(const QString &cloudId);
// Creates the file's folder with its parents; false when it could not.
bool ensureFolderOf(const QString &filePath);

inline QString partPath(const QString &target) { return target + QLatin1String(".part"); }
inline QString spansPath(const QString &target) { return target + QLatin1String(".spans"); }
inline QString markerPath(const QString &target) { return target + QLatin1String(".q"); }

inline const char *copyWord(bool light) { return light ? "light" : "normal"; }
// The marker's word, or none when there is no readable marker.
std::optional<QString> readMarker(const QString &target);
bool writeMarker(const QString &target, bool light);

} // namespace CloudFiles
