#pragma once

// The settings services of one account's scope.

#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"

#include "core/db/app_database.h"
#include "core/i18n/locale_controller.h"
#include "core/platform/platform.h"
#include "core/scope/scope.h"

class KidLockPinPrompt;
class SettingsHelpSeenStore;

// The language choice kept by the repository (device preference and table).
class SettingsAppLocaleStore final : public AppLocaleStore
{
public:
    explicit SettingsAppLocaleStore(SettingsRepository &settings) : m_settings(settings) {}
    QFuture<QString> getAppLocale() override;  // "system" when the read fails
    QFuture<void> setAppLocale(const QString &tag) override; // a failure is logged

private:
    SettingsRepository &m_settings;
};

inline const Provider<SettingsRepository> settingsRepositoryProvider{[](Scope &s) {
    return std::make_unique<SettingsRepository>(s.get(appDatabaseProvider), Platform::preferences());
}};

inline const Provider<AllSettings> allSettingsProvider{
    [](Scope &s) { return std::make_unique<AllSettings>(s.get(appDatabaseProvider)); }};

inline const Provider<AppLocaleStore> appLocaleStoreProvider{
    [](Scope &s) { return std::make_unique<SettingsAppLocaleStore>(s.get(settingsRepositoryProvider)); }};

// The interface-language choice ("system" or a tag) with its resolved language.
inline const Provider<LocaleController> appLocaleProvider{
    [](Scope &s) { return std::make_unique<LocaleController>(s.get(appLocaleStoreProvider)); }};

inline const Provider<ResolvedLocale> resolvedLocaleProvider{
    [](Scope &s) { return std::make_unique<ResolvedLocale>(s.get(appLocaleProvider)); }};

inline const Provider<VoiceFeatureAvailability> voiceFeatureAvailableProvider{
    [](Scope &s) { return std::make_unique<VoiceFeatureAvailability>(s.get(resolvedLocaleProvider)); }};

inline const Provider<KioskModeState> kioskModeProvider{[](Scope &s) {
    WindowService *window = Platform::isInstalled() ? Platform::services().window.get() : nullptr;
    return std::make_unique<KioskModeState>(s.get(settingsRepositoryProvider), window);
}};

inline const Provider<AnimationsEnabledState> animationsEnabledProvider{
    [](Scope &) { return std::make_unique<AnimationsEnabledState>(); }};

inline const Provider<MetronomeVisualModeState> metronomeVisualModeProvider{
    [](Scope &) { return std::make_unique<MetronomeVisualModeState>(); }};

inline const Provider<BoolState> pipPlaybackMirrorProvider{
    [](Scope &) { return std::make_unique<BoolState>(SettingKeys::pipPlaybackMirrorEnabled.fallback); }};

inline const Provider<BoolState> voiceFeedbackOverlayEnabledProvider{
    [](Scope &) { return std::make_unique<BoolState>(SettingKeys::voiceFeedbackOverlayEnabled.fallback); }};

inline const Provider<BoolState> voiceCommandTipsEnabledProvider{
    [](Scope &) { return std::make_unique<BoolState>(SettingKeys::voiceCommandTipsEnabled.fallback); }};

// Set by the start-up from the stored band and by the age sheet.
inline const Provider<AgeBandState> ageBandProvider{[](Scope &) { return std::make_unique<AgeBandState>(); }};

// The kit's PIN prompt and help-seen flags over this account's database.
extern const Provider<KidLockPinPrompt> pinPromptProvider;
extern const Provider<SettingsHelpSeenStore> helpSeenStoreProvider;
