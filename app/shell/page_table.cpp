/*
 * Fills the table that turns a matched route into a page widget. Filling it builds no page set
 * here: a factory runs when its route is opened and asks the scope for its page's services then.
 * The library, player and settings routes are added to the same table by their own functions. What
 * the pages receive points into the scope, so a page must be gone before its scope, an order
 * PalvoRoot keeps by deleting the view first.
 */
#include "page_table.h"

#include "core/platform/platform.h"
#include "core/platform/qr_scanner.h"
#include "features/auth/model/auth_session_notifier.h"
#include "features/auth/model/device_requests.h"
#include "features/auth/view/devices_page.h"
#include "features/auth/view/sign_in_page.h"
#include "shell/routes/library_routes.h"
#include "shell/routes/player_route.h"
#include "features/profiles/profile_providers.h"
#include "features/settings/model/edit_lock.h"
#include "features/settings/view/kid_lock.h"
#include "features/settings/settings_providers.h"
#include "features/startup/view/starting_page.h"
#include "core/network/palvo_api.h"
#include "core/routing/router.h"
#include "core/time/clock.h"
#include "features/sync/sync_providers.h"
#include "routes/settings_route.h"
#include "features/teacher/teacher_providers.h"

ProfileSelectorPage::Deps profileSelectorDeps(Scope &scope)
{
    ProfileSelectorPage::Deps d;
    d.db = &scope.get(appDatabaseProvider);
    d.settings = &scope.get(settingsRepositoryProvider);
    d.profiles = &scope.get(allProfilesProvider);
    d.counts = &scope.get(profileVideoCountsProvider);
    d.lock = &scope.get(editLockedProvider);
    d.active = &scope.get(activeProfileProvider);
    d.locale = &scope.get(appLocaleProvider);
    d.push = &scope.get(syncPushServiceProvider);
    // The router is looked up when the page navigates, not while these services are collected.
    d.go = [&scope](const QString &to) { scope.get(routerProvider).go(to); };
    d.kiosk = &scope.get(kioskModeProvider);
    d.pin = &scope.get(pinPromptProvider);
    // The installed check comes first, before services() is touched. Without a URL launcher
    // firstUse keeps its default. The list reuses d.settings and d.locale, so both must be
    // assigned above this point.
    if (Platform::isInstalled() && Platform::services().urlLauncher)
        d.firstUse = FirstUseDeps{d.settings, &scope.get(ageBandProvider), &Platform::urlLauncher(),
                                  QUrl(ApiConfig::baseUrl()), nullptr, d.locale};
    return d;
}

ShareReceiverPage::Deps shareReceiverDeps(Scope &scope)
{
    ShareReceiverPage::Deps d;
    d.intake = &scope.get(shareIntakeRepositoryProvider);
    d.active = &scope.get(activeProfileProvider);
    d.settings = &scope.get(settingsRepositoryProvider);
    d.clock = &scope.get(clockProvider);
    d.go = [&scope](const QString &to) { scope.get(routerProvider).go(to); };
    d.serviceAddress = ApiConfig::baseUrl();
    // Passed as a function and not called, so collecting the services makes no scanner.
    d.makeScanner = makeCameraQrScanner;
    return d;
}

namespace {

// A page's back control: over the page beneath, or, reached by a link with none
// beneath, to the library (the guard leads on from there). Queued: the back
// removes the page whose button is still handling its click.
template<typename Page>
void leadBack(Page *page, void (Page::*backRequested)(), Router &router)
{
    // The page is the context object: a call still queued when the page is destroyed is dropped by
    // Qt.
    QObject::connect(page, backRequested, page, [&router] {
        if (!router.back())
            router.go(QString::fromLatin1(RoutePaths::library));
    }, Qt::QueuedConnection);
}

} // namespace

const Provider<PageFactories> pageFactoriesProvider{[](Scope &scope) {
    auto pages = std::make_unique<PageFactories>();
    pages->set(Route::starting, [](const RouteMatch &) { return new StartingPage; });
    pages->set(Route::signIn, [&scope](const RouteMatch &) -> QWidget * {
        // Signing in needs the URL launcher, so without one the factory gives null instead of a
        // page.
        if (!Platform::isInstalled() || !Platform::services().urlLauncher)
            return nullptr;
        auto *page = new SignInPage(scope.get(authSessionProvider), Platform::urlLauncher());
        Router *router = &scope.get(routerProvider);
        page->setRouteHold([router] { return router->holdRefresh(); });
        // The router is the context object here, so the connection lasts as long as both the page
        // and the router do.
        QObject::connect(page, &SignInPage::signedIn, router,
                         [router] { router->go(QString::fromLatin1(RoutePaths::library)); });
        return page;
    });
    pages->set(Route::devices, [&scope](const RouteMatch &) {
        auto *page = new DevicesPage(scope.get(authSessionProvider), scope.get(deviceRequestsProvider));
        leadBack(page, &DevicesPage::backRequested, scope.get(routerProvider));
        return page;
    });
    addLibraryPages(*pages, scope);
    addPlayerPage(*pages, scope);
    pages->set(Route::profiles,
               [&scope](const RouteMatch &) -> QWidget * { return new ProfileSelectorPage(profileSelectorDeps(scope)); });
    addSettingsPage(*pages, scope);
    pages->set(Route::shareReceive, [&scope](const RouteMatch &match) -> QWidget * {
        // The token belongs to this one visit, so it comes from the match, apart from the scope's
        // services.
        auto *page = new ShareReceiverPage(shareReceiverDeps(scope), match.token);
        leadBack(page, &ShareReceiverPage::backRequested, scope.get(routerProvider));
        return page;
    });
    return pages;
}};
