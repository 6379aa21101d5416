#pragma once

#include "setting_key.h"

#include "core/labels/label.h"

#include <QString>

#include <optional>

// The enumerations stored by name in the settings table; each reads back only
// from its exact name (SettingKeys gives the default for any other text).

enum class AgeBand { unknown, child, adult };
enum class SpeechLocale { ja, enUs };
enum class AutoHideMode { off, minimize, hide };
enum class PipLayoutMode { sideBySide, overlay };
enum class MetronomeVisualMode { analog, digital, hidden };
enum class MetronomeSound { mechanical, electronic, woodBlock, kidsBell, kidsBoing };
// Stored by key ("video", "video_audio", "audio"), not by name.
enum class RecordMode { videoOnly, videoWithAudio, audioOnly };
// The player's loop: one video, none, or the whole queue.
enum class LoopMode { none, one, all };

inline QString nameOf(RubyMode value) { return rubyModeName(value); }
QString nameOf(AgeBand value);
QString nameOf(SpeechLocale value);
QString nameOf(AutoHideMode value);
QString nameOf(PipLayoutMode value);
QString nameOf(MetronomeVisualMode value);
QString nameOf(MetronomeSound value);
QString nameOf(RecordMode value); // its key
QString nameOf(LoopMode value);
inline QString keyOf(RecordMode value) { return nameOf(value); }

std::optional<SpeechLocale> parseSpeechLocale(const QString &text); // none when no value has that name

namespace SettingText {
template<>
std::optional<RubyMode> named<RubyMode>(const QString &text);
template<>
std::optional<AgeBand> named<AgeBand>(const QString &text);
template<>
std::optional<SpeechLocale> named<SpeechLocale>(const QString &text);
template<>
std::optional<AutoHideMode> named<AutoHideMode>(const QString &text);
template<>
std::optional<PipLayoutMode> named<PipLayoutMode>(const QString &text);
template<>
std::optional<MetronomeVisualMode> named<MetronomeVisualMode>(const QString &text);
template<>
std::optional<MetronomeSound> named<MetronomeSound>(const QString &text);
template<>
std::optional<RecordMode> named<RecordMode>(const QString &text);
template<>
std::optional<LoopMode> named<LoopMode>(const QString &text);

template<typename E>
QString name(const E &value)
{
    return nameOf(value);
}
} // namespace SettingText
