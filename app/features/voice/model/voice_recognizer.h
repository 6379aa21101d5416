#pragma once

#include "microphone_list.h"
#include "voice_locales.h"
#include "voice_state.h"

#include "core/db/app_database.h"
#include "features/settings/settings_providers.h"

#include <QFuture>
#include <QObject>

// The state holder of voice control: the voice settings, the microphones and the
// choice among them, published as one VoiceState. The keyword backend that
// listens joins it later; until then it never becomes available. UI thread.
class VoiceRecognizer : public QObject
{
    Q_OBJECT
public:
    VoiceRecognizer(AppDatabase &db, MicrophoneList &microphones, const VoiceLocaleConfig &config,
                    QObject *parent = nullptr);

    const VoiceState &state() const { return m_state; }

    // Reads `voice_enabled`, `voice_wake_required` and `voice_device_id` into the
    // state; the first failed read's error, and then the state stays as it was.
    QFuture<DbStatus> initialize();

    // Stores `voice_enabled`; off stops listening.
    virtual QFuture<void> setEnabled(bool on);
    // Stores `voice_device_id` (the empty text for the default device).
    virtual QFuture<void> selectDevice(const std::optional<QString> &id);
    // Fills `inputDevices`; empty when listing fails.
    virtual QFuture<void> loadDevices();
    // The backend's start-up report.
    virtual QString getInitLog() const;
    // The wake word and whether it is required, in the state only.
    void updateWakeWord(const QString &word, bool required);

Q_SIGNALS:
    void changed(const VoiceState &state);

protected:
    void setState(VoiceState state);

private:
    // Stores a setting; false (and logged) when the write failed.
    QFuture<bool> store(const QString &key, const QString &value);

    AppDatabase &m_db;
    MicrophoneList &m_microphones;
    VoiceLocaleConfig m_config;
    VoiceState m_state;
};

inline const Provider<MicrophoneList> microphoneListProvider{
    [](Scope &) { return std::make_unique<QtMicrophoneList>(); }};

inline const Provider<VoiceRecognizer> voiceRecognizerProvider{[](Scope &s) {
    const SpeechLocale speech =
        effectiveSpeechLocale(s.get(resolvedLocaleProvider).value(), s.get(voiceLocaleProvider).value());
    return std::make_unique<VoiceRecognizer>(s.get(appDatabaseProvider), s.get(microphoneListProvider),
                                             voiceLocaleConfigFor(speech));
}};
