#pragma once

#include <QString>

#include <optional>

// The enumerations stored by name in the settings table. Each fromName() gives
// the value whose name matches exactly, else the setting's default (SettingKeys).

enum class AgeBand { unknown, child, adult };
enum class SpeechLocale { ja, enUs };
enum class AutoHideMode { off, minimize, hide };
enum class PipLayoutMode { sideBySide, overlay };
enum class MetronomeVisualMode { analog, digital, hidden };
enum class MetronomeSound { mechanical, electronic, woodBlock, kidsBell, kidsBoing };
// Stored by key ("video", "video_audio", "audio"), not by name.
enum class RecordMode { videoOnly, videoWithAudio, audioOnly };

QString nameOf(AgeBand value);
QString nameOf(SpeechLocale value);
QString nameOf(AutoHideMode value);
QString nameOf(PipLayoutMode value);
QString nameOf(MetronomeVisualMode value);
QString nameOf(MetronomeSound value);
QString keyOf(RecordMode value);

AgeBand ageBandFromName(const std::optional<QString> &text);
std::optional<SpeechLocale> parseSpeechLocale(const QString &text); // none when no value has that name
AutoHideMode autoHideModeFromName(const std::optional<QString> &text);
PipLayoutMode pipLayoutModeFromDb(const std::optional<QString> &text);
MetronomeVisualMode metronomeVisualModeFromName(const std::optional<QString> &text);
MetronomeSound metronomeSoundFromDb(const std::optional<QString> &text);
RecordMode recordModeFromKey(const std::optional<QString> &text);
