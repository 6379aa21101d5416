#include "app_pages.h"

#include "features/startup/starting_page.h"

const Provider<PageFactories> pageFactoriesProvider{[](Scope &) {
    auto pages = std::make_unique<PageFactories>();
    pages->set(Route::starting, [](const RouteMatch &) { return new StartingPage; });
    return pages;
}};
