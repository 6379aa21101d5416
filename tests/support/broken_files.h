#pragma once

// ".mp4" files no player can open, as families bring them: an empty one, one
// cut off inside its header (a download that stopped early) and noise.

#include "test_clips.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

namespace BrokenFiles {

struct File
{
    const char *name;
    QByteArray bytes;
};

inline QList<File> all()
{
    QFile clip(TestClips::videoWithAudio());
    clip.open(QIODevice::ReadOnly);
    QRandomGenerator noise(52);
    QByteArray random(64 * 1024, Qt::Uninitialized);
    for (char &c : random)
        c = char(noise.bounded(256));
    // The clip keeps its index at the front; 2 KiB ends inside it.
    return {{"empty.mp4", QByteArray()}, {"cut short.mp4", clip.read(2048)}, {"noise.mp4", random}};
}

// Writes each file into `folder`; their paths, in the order of all().
inline QStringList makeIn(const QString &folder)
{
    QStringList paths;
    for (const File &f : all()) {
        const QString path = QDir(folder).filePath(QString::fromUtf8(f.name));
        QFile out(path);
        if (out.open(QIODevice::WriteOnly) && out.write(f.bytes) == f.bytes.size())
            paths << path;
    }
    return paths;
}

} // namespace BrokenFiles
