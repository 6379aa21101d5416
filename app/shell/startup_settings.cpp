/*
 * Connects the start-up's seams to the settings, profile, session, voice and camera objects in the
 * scope. installAppServices() registers the factories, and the classes mostly pass calls on to the
 * provider they stand for. Settings take two steps: the repository is read through futures, and
 * apply() then puts the values into the state providers. Database errors in the settings calls
 * become exceptions on the way, so a failed read or write ends its future with an exception
 * instead of a result to check.
 */
#include "startup_settings.h"

#include "core/async/coro.h"
#include "core/i18n/locale_controller.h"
#include "core/labels/label_modes.h"
#include "features/camera/camera_providers.h"
#include "features/player/model/pip_layout_mode.h"
#include "features/metronome/model/metronome_sound.h"
#include "features/player/player_links.h"
#include "features/auth/model/auth_session_notifier.h"
#include "features/profiles/profile_providers.h"
#include "features/settings/view/first_use_screens.h"
#include "features/settings/settings_providers.h"
#include "features/voice/model/voice_recognizer.h"
#include "features/library/model/library_repository.h"
#include "features/sync/sync_providers.h"
#include "features/sync/transfers/streaming_playback.h"
#include "features/sync/transfers/video_cache_server.h"

#include <QPointer>

#include <stdexcept>

namespace {
// Gives the value, or throws with the database's message. Inside a then() callback Qt stores the
// exception in the future that then() returned, so it reaches whoever takes the result of the
// helpers below.
template<typename T>
T valueOrThrow(const DbResult<T> &r)
{
    if (!r.ok())
        throw std::runtime_error(r.error().message.toStdString());
    return r.value();
}

template<typename T>
QFuture<T> orThrow(QFuture<DbResult<T>> f)
{
    return f.then([](const DbResult<T> &r) { return valueOrThrow(r); });
}

// Drops the success value, as a write has nothing to report beyond having worked; a failed one
// still throws.
QFuture<void> statusOrThrow(QFuture<DbStatus> f)
{
    return f.then([](const DbStatus &s) { valueOrThrow(s); });
}

// The repository ends with its scope; a read still under way then stops.
SettingsRepository &live(const QPointer<SettingsRepository> &settings)
{
    if (!settings)
        throw std::runtime_error("the settings ended with their scope");
    return *settings;
}

// The parameters are taken by value because a coroutine can go on after its caller has returned,
// and a reference to the caller's locale could be gone by the second write. That write starts only
// when the first has succeeded, so a failure of the first leaves the locale unwritten.
Task storeBoth(QPointer<SettingsRepository> s, RubyMode rubyMode, QString locale)
{
    co_await statusOrThrow(live(s).setRubyMode(rubyMode));
    co_await statusOrThrow(live(s).setAppLocale(locale));
}

// Reads one value after the other straight into the caller's struct. A failure stops the run and
// leaves the remaining members as they were: if the PIP layout cannot be read, the five values
// before it are set and the rest keep their defaults. live() is asked again before each read, as
// the repository may end during any wait.
Task readInto(QPointer<SettingsRepository> s, StartupValues &v)
{
    v.adultMode = co_await orThrow(live(s).getAdultMode());
    v.kioskMode = co_await orThrow(live(s).getKioskMode());
    v.animationsEnabled = co_await orThrow(live(s).getAnimationsEnabled());
    v.metronomeVisualMode = co_await orThrow(live(s).getMetronomeVisualMode());
    v.metronomeSound = co_await orThrow(live(s).getMetronomeSound());
    v.pipLayout = co_await orThrow(live(s).getPipLayoutMode());
    v.voiceLocale = co_await orThrow(live(s).getVoiceLocale());
    v.voiceFeedbackOverlayEnabled = co_await orThrow(live(s).getVoiceFeedbackOverlayEnabled());
    v.voiceCommandTipsEnabled = co_await orThrow(live(s).getVoiceCommandTipsEnabled());
    v.pipPlaybackMirrorEnabled = co_await orThrow(live(s).getPipPlaybackMirrorEnabled());
    v.activeProfileId = co_await orThrow(live(s).getActiveProfileId());
    v.profileAutoSelect = co_await orThrow(live(s).getProfileAutoSelect());
    v.ageBand = co_await orThrow(live(s).getAgeBand());
}
} // namespace

// The repository is fetched once and kept by reference, while the state providers are looked up at
// each call.
SettingsStartup::SettingsStartup(Scope &scope) : m_scope(scope), m_settings(scope.get(settingsRepositoryProvider)) {}

