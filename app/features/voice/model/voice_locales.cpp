/*
 * Holds the phrase tables of two speech languages and works out which language applies. The result
 * depends on the interface language and the chosen voice language; ActiveVoiceLocaleConfig
 * recomputes it when either signals a change and emits only when the outcome differs. It keeps
 * just the language value and looks the configuration up in a shared static table.
 */
#include "voice_locales.h"

namespace {

using C = VoiceCommand;
using Phrases = QList<std::pair<VoiceCommand, QStringList>>;

Phrases japanesePhrases()
{
    return {
        {C::play, {"かいし", "さいせい", "スタート", "はじめ", "再生"}},
        {C::stop, {"止めて", "ストップ", "ていし", "やめて", "停止"}},
        {C::again, {"もういちど", "もう一度"}},
        {C::faster, {"はやく", "はやめ", "早く"}},
        {C::slower, {"おそく", "ゆっくり", "おそめ", "遅く"}},
        {C::fromHere, {"ここから"}},
        {C::toHere, {"ここまで"}},
        {C::clearAb, {"クリア", "リピート解除"}},
        {C::next, {"つぎ"}},
        {C::previous, {"まえ"}},
        {C::restart, {"さいしょから", "はじめから"}},
        {C::mirror, {"左右"}},
        {C::speedReset, {"もとのはやさ", "ふつうのはやさ", "はやさもどす"}},
        {C::seekBack10, {"じゅうびょうもどす", "じゅうびょうもどる"}},
        {C::seekBack20, {"にじゅうびょうもどす", "にじゅうびょうもどる"}},
        {C::seekBack30, {"さんじゅうびょうもどす", "さんじゅうびょうもどる"}},
        {C::seekForward10, {"じゅうびょうすすむ", "じゅうびょうすすめ"}},
        {C::loopNone, {"くりかえしなし"}},
        {C::loopOne, {"くりかえし"}},
        {C::loopAll, {"ぜんぶくりかえし"}},
        {C::cameraOpen, {"カメラオン", "カメラ起動", "カメラだして"}},
        {C::cameraStart, {"録画はじめて", "録画スタート", "録画オン"}},
        {C::cameraStop, {"録画おわり", "録画おしまい", "録画やめて", "録画ストップ", "録画オフ"}},
    };
}

// The help lists the speed reset beside the other speed words.
Phrases englishPhrases()
{
    return {
        {C::play, {"play"}},
        {C::stop, {"stop", "pause"}},
        {C::again, {"again", "one more time"}},
        {C::faster, {"faster", "speed up"}},
        {C::slower, {"slower", "slow down"}},
        {C::speedReset, {"normal speed"}},
        {C::fromHere, {"from here", "mark a"}},
        {C::toHere, {"to here", "mark b"}},
        {C::clearAb, {"clear loop", "cancel loop"}},
        {C::next, {"next"}},
        {C::previous, {"previous"}},
        {C::restart, {"restart", "beginning"}},
        {C::mirror, {"mirror", "flip"}},
        {C::seekBack10, {"back ten", "rewind ten"}},
        {C::seekBack20, {"back twenty"}},
        {C::seekBack30, {"back thirty"}},
        {C::seekForward10, {"forward ten", "skip ten"}},
        {C::loopNone, {"loop off"}},
        {C::loopOne, {"loop one"}},
        {C::loopAll, {"loop all"}},
        {C::cameraOpen, {"camera"}},
        {C::cameraStart, {"start recording"}},
        {C::cameraStop, {"stop recording"}},
    };
}

} // namespace

// Searches by command because the list follows the help's order, not the ids: speedReset has id 12
// but stands at index 5 in the English list, where index 12 holds mirror.
QStringList VoiceLocaleConfig::phrasesOf(VoiceCommand command) const
{
    for (const auto &[c, list] : phrases)
        if (c == command)
            return list;
    return {};
}

const QList<VoiceLocaleConfig> &voiceLocaleConfigs()
{
    // Built on the first call and kept until the program ends, so references to its entries stay
    // valid. The Japanese entry must stay first, since voiceLocaleConfigFor falls back to first().
    static const QList<VoiceLocaleConfig> configs{
        {SpeechLocale::ja, QStringLiteral("日本語"), QStringLiteral("パルボ"), japanesePhrases()},
        {SpeechLocale::enUs, QStringLiteral("English"), QStringLiteral("Palvo"), englishPhrases()},
    };
    return configs;
}

const VoiceLocaleConfig &voiceLocaleConfigFor(SpeechLocale locale)
{
    for (const VoiceLocaleConfig &config : voiceLocaleConfigs())
        if (config.locale == locale)
            return config;
    return voiceLocaleConfigs().first();
}

SpeechLocale effectiveSpeechLocale(const AppLocaleInfo &interfaceLocale, SpeechLocale chosen)
{
    // Only the language part counts, not the region. A French interface with ja chosen gives enUs;
    // a Japanese one with enUs chosen also gives enUs.
    return interfaceLocale.locale.canonical().language == QLatin1String("ja") ? chosen : SpeechLocale::enUs;
}

void SpeechLocaleState::set(SpeechLocale locale)
{
    if (locale == m_value)
        return;
    // Stored before the signal, because slots such as ActiveVoiceLocaleConfig::refresh read
    // value() instead of the argument.
    m_value = locale;
    Q_EMIT changed(locale);
}

// Computes the first value without a signal, so users read value() once and then follow changed().
// Both sources are held by reference and must outlive this object.
ActiveVoiceLocaleConfig::ActiveVoiceLocaleConfig(ResolvedLocale &resolved, SpeechLocaleState &chosen, QObject *parent)
    : QObject(parent), m_resolved(resolved), m_chosen(chosen),
      m_locale(effectiveSpeechLocale(resolved.value(), chosen.value()))
{
    connect(&resolved, &ResolvedLocale::changed, this, &ActiveVoiceLocaleConfig::refresh);
    connect(&chosen, &SpeechLocaleState::changed, this, &ActiveVoiceLocaleConfig::refresh);
}

void ActiveVoiceLocaleConfig::refresh()
{
    const SpeechLocale next = effectiveSpeechLocale(m_resolved.value(), m_chosen.value());
    // A change in a source need not change the result: under an English interface, switching the
    // choice from ja to enUs leaves enUs in effect and emits nothing.
    if (next == m_locale)
        return;
    m_locale = next;
    Q_EMIT changed(value());
}
