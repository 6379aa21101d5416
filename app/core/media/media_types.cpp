/*
 * Classifies paths as audio or media by file extension alone, without opening the file. Both
 * checks go through mediaExtensionOf(); isMediaPath() then searches the picker list, which is
 * joined once from the two tables here.
 */
#include "media_types.h"

#include <array>

namespace {
constexpr std::array<const char *, 13> kAudio{".mp3", ".m4a", ".aac",  ".wav",  ".flac", ".ogg", ".oga",
                                              ".opus", ".wma", ".aiff", ".aif", ".mka", ".weba"};
constexpr std::array<const char *, 12> kVideo{".mp4", ".mov", ".mkv", ".webm", ".avi", ".m4v",
                                              ".flv", ".wmv", ".mpg", ".mpeg", ".ts",  ".3gp"};
} // namespace

QString mediaExtensionOf(const QString &path)
{
    // Both separators count on every platform; cutting the folders off first keeps "a.b/c" from
    // yielding ".b/c".
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QStringView name = QStringView(path).mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // -1 is no dot, 0 a name that only starts with one.
    if (dot <= 0)
        return {};
    return name.mid(dot).toString().toLower();
}

bool isAudioPath(const QString &path)
{
    const QString ext = mediaExtensionOf(path);
    if (ext.isEmpty())
        return false;
    for (const char *a : kAudio)
        if (ext == QLatin1String(a))
            return true;
    return false;
}

bool isMediaPath(const QString &path)
{
    const QString ext = mediaExtensionOf(path);
    // The list has no dots, so the extension's is dropped before the lookup.
    return !ext.isEmpty() && kMediaPickerExtensions().contains(ext.mid(1));
}

const QStringList &kMediaPickerExtensions()
{
    static const QStringList list = [] {
        QStringList out;
        for (const char *v : kVideo)
            out << QString::fromLatin1(v + 1);
        for (const char *a : kAudio)
            out << QString::fromLatin1(a + 1);
        return out;
    }();
    return list;
}
