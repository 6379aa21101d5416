#pragma once

#include <QString>

// Small media files made by the build with ffmpeg (tests/support/CMakeLists.txt).
namespace TestClips {

QString directory();
QString videoWithAudio(); // 3 s, 320x240, 30 fps, with a tone
QString audioOnly();      // 3 s tone
QString broken();         // text under a .mp4 name

} // namespace TestClips
