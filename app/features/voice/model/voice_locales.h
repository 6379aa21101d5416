#pragma once

#include "core/i18n/app_locale_info.h"
#include "core/scope/scope.h"
#include "features/settings/model/setting_enums.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/settings_providers.h"
#include "voice_commands.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <utility>

// One voice language: its name, wake word and the spoken phrases of each
// command, in the order the help lists them.
struct VoiceLocaleConfig
{
    SpeechLocale locale;
    QString displayName;
    QString wakeWord;
    QList<std::pair<VoiceCommand, QStringList>> phrases;

    // The phrases of `command`, empty when it has none.
    QStringList phrasesOf(VoiceCommand command) const;
};

// The voice languages in table order: ja, then enUs.
const QList<VoiceLocaleConfig> &voiceLocaleConfigs();

// The table's entry for `locale`, the ja entry when it has none.
const VoiceLocaleConfig &voiceLocaleConfigFor(SpeechLocale locale);

// The speech language in effect: English for an English or any other non-Japanese
// interface, the chosen voice language for a Japanese one.
SpeechLocale effectiveSpeechLocale(const AppLocaleInfo &interfaceLocale, SpeechLocale chosen);

// The chosen voice language (setting `voice_locale`). UI thread.
class SpeechLocaleState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    SpeechLocale value() const { return m_value; }
    void set(SpeechLocale locale);
Q_SIGNALS:
    void changed(SpeechLocale locale);

private:
    SpeechLocale m_value = SettingKeys::voiceLocale.fallback;
};

inline const Provider<SpeechLocaleState> voiceLocaleProvider{
    [](Scope &) { return std::make_unique<SpeechLocaleState>(); }};

// The configuration of the speech language in effect; follows the interface
// language and the chosen voice language.
class ActiveVoiceLocaleConfig : public QObject
{
    Q_OBJECT
public:
    ActiveVoiceLocaleConfig(ResolvedLocale &resolved, SpeechLocaleState &chosen, QObject *parent = nullptr);
    const VoiceLocaleConfig &value() const { return voiceLocaleConfigFor(m_locale); }
Q_SIGNALS:
    void changed(const VoiceLocaleConfig &config);

private:
    void refresh();

    ResolvedLocale &m_resolved;
    SpeechLocaleState &m_chosen;
    SpeechLocale m_locale;
};

inline const Provider<ActiveVoiceLocaleConfig> activeVoiceLocaleConfigProvider{[](Scope &s) {
    return std::make_unique<ActiveVoiceLocaleConfig>(s.get(resolvedLocaleProvider), s.get(voiceLocaleProvider));
}};
