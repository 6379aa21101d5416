#pragma once

#include <QString>

#include <optional>

// The enumerations stored by name in the settings table. Each fromName() gives
// the value whose name matches exactly, else the setting's default.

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

AgeBand ageBandFromName(const std::optional<QString> &text);             // unknown
std::optional<SpeechLocale> parseSpeechLocale(const QString &text);      // none when no value has that name
AutoHideMode autoHideModeFromName(const std::optional<QString> &text);   // minimize
PipLayoutMode pipLayoutModeFromDb(const std::optional<QString> &text);   // sideBySide
MetronomeVisualMode metronomeVisualModeFromName(const std::optional<QString> &text); // digital
MetronomeSound metronomeSoundFromDb(const std::optional<QString> &text); // mechanical
RecordMode recordModeFromKey(const std::optional<QString> &text);        // videoOnly
