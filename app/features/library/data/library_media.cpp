/*
 * Sorts paths into audio, video or neither by extension alone, without opening the file. Both
 * checks look up what extensionOf returns, so list entries must be lower case and start with a
 * dot.
 */
#include "library_media.h"

#include <QFileInfo>

namespace {

const QStringList &videoExtensions()
{
    static const QStringList list{".mp4", ".mov", ".mkv", ".webm", ".avi", ".m4v",
                                  ".flv", ".wmv", ".mpg", ".mpeg", ".ts",  ".3gp"};
    return list;
}

const QStringList &audioExtensions()
{
    static const QStringList list{".mp3", ".m4a", ".aac",  ".wav", ".flac", ".ogg", ".oga",
                                  ".opus", ".wma", ".aiff", ".aif", ".mka",  ".weba"};
    return list;
}

} // namespace

namespace LibraryMedia {

// Folder names are cut off first, so their dots do not count. "a.b.MP4" gives ".mp4", and "clip."
// gives ".", which is in neither list.
QString extensionOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool isAudioPath(const QString &path)
{
    return audioExtensions().contains(extensionOf(path));
}

bool isMediaPath(const QString &path)
{
    const QString ext = extensionOf(path);
    return videoExtensions().contains(ext) || audioExtensions().contains(ext);
}

const QStringList &pickerExtensions()
{
    static const QStringList list = [] {
        QStringList out;
        // Drops the leading dot, so ".mp4" becomes "mp4".
        for (const QString &e : videoExtensions() + audioExtensions())
            out.append(e.mid(1));
        return out;
    }();
    return list;
}

} // namespace LibraryMedia
