/*
 * Builds the settings page and feeds it from the scope. makeSettingsPage() hands the page a few
 * services directly, plus one callback through which the page asks for the body of a section. That
 * callback leads to settingsSectionBody(), which picks the widget and looks up what it needs at
 * that moment. The route's factory makes its options from the scope first and then goes the same
 * way. The callbacks hold a reference to the scope, and several objects get pointers into it, so
 * the scope has to outlive the page.
 */
#include "settings_route.h"

#include "core/i18n/language_views.h"
#include "core/labels/label_modes.h"
#include "core/platform/platform.h"
#include "core/platform/windows_routines.h"
#include "core/routing/root_navigator.h"
#include "core/routing/router.h"
#include "features/auth/model/auth_session_notifier.h"
#include "features/camera/camera_providers.h"
#include "features/camera/view/camera_selection_card.h"
#include "features/metronome/model/metronome_audio.h"
#include "features/metronome/model/metronome_sound.h"
#include "features/metronome/view/metronome_sections.h"
#include "features/profiles/profile_providers.h"
#include "features/profiles/model/privacy_requests.h"
#include "features/profiles/view/privacy_section.h"
#include "features/settings/model/edit_lock.h"
#include "features/settings/settings_providers.h"
#include "features/settings/view/account_card.h"
#include "features/settings/view/general_sections.h"
#include "features/settings/view/kid_lock.h"
#include "features/settings/view/practice_sections.h"
#include "features/settings/view/settings_kit.h"
#include "features/update/update_services.h"
#include "features/voice/model/voice_locales.h"
#include "features/voice/model/voice_recognizer.h"
#include "features/voice/view/voice_sections.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The manual update check against the service, its dialog over the page's window.
UpdateCheckButton::Check serviceUpdateCheck(UpdateServices &services)
{
    // Both callbacks below copy this plain pointer; the services belong to the scope and must
    // still exist when the check answers.
    UpdateServices *updates = &services;
    return [updates](QWidget *context, std::function<void(std::optional<bool>)> done) {
        palvoCheckUpdateNow(
            context, updates->source(), {},
            [updates, context = QPointer<QWidget>(context)](const UpdateInfo &info, std::function<void()> closed) {
                // The answer may come after the page is gone. The QPointer is null by then, so no
                // dialog opens and closed() is called directly, which keeps whoever waits for it
                // from hanging.
                if (context)
                    updates->showDialog(context->window(), info, std::move(closed));
                else
                    closed();
            },
            std::move(done));
    };
}

