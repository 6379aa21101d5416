/*
 * Chooses the wording and icons of the voice command help and boils a recognizer state down to
 * display lines, without touching widgets. Lookups draw on two fixed Japanese tables, one searched
 * by command and one indexed by command id, and on the phrases of the locale passed in. Cards and
 * labels use the same order of choice, so a command's label matches its card's main phrase.
 * Nothing is remembered between calls; the tables and the group list are built once and then only
 * read.
 */
#include "voice_help_content.h"

#include <cmath>

namespace {

using C = VoiceCommand;

// One fixed card entry; `phrase` leads in Japanese and is the last resort in a locale that has no
// phrases for the command.
struct CardRow
{
    C command;
    const char *iconName;
    PalvoIcon icon;
    const char16_t *phrase;
};

// The commands the cards know; the rest take the language's first phrase.
const CardRow kCards[] = {
    {C::play, "play_arrow", PalvoIcon::play, u"かいし"},
    {C::stop, "pause", PalvoIcon::pause, u"とめて"},
    {C::again, "replay", PalvoIcon::restart, u"もういちど"},
    {C::restart, "first_page", PalvoIcon::restart, u"さいしょから"},
    {C::next, "skip_next", PalvoIcon::skipNext, u"つぎ"},
    {C::previous, "skip_previous", PalvoIcon::restart, u"まえ"},
    {C::faster, "fast_forward", PalvoIcon::speed, u"はやく"},
    {C::slower, "slow_motion_video", PalvoIcon::speed, u"ゆっくり"},
    {C::speedReset, "replay_circle_filled", PalvoIcon::refresh, u"はやさもどす"},
    {C::mirror, "flip", PalvoIcon::mirror, u"左右"},
    {C::seekBack10, "replay_10", PalvoIcon::replay10, u"じゅうびょうもどす"},
    // The 20-second card shares the 30-second icon.
    {C::seekBack20, "replay_30", PalvoIcon::replay10, u"にじゅうびょうもどす"},
    {C::seekBack30, "replay_30", PalvoIcon::replay10, u"さんじゅうびょうもどす"},
    {C::fromHere, "flag", PalvoIcon::abStart, u"ここから"},
    {C::toHere, "outlined_flag", PalvoIcon::abEnd, u"ここまで"},
    {C::clearAb, "clear", PalvoIcon::close, u"クリア"},
    {C::loopNone, "repeat", PalvoIcon::loopNone, u"くりかえしなし"},
    {C::loopOne, "repeat_one", PalvoIcon::loopOne, u"くりかえし"},
    {C::loopAll, "repeat_on", PalvoIcon::loopAll, u"ぜんぶくりかえし"},
};

// Null for a command without a row, such as seekForward10 or cameraOpen; voiceCard() then falls
// back to the mic icon.
const CardRow *cardRow(C command)
{
    for (const CardRow &row : kCards)
        if (row.command == command)
            return &row;
    return nullptr;
}

// One sample phrase per command for the Japanese tips.
const char16_t *tipPhrase(C command)
{
    // Indexed by idOf(), so the entries have to stay in id order and a new command needs its
    // phrase at the matching position.
    static const char16_t *const kTips[kVoiceCommandCount] = {
        u"さいせい",       u"とめて",         u"もういちど",     u"はやく",         u"ゆっくり",
        u"ここから",       u"ここまで",       u"クリア",         u"つぎ",           u"まえ",
        u"さいしょから",   u"みぎひだり",     u"ふつうのはやさ", u"10びょうもどす", u"20びょうもどす",
        u"30びょうもどす", u"10びょうすすむ", u"くりかえしなし", u"くりかえし",     u"ぜんぶくりかえし",
        u"カメラオン",     u"録画スタート",   u"録画おわり",
    };
    return kTips[idOf(command)];
}

} // namespace

