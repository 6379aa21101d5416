#include "setting_enums.h"

#include "settings_repository.h"

#include <array>
#include <utility>

namespace {

template<typename E, std::size_t N>
QString nameIn(const std::array<std::pair<E, const char *>, N> &table, E value)
{
    for (const auto &[v, name] : table)
        if (v == value)
            return QString::fromLatin1(name);
    return {};
}

template<typename E, std::size_t N>
std::optional<E> valueIn(const std::array<std::pair<E, const char *>, N> &table, const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    for (const auto &[v, name] : table)
        if (*text == QLatin1String(name))
            return v;
    return std::nullopt;
}

constexpr std::array<std::pair<AgeBand, const char *>, 3> kAgeBands{
    {{AgeBand::unknown, "unknown"}, {AgeBand::child, "child"}, {AgeBand::adult, "adult"}}};
constexpr std::array<std::pair<SpeechLocale, const char *>, 2> kSpeechLocales{
    {{SpeechLocale::ja, "ja"}, {SpeechLocale::enUs, "enUs"}}};
constexpr std::array<std::pair<AutoHideMode, const char *>, 3> kAutoHideModes{
    {{AutoHideMode::off, "off"}, {AutoHideMode::minimize, "minimize"}, {AutoHideMode::hide, "hide"}}};
constexpr std::array<std::pair<PipLayoutMode, const char *>, 2> kPipLayouts{
    {{PipLayoutMode::sideBySide, "sideBySide"}, {PipLayoutMode::overlay, "overlay"}}};
constexpr std::array<std::pair<MetronomeVisualMode, const char *>, 3> kVisualModes{
    {{MetronomeVisualMode::analog, "analog"},
     {MetronomeVisualMode::digital, "digital"},
     {MetronomeVisualMode::hidden, "hidden"}}};
constexpr std::array<std::pair<MetronomeSound, const char *>, 5> kSounds{{{MetronomeSound::mechanical, "mechanical"},
                                                                         {MetronomeSound::electronic, "electronic"},
                                                                         {MetronomeSound::woodBlock, "woodBlock"},
                                                                         {MetronomeSound::kidsBell, "kidsBell"},
                                                                         {MetronomeSound::kidsBoing, "kidsBoing"}}};
constexpr std::array<std::pair<RecordMode, const char *>, 3> kRecordModes{
    {{RecordMode::videoOnly, "video"}, {RecordMode::videoWithAudio, "video_audio"}, {RecordMode::audioOnly, "audio"}}};

} // namespace

QString nameOf(AgeBand value) { return nameIn(kAgeBands, value); }
QString nameOf(SpeechLocale value) { return nameIn(kSpeechLocales, value); }
QString nameOf(AutoHideMode value) { return nameIn(kAutoHideModes, value); }
QString nameOf(PipLayoutMode value) { return nameIn(kPipLayouts, value); }
QString nameOf(MetronomeVisualMode value) { return nameIn(kVisualModes, value); }
QString nameOf(MetronomeSound value) { return nameIn(kSounds, value); }
QString keyOf(RecordMode value) { return nameIn(kRecordModes, value); }

AgeBand ageBandFromName(const std::optional<QString> &text)
{
    return valueIn(kAgeBands, text).value_or(SettingKeys::ageBand.fallback);
}
std::optional<SpeechLocale> parseSpeechLocale(const QString &text) { return valueIn(kSpeechLocales, text); }
AutoHideMode autoHideModeFromName(const std::optional<QString> &text)
{
    return valueIn(kAutoHideModes, text).value_or(SettingKeys::autoHideMode.fallback);
}
PipLayoutMode pipLayoutModeFromDb(const std::optional<QString> &text)
{
    return valueIn(kPipLayouts, text).value_or(SettingKeys::pipLayoutMode.fallback);
}
MetronomeVisualMode metronomeVisualModeFromName(const std::optional<QString> &text)
{
    return valueIn(kVisualModes, text).value_or(SettingKeys::metronomeVisualMode.fallback);
}
MetronomeSound metronomeSoundFromDb(const std::optional<QString> &text)
{
    return valueIn(kSounds, text).value_or(SettingKeys::metronomeSound.fallback);
}
RecordMode recordModeFromKey(const std::optional<QString> &text)
{
    return valueIn(kRecordModes, text).value_or(SettingKeys::recordMode.fallback);
}
