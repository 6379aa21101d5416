#pragma once

#include <QString>
#include <QStringList>

// Which files count as audio or video, by extension.

// The extension of the path's file name in lower case with its dot ("x.tar.ogg" → ".ogg");
// empty when the name has no "." after its first character (".mp3" has none).
QString mediaExtensionOf(const QString &path);

bool isAudioPath(const QString &path);
// One of the picker's video or audio extensions.
bool isMediaPath(const QString &path);

// What the library's file picker offers: video extensions, then audio ones, without dots.
const QStringList &kMediaPickerExtensions();

// The folders under the application-support folder that hold media files.
namespace MediaFolders {
inline constexpr char media[] = "media";
inline constexpr char thumbnails[] = "thumbnails";
inline constexpr char recordings[] = "recordings";
} // namespace MediaFolders
