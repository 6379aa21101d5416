#pragma once

#include "core/platform/audio_recorder.h"
#include "features/settings/model/settings_repository.h"

#include <QList>
#include <QString>

#include <optional>

#include "voice_commands.h"

enum class ModelStatus { notNeeded, notDownloaded, downloading, ready, error };

// What voice control shows: replaced as a whole on every change. The last
// accepted command joins it with the command dictionary.
struct VoiceState
{
    bool available = false;   // the keyword backend initialised
    bool listening = false;   // capture is meant to run
    bool enabled = SettingKeys::voiceEnabled.fallback; // mirror of `voice_enabled`
    QString wakeWord;
    bool requireWake = SettingKeys::voiceWakeRequired.fallback;
    std::optional<QString> lastError;
    ModelStatus modelStatus = ModelStatus::notNeeded;
    double soundLevel = -2;   // -2 to 10
    bool receivingAudio = false;
    std::optional<QString> lastRawText;
    std::optional<VoiceCommand> lastMatchedCommand;
    QList<AudioDeviceInfo> inputDevices;
    std::optional<QString> selectedDeviceId; // none: the default device

    friend bool operator==(const VoiceState &, const VoiceState &) = default;
};