// Makes the body of one section and passes `page` on to it. Services are looked up inside the
// chosen case, so a section that is not asked for does not fetch its own here; only the settings
// repository is fetched whatever the section.
QWidget *settingsSectionBody(Scope &scope, SettingsSection section, const SettingsPage::Options &options,
                             QWidget *page)
{
    SettingsRepository &settings = scope.get(settingsRepositoryProvider);
    switch (section) {
    case SettingsSection::header:
        return makeSettingsHeaderRow(options.packaged, options.check, options.prompts, page);
    case SettingsSection::account:
        return new AccountCard(scope.get(authSessionProvider), options.prompts, page);
    case SettingsSection::sync:
        return makeSyncSection(scope.get(allSettingsProvider), settings, page);
    case SettingsSection::kiosk:
        return makeKioskSection(scope.get(kioskModeProvider), page);
    case SettingsSection::profileAtStartup:
        return makeProfileAtStartupSection(scope.get(allSettingsProvider), settings, page);
    case SettingsSection::animation:
        return makeAnimationSection(scope.get(animationsEnabledProvider), settings, page);
    // The section has two widgets but the caller takes one, so a box holds the switch above the
    // PIN tile. The switch gets its PIN prompt from the scope, while the tile gets the prompts of
    // the page's options.
    case SettingsSection::kidMode: {
        auto *box = new QWidget(page);
        auto *column = new QVBoxLayout(box);
        // Without this the layout would add the style's own margins, and the pair would sit
        // further in than a section that has no box.
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(makeKidModeSwitch(scope.get(editLockedProvider), scope.get(pinPromptProvider), box));
        column->addWidget(new KidLockPinTile(scope.get(appDatabaseProvider), options.prompts, box));
        return box;
    }
    case SettingsSection::displayMode:
        return makeDisplayModeSection(scope.get(isAdultModeProvider), settings, page);
    case SettingsSection::readingAid:
        return makeReadingAidSection(scope.get(rubyModeProvider), settings, page);
    case SettingsSection::privacy:
        // The launcher is null when no platform is installed: Platform::services() is asked only
        // after isInstalled() has said yes.
        return new PrivacySection({&scope.get(authSessionProvider), &scope.get(appDatabaseProvider), &settings,
                                   &scope.get(activeProfileProvider), &scope.get(activeProfileDataProvider),
                                   Platform::isInstalled() ? Platform::services().urlLauncher.get() : nullptr,
                                   &scope.get(privacyRequestsProvider), QUrl(ApiConfig::baseUrl())},
                                  page);
    case SettingsSection::displayLanguage:
        return new LanguageSettingsCard(scope.get(appLocaleProvider), page);
    case SettingsSection::metronomeLook:
        return new MetronomeLookSection(scope.get(metronomeVisualModeProvider), settings, page);
    case SettingsSection::metronomeSound:
        return new MetronomeSoundSection(scope.get(metronomeSoundProvider), settings,
                                         scope.get(metronomeAudioProvider), page);
    case SettingsSection::practice:
        return new PracticeSections({scope.get(allSettingsProvider), settings, scope.get(pipPlaybackMirrorProvider),
                                     CameraSelectionCard::maker(scope.get(cameraRecorderProvider))},
                                    page);
    case SettingsSection::voice:
        return new VoiceSections({scope.get(allSettingsProvider), settings,
                                  scope.get(voiceFeedbackOverlayEnabledProvider),
                                  scope.get(voiceCommandTipsEnabledProvider), scope.get(voiceLocaleProvider),
                                  scope.get(resolvedLocaleProvider), scope.get(voiceRecognizerProvider),
                                  QCoreApplication::applicationDirPath()},
                                 page);
    // A section without a case above gives null. Because of this default, compilers do not usually
    // warn about a new SettingsSection value that has no case, so add its case by hand.
    default:
        return nullptr;
    }
}

} // namespace

SettingsPage *makeSettingsPage(Scope &scope, SettingsPage::Options options, QWidget *parent)
{
    // Has to come before the options move into the page. A check the caller set is left alone, and
    // the update services are then not fetched here.
    if (!options.check)
        options.check = serviceUpdateCheck(scope.get(updateServicesProvider));
    // The values are matched by position, so their order has to follow the members of
    // SettingsPage::Deps.
    SettingsPage::Deps deps{
        scope.get(allSettingsProvider),
        scope.get(appLocaleProvider),
        scope.get(isAdultModeProvider),
        scope.get(voiceFeatureAvailableProvider),
        scope.get(authSessionProvider),
        [&scope](SettingsSection section, const SettingsPage::Options &shown, QWidget *page) {
            // `shown` holds the options the page passes with the call; the outer `options` are
            // given away by the move below and must not be used here.
            return settingsSectionBody(scope, section, shown, page);
        },
        settingsKitServices(scope),
    };
    return new SettingsPage(std::move(deps), std::move(options), parent);
}

SettingsPage::Options settingsPageOptions(Scope &scope)
{
    SettingsPage::Options options;
    options.packaged = isMsixPackaged();
    // The router is fetched when the callback runs, so making the options does not itself ask the
    // scope for it.
    options.go = [&scope](const QString &to) { scope.get(routerProvider).go(to); };
    options.push = [&scope](const QString &to) { scope.get(routerProvider).push(to); };
    return options;
}

void addSettingsPage(PageFactories &pages, Scope &scope)
{
    // The match is ignored, as the page takes nothing from the address. Options are made anew for
    // each page, and the page starts without a parent, so whoever asked for it has to take it
    // over.
    pages.set(Route::settings,
              [&scope](const RouteMatch &) -> QWidget * { return makeSettingsPage(scope, settingsPageOptions(scope)); });
}

KitServices settingsKitServices(Scope &scope)
{
    // Only addresses are stored, so the result is valid as long as the scope keeps these four
    // objects.
    return KitServices{
        .editLock = &scope.get(editLockedProvider),
        .pinPrompt = &scope.get(pinPromptProvider),
        .kiosk = &scope.get(kioskModeProvider),
        .helpSeen = &scope.get(helpSeenStoreProvider),
    };
}

void installSettingsAnimations(QWidget *root, Scope &scope)
{
    installAnimationsSetting(root, &scope.get(animationsEnabledProvider));
}
