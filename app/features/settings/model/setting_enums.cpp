/*
 * Converts setting values to text and back. For the enums listed here one table serves both
 * directions, so writing and reading cannot drift apart; flags, numbers, plain text and row ids
 * have pairs of functions of their own. Parsers that can fail return nullopt for text they cannot
 * read, which keeps "unreadable" apart from a real value, while the two-way choices fall back to
 * false instead.
 */
#include "setting_enums.h"

#include <QLocale>

#include <array>
#include <cmath>
#include <utility>

namespace {

// Searches the table from the front; a value without an entry gives a null string, so a new
// enumerator needs its line in the table.
template<typename E, std::size_t N>
QString nameIn(const std::array<std::pair<E, const char *>, N> &table, E value)
{
    for (const auto &[v, name] : table)
        if (v == value)
            return QString::fromLatin1(name);
    return {};
}

// The match is exact, case included: "overlay" is found, "Overlay" gives nullopt.
template<typename E, std::size_t N>
std::optional<E> valueIn(const std::array<std::pair<E, const char *>, N> &table, const QString &text)
{
    for (const auto &[v, name] : table)
        if (text == QLatin1String(name))
            return v;
    return std::nullopt;
}

// These texts are the written form, so renaming one makes rows saved under the old text
// unreadable. The array size must equal the number of entries: a larger one pads the table with
// null names, which empty text would then match.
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
// Here the texts differ from the enumerator names, such as "video" for videoOnly, so they cannot
// be derived from each other.
constexpr std::array<std::pair<RecordMode, const char *>, 3> kRecordModes{
    {{RecordMode::videoOnly, "video"}, {RecordMode::videoWithAudio, "video_audio"}, {RecordMode::audioOnly, "audio"}}};
constexpr std::array<std::pair<LoopMode, const char *>, 3> kLoopModes{
    {{LoopMode::none, "none"}, {LoopMode::one, "one"}, {LoopMode::all, "all"}}};

} // namespace

QString nameOf(AgeBand value) { return nameIn(kAgeBands, value); }
QString nameOf(SpeechLocale value) { return nameIn(kSpeechLocales, value); }
QString nameOf(AutoHideMode value) { return nameIn(kAutoHideModes, value); }
QString nameOf(PipLayoutMode value) { return nameIn(kPipLayouts, value); }
QString nameOf(MetronomeVisualMode value) { return nameIn(kVisualModes, value); }
QString nameOf(MetronomeSound value) { return nameIn(kSounds, value); }
QString nameOf(RecordMode value) { return nameIn(kRecordModes, value); }
QString nameOf(LoopMode value) { return nameIn(kLoopModes, value); }

std::optional<SpeechLocale> parseSpeechLocale(const QString &text) { return valueIn(kSpeechLocales, text); }

namespace SettingText {
// clang-format off
template<> std::optional<RubyMode> named<RubyMode>(const QString &text) { return rubyModeFromName(text); }
// Each specialization ties the generic named<E> to the table nameOf uses for the same enum, so a
// text written by one is read by the other.
template<> std::optional<AgeBand> named<AgeBand>(const QString &text) { return valueIn(kAgeBands, text); }
template<> std::optional<SpeechLocale> named<SpeechLocale>(const QString &text) { return valueIn(kSpeechLocales, text); }
template<> std::optional<AutoHideMode> named<AutoHideMode>(const QString &text) { return valueIn(kAutoHideModes, text); }
template<> std::optional<PipLayoutMode> named<PipLayoutMode>(const QString &text) { return valueIn(kPipLayouts, text); }
template<> std::optional<MetronomeVisualMode> named<MetronomeVisualMode>(const QString &text) { return valueIn(kVisualModes, text); }
template<> std::optional<MetronomeSound> named<MetronomeSound>(const QString &text) { return valueIn(kSounds, text); }
template<> std::optional<RecordMode> named<RecordMode>(const QString &text) { return valueIn(kRecordModes, text); }
template<> std::optional<LoopMode> named<LoopMode>(const QString &text) { return valueIn(kLoopModes, text); }
// clang-format on

std::optional<bool> flag(const QString &text) { return text == QLatin1String("true"); }
// Must write exactly "true" for on, since flag() takes any other text, "TRUE" and "1" included, as
// off and never reports it as unreadable.
QString flagText(const bool &on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

// Outer spaces are dropped, so " 12 " gives 12. Empty text, "1.5" and numbers beyond the range of
// int give nullopt.
std::optional<int> whole(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}
QString wholeText(const int &value) { return QString::number(value); }

std::optional<double> real(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}
QString realText(const double &value)
{
    // The shortest form holds just enough digits to read back as the same double: 0.1 stays "0.1".
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Marks whole numbers as real: 2 becomes "2.0". Text with an exponent, such as "1e+30", is
    // left alone, as a suffix there would spoil the number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
}

// As with flag(), any text but the exact word counts as false, so "unknown" reads like "child" and
// not as nullopt.
std::optional<bool> adult(const QString &text) { return text == QLatin1String("adult"); }
QString adultText(const bool &adult) { return adult ? QStringLiteral("adult") : QStringLiteral("child"); }

// Every text is valid, the empty one too, so the result always holds a value.
std::optional<QString> text(const QString &text) { return text; }
QString textText(const QString &value) { return value; }

// The two optionals mean different things: the outer one is empty when the text is unreadable, the
// inner one when no row is named. "42" gives 42, "" a present but empty inner value, and "abc"
// nullopt.
std::optional<std::optional<qint64>> rowId(const QString &text)
{
    // The typed empty optional matters: returning nullopt here would report "no row" as
    // unreadable.
    if (text.isEmpty())
        return std::optional<qint64>();
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok ? std::optional<std::optional<qint64>>(id) : std::nullopt;
}
// An unset id becomes the empty text, which rowId() reads back as unset.
QString rowIdText(const std::optional<qint64> &id) { return id ? QString::number(*id) : QString(); }
} // namespace SettingText
