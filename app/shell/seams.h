#pragma once

// What the application view calls in subsystems that arrive later. Each is an
// interface in the scope with a null form that answers "none" and does nothing,
// so the application runs end to end; the issue that builds the real service
// changes the provider's factory to return it.

#include "core/labels/label.h"
#include "core/network/network_cost.h"
#include "features/settings/model/settings_repository.h"
#include "core/scope/scope.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

// The settings the start-up reads, with their defaults.
struct StartupValues
{
    QString appLocale = QString(SettingKeys::appLocale.fallback);
    RubyMode rubyMode = SettingKeys::rubyMode.fallback;
    bool adultMode = SettingKeys::adultMode.fallback;
    bool kioskMode = SettingKeys::kioskMode.fallback;
    bool animationsEnabled = SettingKeys::animationsEnabled.fallback;
    MetronomeVisualMode metronomeVisualMode = SettingKeys::metronomeVisualMode.fallback;
    MetronomeSound metronomeSound = SettingKeys::metronomeSound.fallback;
    PipLayoutMode pipLayout = SettingKeys::pipLayoutMode.fallback;
    SpeechLocale voiceLocale = SettingKeys::voiceLocale.fallback;
    bool voiceFeedbackOverlayEnabled = SettingKeys::voiceFeedbackOverlayEnabled.fallback;
    bool voiceCommandTipsEnabled = SettingKeys::voiceCommandTipsEnabled.fallback;
    bool pipPlaybackMirrorEnabled = SettingKeys::pipPlaybackMirrorEnabled.fallback;
    std::optional<qint64> activeProfileId = SettingKeys::activeProfileId.fallback;
    bool profileAutoSelect = SettingKeys::profileAutoSelect.fallback;
    AgeBand ageBand = SettingKeys::ageBand.fallback;

    friend bool operator==(const StartupValues &, const StartupValues &) = default;
};

// The settings repository and the state providers the start-up fills.
class StartupSettingsSeam
{
public:
    virtual ~StartupSettingsSeam() = default;
    virtual QFuture<QString> appLocale() { return QtFuture::makeReadyFuture(QString(SettingKeys::appLocale.fallback)); }
    virtual QFuture<RubyMode> rubyMode() { return QtFuture::makeReadyFuture(SettingKeys::rubyMode.fallback); }
    virtual QFuture<void> storeRubyModeAndLocale(RubyMode rubyMode, const QString &locale)
    {
        Q_UNUSED(rubyMode);
        Q_UNUSED(locale);
        return QtFuture::makeReadyFuture();
    }
    // The rest of the values, read in the table's order, into `values` (which
    // outlives the future).
    virtual QFuture<void> readRest(StartupValues &values)
    {
        Q_UNUSED(values);
        return QtFuture::makeReadyFuture();
    }
    // Puts the values into their state providers.
    virtual void apply(const StartupValues &values) { Q_UNUSED(values); }
    virtual QFuture<bool> profileExists(qint64 id)
    {
        Q_UNUSED(id);
        return QtFuture::makeReadyFuture(false);
    }
    virtual bool kioskMode() const { return false; }
    virtual void setKioskModeState(bool on) { Q_UNUSED(on); }
    virtual QFuture<void> storeKioskMode(bool on)
    {
        Q_UNUSED(on);
        return QtFuture::makeReadyFuture();
    }
};

class VoiceSeam
{
public:
    virtual ~VoiceSeam() = default;
    virtual QFuture<void> initialize() { return QtFuture::makeReadyFuture(); }
};

// The sign-in layer's start-up and link calls (the guard's view of it is AuthSeam).
class AuthFlowSeam
{
public:
    virtual ~AuthFlowSeam() = default;
    virtual QFuture<void> bootstrap() { return QtFuture::makeReadyFuture(); }
    virtual QFuture<bool> adoptOAuthResult(const QUrl &link)
    {
        Q_UNUSED(link);
        return QtFuture::makeReadyFuture(false);
    }
    virtual QFuture<void> handleSessionExpired() { return QtFuture::makeReadyFuture(); }
};

// The start-up's view of the account's sync engine.
class SyncSeam
{
public:
    struct Hooks
    {
        std::function<NetworkCost()> connectionCost;
    };
    virtual ~SyncSeam() = default;
    virtual QFuture<void> runLibraryRepairOnce() = 0;
    virtual QFuture<void> loadDownloadSettings() = 0;
    // The download policy, quality, pushes and thumbnail hooks come from the sync work itself.
    virtual void setHooks(Hooks hooks) = 0;
    // False without a session.
    virtual QFuture<bool> start() = 0;
    virtual QFuture<void> onResumed() = 0;
};

// The scope's sync engine, push service, repair and download settings behind SyncSeam.
std::unique_ptr<SyncSeam> makeSyncSeam(Scope &scope);

class ShareTokenSeam
{
public:
    virtual ~ShareTokenSeam() = default;
    // ShareIntakeRepository::extractToken: the one rule for links, QR texts and typed codes.
    virtual std::optional<QString> extractToken(const QString &text) const;
};

class CameraSeam
{
public:
    virtual ~CameraSeam() = default;
    virtual bool isRecording() const { return false; }
    virtual QFuture<void> stopRecording() { return QtFuture::makeReadyFuture(); }
};

// The web import behind a `palvo://import` link.
class WebImportSeam
{
public:
    virtual ~WebImportSeam() = default;
    virtual QFuture<bool> allowed() = 0;
    // The downloaded files; empty when the import failed or was cancelled.
    virtual QFuture<QStringList> showDialog(QWidget *context, const QString &url,
                                            const std::optional<QString> &cookies) = 0;
    // One line of "import.log".
    virtual void log(const QString &line) = 0;
    // Adds files to those waiting for a target playlist (an earlier import's stay).
    virtual void addPendingFiles(const QStringList &files) = 0;
};

// The real import: its dialog, its log and the library's pending files.
std::unique_ptr<WebImportSeam> makeWebImportSeam(Scope &scope);

// Waits, at most a bounded time, for the database writes already queued.
class WriteDrainSeam
{
public:
    virtual ~WriteDrainSeam() = default;
    virtual QFuture<void> drain();
};

inline const Provider<StartupSettingsSeam> startupSettingsSeamProvider{
    [](Scope &) { return std::make_unique<StartupSettingsSeam>(); }};
inline const Provider<VoiceSeam> voiceSeamProvider{[](Scope &) { return std::make_unique<VoiceSeam>(); }};
inline const Provider<AuthFlowSeam> authFlowSeamProvider{[](Scope &) { return std::make_unique<AuthFlowSeam>(); }};
inline const Provider<SyncSeam> syncSeamProvider{[](Scope &scope) { return makeSyncSeam(scope); }};
inline const Provider<ShareTokenSeam> shareTokenSeamProvider{
    [](Scope &) { return std::make_unique<ShareTokenSeam>(); }};
inline const Provider<CameraSeam> cameraSeamProvider{[](Scope &) { return std::make_unique<CameraSeam>(); }};
inline const Provider<WebImportSeam> webImportSeamProvider{[](Scope &s) { return makeWebImportSeam(s); }};
inline const Provider<WriteDrainSeam> writeDrainSeamProvider{
    [](Scope &) { return std::make_unique<WriteDrainSeam>(); }};
