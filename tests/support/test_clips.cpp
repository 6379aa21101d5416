/*
 * Gives tests the paths of prepared media files and reads the corpus manifest into a list. The
 * folder comes from the environment, or from the build's default when the variable is unset or
 * empty. Paths are only put together here; whether a file exists is not checked.
 */
#include "test_clips.h"

#include <QDir>
#include <QFile>

namespace TestClips {

QString directory()
{
    const QString fromEnv = qEnvironmentVariable("PALVO_TEST_CLIPS_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(PALVO_TEST_CLIPS_DEFAULT) : fromEnv;
}

static QString clip(const char *name)
{
    return QDir(directory()).filePath(QString::fromLatin1(name));
}

QString videoWithAudio() { return clip("video_audio.mp4"); }
QString audioOnly() { return clip("audio_only.m4a"); }
QString broken() { return clip("broken.mp4"); }
QString practice6s() { return clip("practice_6s.mp4"); }
QString short1500ms() { return clip("short_1500ms.mp4"); }
QString twoSeconds() { return clip("two_seconds.mp4"); }
QString quadrants() { return clip("quadrants.mp4"); }

QList<CorpusClip> corpus()
{
    const QDir dir(QDir(directory()).filePath(QStringLiteral("corpus")));
    QFile manifest(dir.filePath(QStringLiteral("manifest.tsv")));
    QList<CorpusClip> out;
    // Without a readable manifest the list is empty, so a test looping over it would check
    // nothing.
    if (!manifest.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : manifest.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 4)
            continue;
        CorpusClip c;
        c.name = QString::fromUtf8(fields[0]);
        c.path = dir.filePath(c.name);
        const QByteArray kind = fields[1];
        // A missing clip keeps the kind video, so look at the missing text before using the path.
        if (kind == "missing")
            c.missing = QString::fromUtf8(fields[2]);
        c.kind = kind == "audio" ? CorpusClip::Kind::audio
                 : kind == "broken" ? CorpusClip::Kind::broken
                                    : CorpusClip::Kind::video;
        // "320x180" gives QSize(320, 180); a field that does not split in two leaves the size
        // invalid.
        const QList<QByteArray> size = fields[2].split('x');
        if (size.size() == 2)
            c.shown = QSize(size[0].toInt(), size[1].toInt());
        c.turn = fields[3].toInt();
        out << c;
    }
    return out;
}

} // namespace TestClips
