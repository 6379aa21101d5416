#include "voice_locales.h"

const QList<VoiceLocaleConfig> &voiceLocaleConfigs()
{
    static const QList<VoiceLocaleConfig> configs{
        {SpeechLocale::ja, QStringLiteral("日本語"), QStringLiteral("パルボ")},
        {SpeechLocale::enUs, QStringLiteral("English"), QStringLiteral("Palvo")},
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
    return interfaceLocale.locale.canonical().language == QLatin1String("ja") ? chosen : SpeechLocale::enUs;
}

void SpeechLocaleState::set(SpeechLocale locale)
{
    if (locale == m_value)
        return;
    m_value = locale;
    Q_EMIT changed(locale);
}
