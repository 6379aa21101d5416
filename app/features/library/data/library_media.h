#pragma once

#include <QString>
#include <QStringList>

// Which files the library takes, by extension (lower-cased, from the last dot of
// the file name).
namespace LibraryMedia {

QString extensionOf(const QString &path); // ".mp4"; empty without a dot
bool isAudioPath(const QString &path);
bool isMediaPath(const QString &path); // one of the video or audio extensions
const QStringList &pickerExtensions();  // without dots, videos then audio

} // namespace LibraryMedia
