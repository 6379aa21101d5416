#pragma once

#include "core/i18n/app_locale_info.h"
#include "core/scope/scope.h"
#include "features/settings/model/setting_enums.h"
#include "features/settings/model/settings_repository.h"

#include <QList>
#include <QObject>
#include <QString>

// One voice language. The spoken phrases of each command join it with the
// command dictionary.
struct VoiceLocaleConfig
{
    SpeechLocale locale;
    QString displayName;
    QString wakeWord;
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
