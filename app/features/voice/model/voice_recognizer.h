#pragma once

#include "kws_backend.h"
#include "core/platform/audio_recorder.h"
#include "voice_commands.h"
#include "voice_locales.h"
#include "voice_state.h"

#include "core/db/app_database.h"
#include "core/time/clock.h"
#include "features/settings/settings_providers.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>

// The state holder of voice control: reads the voice settings, runs the keyword
// backend, turns its results into commands and wake events (a command counts
// only within a few seconds of the wake word unless the wake word is not
// required), lists the microphones and publishes one VoiceState. UI thread.
class VoiceRecognizer : public QObject
{
    Q_OBJECT
public:
    using BackendFactory = std::function<std::unique_ptr<KwsBackend>()>;

    static constexpr qint64 kRestartDelayMs = 500;

    // Without a backend factory voice control never becomes available.
    VoiceRecognizer(AppDatabase &db, MicrophoneList &microphones, const VoiceLocaleConfig &config,
                    BackendFactory makeBackend = {}, Clock *clock = nullptr, QObject *parent = nullptr);
    ~VoiceRecognizer() override;

    const VoiceState &state() const { return m_state; }
    const VoiceLocaleConfig &config() const { return m_config; }

    // Reads the voice settings and, when voice is on, starts the backend; the
    // first failed read's error, and then the state stays as it was.
    QFuture<DbStatus> initialize();

    // Stores `voice_enabled` and starts or stops listening; a failed write
    // changes nothing.
    virtual QFuture<void> setEnabled(bool on);
    // Stores `voice_device_id` (the empty text for the default device) and
    // listens on that device.
    virtual QFuture<void> selectDevice(const std::optional<QString> &id);
    // Fills `inputDevices`; empty when listing fails.
    virtual QFuture<void> loadDevices();
    // The backend's start-up report.
    virtual QString getInitLog() const;
    // The wake word and whether it is required, in the state only.
    void updateWakeWord(const QString &word, bool required);
    // Re-reads how long a wake word keeps commands open (`voice_duck_seconds`, 1 to 15 s).
    QFuture<void> reapplyWakeArmedSecondsFromSettings();
    int wakeArmedSeconds() const { return m_wakeArmedSeconds; }

    // The interface or voice language changed: the backend goes, the state
    // starts idle with the new language's wake word; settings are not read again.
    void switchLocale(const VoiceLocaleConfig &config);

    // A backend result ("#kws:<id>").
    void handleKwsResult(const QString &text);

Q_SIGNALS:
    void changed(const VoiceState &state);
    // The spoken command stream (no replay).
    void commandRecognized(VoiceCommand command);
    // The wake event stream: the clock's time of each wake word (no replay).
    void wakeDetected(qint64 atUs);

protected:
    void setState(VoiceState state);

private:
    // Stores a setting; false (and logged) when the write failed.
    QFuture<bool> store(const QString &key, const QString &value);
    void initBackend();
    void startListening();
    void scheduleRestart();
    bool wakeArmed() const;

    AppDatabase &m_db;
    MicrophoneList &m_microphones;
    VoiceLocaleConfig m_config;
    BackendFactory m_makeBackend;
    Clock &m_clock;
    std::unique_ptr<KwsBackend> m_backend;
    VoiceState m_state;
    std::optional<qint64> m_wakeArmedUntilUs;
    int m_wakeArmedSeconds = 4;
    std::unique_ptr<ClockTimer> m_restart; // the one pending retry
};

// The platform's microphones, listed with the capture library's device ids.
inline const Provider<MicrophoneList> microphoneListProvider{
    [](Scope &) { return std::make_unique<PortAudioMicrophoneList>(); }};

inline const Provider<KwsLibraries> kwsLibrariesProvider{
    [](Scope &s) { return std::make_unique<NativeKwsLibraries>(s.get(clockProvider)); }};

// The program's folder and the application data folder.
KwsFolders defaultKwsFolders();

// One recognizer for the scope's life: a language change switches it over, since
// the settings page and the player hold it by reference.
inline const Provider<VoiceRecognizer> voiceRecognizerProvider{[](Scope &s) {
    ResolvedLocale &resolved = s.get(resolvedLocaleProvider);
    SpeechLocaleState &chosen = s.get(voiceLocaleProvider);
    const auto current = [&resolved, &chosen] {
        return voiceLocaleConfigFor(effectiveSpeechLocale(resolved.value(), chosen.value()));
    };
    KwsLibraries &libraries = s.get(kwsLibrariesProvider);
    auto made = std::make_unique<VoiceRecognizer>(
        s.get(appDatabaseProvider), s.get(microphoneListProvider), current(),
        [&libraries] { return std::make_unique<KwsBackend>(libraries, defaultKwsFolders()); }, &s.get(clockProvider));
    VoiceRecognizer *r = made.get();
    // Any interface-language change restarts it idle; the voice language only
    // counts while the interface is Japanese.
    QObject::connect(&resolved, &ResolvedLocale::changed, r, [r, current] { r->switchLocale(current()); });
    QObject::connect(&chosen, &SpeechLocaleState::changed, r, [r, &resolved, current] {
        if (resolved.value().locale.canonical().language == QLatin1String("ja"))
            r->switchLocale(current());
    });
    return made;
}};