const QList<VoiceCardGroup> &voiceCardGroups()
{
    // The dialog's showTexts() pairs its six titles with these groups by position, so both lists
    // change together.
    static const QList<VoiceCardGroup> groups{
        {QStringLiteral("play"), QColor(0xFF9500), {C::play, C::stop, C::again, C::restart}},
        {QStringLiteral("speed"), QColor(0xFF9C2A), {C::next, C::previous, C::faster, C::slower, C::speedReset}},
        {QStringLiteral("seek"), QColor(0x00B7D6), {C::seekBack10, C::seekBack20, C::seekBack30, C::seekForward10}},
        {QStringLiteral("loop"), QColor(0x06D6A0), {C::loopNone, C::loopOne, C::loopAll, C::clearAb}},
        {QStringLiteral("ab"), QColor(0xEF476F), {C::fromHere, C::toHere, C::mirror}},
        {QStringLiteral("camera"), QColor(0xE63946), {C::cameraOpen, C::cameraStart, C::cameraStop}},
    };
    return groups;
}

VoiceCard voiceCard(VoiceCommand command, const VoiceLocaleConfig &config)
{
    const CardRow *row = cardRow(command);
    VoiceCard card;
    card.iconName = row ? QString::fromLatin1(row->iconName) : QStringLiteral("mic");
    card.icon = row ? row->icon : PalvoIcon::mic;
    if (command == C::clearAb)
        card.line = PalvoLineIcon::close;
    QStringList phrases = config.phrasesOf(command);
    // In Japanese the table's phrase leads and is taken out of the aliases, so it does not appear
    // twice. A command without a row, such as cameraStart, goes on to the next branch and leads
    // with the locale's first phrase.
    if (config.locale == SpeechLocale::ja && row) {
        card.phrase = QString::fromUtf16(row->phrase);
        phrases.removeOne(card.phrase);
        card.aliases = phrases;
    } else if (!phrases.isEmpty()) {
        card.phrase = phrases.takeFirst();
        card.aliases = phrases;
    } else if (row) {
        card.phrase = QString::fromUtf16(row->phrase);
    }
    return card;
}

QString voiceCommandLabel(VoiceCommand command, const VoiceLocaleConfig &config)
{
    const CardRow *row = cardRow(command);
    if (config.locale == SpeechLocale::ja && row)
        return QString::fromUtf16(row->phrase);
    const QStringList phrases = config.phrasesOf(command);
    if (!phrases.isEmpty())
        return phrases.first();
    return row ? QString::fromUtf16(row->phrase) : QString();
}

std::optional<QString> voiceTipPhrase(VoiceCommand command, const VoiceLocaleConfig &config)
{
    if (config.locale == SpeechLocale::ja)
        return QString::fromUtf16(tipPhrase(command));
    const QStringList phrases = config.phrasesOf(command);
    if (!phrases.isEmpty())
        return phrases.first();
    return std::nullopt;
}

VoiceTestLines voiceTestLines(const VoiceState &state)
{
    VoiceTestLines lines;
    // NaN compares false, so a level that is not a number counts as silence.
    lines.soundPresent = state.soundLevel > -1.5;
    // Maps -2 to 10 onto the meter: a level of 4 gives (4 + 2) / 12 = 0.5. NaN is caught first
    // because std::clamp would hand it back unchanged.
    lines.fill = std::isnan(state.soundLevel) ? 0.0 : std::clamp((state.soundLevel + 2) / 12, 0.0, 1.0);
    lines.levelText = lines.soundPresent ? QString::number(state.soundLevel, 'f', 1) + QStringLiteral(" dB")
                                         : QStringLiteral("-- dB");
    // A hint needs listening and a stop reason needs its absence, so the two lines are never set
    // together.
    if (!lines.soundPresent && state.listening)
        lines.hint = state.receivingAudio ? VoiceTestLines::Hint::tooQuiet : VoiceTestLines::Hint::noAudio;
    if (!state.listening)
        lines.stop = state.lastError ? VoiceTestLines::Stop::error : VoiceTestLines::Stop::off;
    // A text that is present but empty yields neither result nor prompt; the prompt is for a state
    // with no text at all.
    lines.result = state.lastRawText && !state.lastRawText->isEmpty();
    lines.prompt = !state.lastRawText && state.listening;
    return lines;
}
