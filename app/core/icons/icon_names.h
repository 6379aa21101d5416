#pragma once

// The closed icon sets, shared by the library and the build-time icon painter.
// Each entry is the enumeration value; its file name follows iconFileName().

#define PALVO_ICON_LIST(X)                                                                          \
    X(abEnd) X(abStart) X(add) X(back) X(camera) X(cameraOff) X(check) X(close) X(cloudDone)        \
    X(cloudOff) X(cloudSync) X(cloudUpload) X(devices) X(dimSun) X(doNotDisturb) X(download) X(drag) \
    X(edit) X(eye) X(eyeOff) X(folder) X(forward10) X(fullscreen) X(grid) X(group) X(hearing)       \
    X(help) X(history) X(inbox) X(info) X(language) X(lock) X(logout) X(loopAll) X(loopNone)       \
    X(loopOne) X(mail) X(metronome) X(mic) X(micOff) X(mirror) X(moneyOff) X(movie) X(music)       \
    X(mute) X(note) X(paste) X(pause) X(person) X(pip) X(play) X(playlist) X(qrCode) X(qrScan)     \
    X(refresh) X(replay10) X(rest) X(restart) X(rotate) X(settings) X(skipNext) X(sparkle)         \
    X(speed) X(star) X(starOutline) X(tapTempo) X(teacher) X(timer) X(trash) X(trophy) X(unlock)   \
    X(volume) X(warning) X(youtube)

#define PALVO_LINE_ICON_LIST(X)                                                                     \
    X(arrowDown) X(back) X(backspace) X(check) X(close) X(dragHandle) X(expandMore) X(forward) X(fullscreen)     \
    X(fullscreenExit) X(more) X(inbox) X(queueMusic) X(place) X(swapHoriz) \
    X(smartDisplay)

#include <string>
#include <string_view>

// "skipNext" -> "skip_next", "forward10" -> "forward10": lower case with an
// underscore before each inner capital; digits stay attached.
inline std::string iconFileName(std::string_view valueName)
{
    std::string out;
    for (std::size_t i = 0; i < valueName.size(); ++i) {
        const char c = valueName[i];
        if (c >= 'A' && c <= 'Z') {
            if (i > 0)
                out += '_';
            out += char(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}
