#pragma once

#include <QString>

#include <array>
#include <optional>

// The spoken commands. A value's position is the id the keyword engine reports
// for it; the engine reports the wake word as kWakeWordId.
enum class VoiceCommand {
    play,
    stop,
    again,
    faster,
    slower,
    fromHere,
    toHere,
    clearAb,
    next,
    previous,
    restart,
    mirror,
    speedReset,
    seekBack10,
    seekBack20,
    seekBack30,
    seekForward10,
    loopNone,
    loopOne,
    loopAll,
    cameraOpen,
    cameraStart,
    cameraStop,
};

inline constexpr int kVoiceCommandCount = 23;
inline constexpr int kWakeWordId = 23;

// Every command in id order.
const std::array<VoiceCommand, kVoiceCommandCount> &allVoiceCommands();

// The value's name ("play", "seekBack10"), as diagnostics show it.
QString nameOf(VoiceCommand command);

// The command with keyword id `id`; none outside 0..22.
std::optional<VoiceCommand> voiceCommandFromId(int id);

inline int idOf(VoiceCommand command) { return int(command); }
