/*
 * Converts a display mode to and from its stored name through one table, and picks the text a
 * label shows in a given mode.
 */
#include "core/labels/label.h"

namespace {
struct ModeName
{
    RubyMode mode;
    QStringView name;
};
// Both directions scan this table; a mode without a row would be stored as a null string and not
// read back.
constexpr ModeName kModeNames[] = {
    {RubyMode::kanjiWithRuby, u"kanjiWithRuby"},
    {RubyMode::kanjiOnly, u"kanjiOnly"},
    {RubyMode::hiraganaOnly, u"hiraganaOnly"},
    {RubyMode::english, u"english"},
};
} // namespace

QString rubyModeName(RubyMode mode)
{
    for (const ModeName &m : kModeNames)
        if (m.mode == mode)
            return m.name.toString();
    return QString();
}

std::optional<RubyMode> rubyModeFromName(QStringView name)
{
    for (const ModeName &m : kModeNames)
        if (m.name == name)
            return m.mode;
    return std::nullopt;
}

QString Label::resolve(RubyMode mode) const
{
    switch (mode) {
    case RubyMode::kanjiWithRuby:
    case RubyMode::kanjiOnly:
        // The text is the same for both; layoutLabel adds the reading.
        return kanji.toString();
    case RubyMode::hiraganaOnly:
        return hiragana.toString();
    case RubyMode::english:
        return (english.isEmpty() ? kanji : english).toString();
    }
    return kanji.toString();
}