QFuture<QString> SettingsStartup::appLocale()
{
    return orThrow(m_settings.getAppLocale());
}

QFuture<RubyMode> SettingsStartup::rubyMode()
{
    return orThrow(m_settings.getRubyMode());
}

QFuture<void> SettingsStartup::storeRubyModeAndLocale(RubyMode rubyMode, const QString &locale)
{
    return storeBoth(&m_settings, rubyMode, locale).future;
}

QFuture<void> SettingsStartup::readRest(StartupValues &values)
{
    // The address turns into a QPointer here, which goes null if the repository is deleted during
    // the reads.
    return readInto(&m_settings, values).future;
}

// The language comes from restore() and not from v.appLocale, and activeProfileId and
// profileAutoSelect are not applied here. A new start-up value with its own state provider needs a
// line below, or what was read never reaches that state.
void SettingsStartup::apply(const StartupValues &v)
{
    // The choice is in the store already (read there, or written just before).
    m_scope.get(appLocaleProvider).restore();
    m_scope.get(rubyModeProvider).set(v.rubyMode);
    m_scope.get(isAdultModeProvider).set(v.adultMode);
    m_scope.get(kioskModeProvider).setState(v.kioskMode);
    m_scope.get(animationsEnabledProvider).set(v.animationsEnabled);
    m_scope.get(metronomeVisualModeProvider).set(v.metronomeVisualMode);
    m_scope.get(metronomeSoundProvider).set(v.metronomeSound);
    m_scope.get(voiceLocaleProvider).set(v.voiceLocale);
    m_scope.get(voiceFeedbackOverlayEnabledProvider).set(v.voiceFeedbackOverlayEnabled);
    m_scope.get(voiceCommandTipsEnabledProvider).set(v.voiceCommandTipsEnabled);
    m_scope.get(pipPlaybackMirrorProvider).set(v.pipPlaybackMirrorEnabled);
    m_scope.get(pipLayoutModeProvider).set(v.pipLayout);
    m_scope.get(ageBandProvider).set(v.ageBand);
}

QFuture<bool> SettingsStartup::profileExists(qint64 id)
{
    // Only the presence of a row matters, so the query selects a constant. No row gives false,
    // while a failed query gives an exception, which lets the caller tell a missing profile from a
    // broken read.
    return m_settings.database()
        .customSelect(QStringLiteral("SELECT 1 FROM profiles WHERE id = ?"), {id})
        .then([](const DbResult<QList<QVariantMap>> &r) { return !valueOrThrow(r).isEmpty(); });
}

bool SettingsStartup::kioskMode() const
{
    return m_scope.get(kioskModeProvider).isOn();
}

void SettingsStartup::setKioskModeState(bool on)
{
    m_scope.get(kioskModeProvider).setState(on);
}

// Goes to the repository alone; setKioskModeState() is the call that changes the running state.
QFuture<void> SettingsStartup::storeKioskMode(bool on)
{
    return statusOrThrow(m_settings.setKioskMode(on));
}

ProfileStateSeam::ProfileStateSeam(Scope &scope) : m_scope(scope)
{
    // Passes the state's signal on, so a listener on the seam also hears changes that did not come
    // through setId().
    connect(&scope.get(activeProfileProvider), &ActiveProfileState::changed, this, &ActiveProfileSeam::changed);
}

std::optional<qint64> ProfileStateSeam::id() const
{
    return m_scope.get(activeProfileProvider).value();
}

void ProfileStateSeam::setId(std::optional<qint64> id)
{
    m_scope.get(activeProfileProvider).set(id);
}

SessionAuthSeam::SessionAuthSeam(Scope &scope) : m_scope(scope)
{
    // Either source raises the same signal, so a listener should read both isReady() and
    // isSignedIn() again.
    connect(&scope.get(authSessionProvider), &AuthSessionNotifier::changed, this, &AuthSeam::changed);
    connect(&scope.get(authReadyProvider), &AuthReadyState::changed, this, &AuthSeam::changed);
}

bool SessionAuthSeam::isReady() const
{
    return m_scope.get(authReadyProvider).value();
}

bool SessionAuthSeam::isSignedIn() const
{
    const std::optional<AuthSession> &session = m_scope.get(authSessionProvider).state();
    // No session and an anonymous session both count as signed out.
    return session && !session->isAnonymous();
}

void SessionAuthSeam::setReady(bool ready)
{
    m_scope.get(authReadyProvider).set(ready);
}

