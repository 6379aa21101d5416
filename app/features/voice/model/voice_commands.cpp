/*
 * Converts voice commands to ids and names by position: the enum value is both the id and the
 * index into the name table, so enum, table and count must change together.
 */
#include "voice_commands.h"

namespace {

constexpr std::array<const char *, kVoiceCommandCount> kNames{
    "play",       "stop",       "again",         "faster",   "slower",  "fromHere",   "toHere",     "clearAb",
    "next",       "previous",   "restart",       "mirror",   "speedReset", "seekBack10", "seekBack20", "seekBack30",
    "seekForward10", "loopNone", "loopOne",      "loopAll",  "cameraOpen", "cameraStart", "cameraStop",
};

} // namespace

const std::array<VoiceCommand, kVoiceCommandCount> &allVoiceCommands()
{
    static const auto all = [] {
        std::array<VoiceCommand, kVoiceCommandCount> out{};
        for (int i = 0; i < kVoiceCommandCount; ++i)
            out[std::size_t(i)] = VoiceCommand(i);
        return out;
    }();
    return all;
}

QString nameOf(VoiceCommand command) { return QString::fromLatin1(kNames[std::size_t(command)]); }

std::optional<VoiceCommand> voiceCommandFromId(int id)
{
    // The upper bound also turns away 23, the wake word's id, which callers must handle before
    // asking here.
    if (id < 0 || id >= kVoiceCommandCount)
        return std::nullopt;
    return VoiceCommand(id);
}
