/*
 * Registers a factory per route in one table, which is built when the provider is first read; the
 * library's routes are added by addLibraryPages. The factories hold `scope` by reference, so the
 * scope must outlive the table.
 */
#include "app_pages.h"

#include "core/platform/platform.h"
#include "features/auth/auth_session_notifier.h"
#include "features/auth/devices_page.h"
#include "features/auth/sign_in_page.h"
#include "features/library/pages/library_routes.h"
#include "features/startup/starting_page.h"

const Provider<PageFactories> pageFactoriesProvider{[](Scope &scope) {
    auto pages = std::make_unique<PageFactories>();
    pages->set(Route::starting, [](const RouteMatch &) { return new StartingPage; });
    pages->set(Route::signIn, [&scope](const RouteMatch &) -> QWidget * {
        // Without an installed platform or a URL launcher the answer is null, not a page.
        if (!Platform::isInstalled() || !Platform::services().urlLauncher)
            return nullptr;
        return new SignInPage(scope.get(authSessionProvider), Platform::urlLauncher());
    });
    pages->set(Route::devices,
               [&scope](const RouteMatch &) { return new DevicesPage(scope.get(authSessionProvider)); });
    addLibraryPages(*pages, scope);
    return pages;
}};