QFuture<void> SessionAuthFlow::bootstrap()
{
    return m_scope.get(authSessionProvider).bootstrap();
}

QFuture<bool> SessionAuthFlow::adoptOAuthResult(const QUrl &link)
{
    return m_scope.get(authSessionProvider).adoptOAuthResult(link);
}

QFuture<void> SessionAuthFlow::handleSessionExpired()
{
    return m_scope.get(authSessionProvider).handleSessionExpired();
}

namespace {

// Voice control reads its stored choices (on, wake word, microphone) at start-up.
class VoiceStartup : public VoiceSeam
{
public:
    explicit VoiceStartup(Scope &scope) : m_scope(scope) {}
    QFuture<void> initialize() override
    {
        // The status is not looked at, so an initialization that reports an error still completes
        // this step normally.
        return m_scope.get(voiceRecognizerProvider).initialize().then([](DbStatus) {});
    }

private:
    Scope &m_scope;
};

// The close and the installer hand-off reach the scope's recorder; one that
// was never made records nothing.
class RecorderCameraSeam final : public CameraSeam
{
public:
    explicit RecorderCameraSeam(Scope &scope) : m_scope(scope) {}
    bool isRecording() const override
    {
        // peek() and not get(), which would make a recorder just to ask whether it records.
        const CameraRecorderNotifier *recorder = m_scope.peek(cameraRecorderProvider);
        return recorder && recorder->isRecording();
    }
    QFuture<void> stopRecording() override
    {
        CameraRecorderNotifier *recorder = m_scope.peek(cameraRecorderProvider);
        // Without a recorder the future is ready at once, so the caller can wait the same way in
        // both cases.
        return recorder ? recorder->stopRecording() : QtFuture::makeReadyFuture();
    }

private:
    Scope &m_scope;
};

} // namespace

// The factories capture nothing and build on the scope passed to them. Run this before the seams
// are first fetched, so that callers get these services from the beginning and not the null forms.
void installAppServices(Scope &scope)
{
    scope.override(cameraSeamProvider, [](Scope &s) { return std::make_unique<RecorderCameraSeam>(s); });
    scope.override(voiceSeamProvider, [](Scope &s) { return std::make_unique<VoiceStartup>(s); });
    scope.override(authSeamProvider, [](Scope &s) { return std::make_unique<SessionAuthSeam>(s); });
    scope.override(authFlowSeamProvider, [](Scope &s) { return std::make_unique<SessionAuthFlow>(s); });
    scope.override(startupSettingsSeamProvider, [](Scope &s) { return std::make_unique<SettingsStartup>(s); });
    scope.override(activeProfileSeamProvider, [](Scope &s) { return std::make_unique<ProfileStateSeam>(s); });
    scope.override(playerLinksProvider, [](Scope &s) {
        auto links = std::make_unique<PlayerLinks>();
        ActiveProfileState &active = s.get(activeProfileProvider);
        // Reads the value at each call, so a profile switch while a player is open is seen.
        links->activeProfile = [&active] { return active.value(); };
        // Made on first use, so a player without a session costs no sync service.
        links->push = [&s]() -> PlayerPushService * { return &s.get(syncPushServiceProvider); };
        links->syncEngine = [&s]() -> PlayerSyncEngine * { return &s.get(syncEngineProvider); };
        links->streaming = [&s]() -> PlayerStreaming * { return &s.get(streamingPlaybackProvider); };
        // Only a server that runs: disposing the player never starts one.
        links->cacheServer = [&s]() -> PlayerCacheServer * { return s.peek(videoCacheServerProvider); };
        DownloadSettings &settings = s.get(downloadSettingsProvider);
        // The settings are fetched once, but the quality is read at each call and follows later
        // changes.
        links->downloadQuality = [&settings] { return settings.quality; };
        links->networkCost = [&s]() -> std::optional<NetworkCost> { return currentNetworkCost(s); };
        return links;
    });
    scope.override(libraryPushSlotProvider, [](Scope &s) {
        auto slot = std::make_unique<LibraryPushSlot>();
        // One push service fills both members. Unlike the player's links, the slot fetches it and
        // the sync engine right here, so making the slot brings both into being if the scope has
        // not made them yet.
        slot->service = &s.get(syncPushServiceProvider);
        slot->profiles = &s.get(syncPushServiceProvider);
        SyncEngine &engine = s.get(syncEngineProvider);
        slot->kickSync = [&engine] { engine.kick(); };
        return slot;
    });
}
