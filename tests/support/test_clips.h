#pragma once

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

} // namespace TestClips
