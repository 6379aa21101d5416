#pragma once

#include <QList>
#include <QSize>
#include <QString>

// Small media files made by the build with ffmpeg (tests/support/CMakeLists.txt).
namespace TestClips {

QString directory();
QString videoWithAudio(); // 3 s, 320x240, 30 fps, with a tone
QString audioOnly();      // 3 s tone
QString broken();         // text under a .mp4 name
QString practice6s();     // 6 s, 160x120, 25 fps, keyframe every 50 frames, with a tone
QString short1500ms();    // 1.5 s, 160x120, 25 fps, with a tone
QString twoSeconds();     // 2 s, 160x120, 25 fps, with a tone
QString quadrants();      // 6 s, 320x180: red, green / blue, white quarters

// The files a family brings (tests/support/media_corpus.cmake): every format,
// phone turns, sound only, broken files, odd names. Pictures are 2-3 s, in
// quarters as quadrants() is; sounds 4 s.
struct CorpusClip
{
    enum class Kind { video, audio, broken };
    QString name; // the file's name
    QString path;
    Kind kind = Kind::video;
    QSize shown;  // a video's picture as it is shown, after its turn
    int turn = 0; // the clockwise turn in degrees that shows it upright (its display matrix)
    QString missing; // why this ffmpeg could not make it; empty when it is there
};
QList<CorpusClip> corpus();

} // namespace TestClips
