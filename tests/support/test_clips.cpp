#include "test_clips.h"

#include <QDir>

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

} // namespace TestClips
