#pragma once

#include "core/routing/root_navigator.h"
#include "core/scope/scope.h"
#include "features/profiles/view/profile_selector_page.h"
#include "features/teacher/view/share_receiver_page.h"
#include "routes/settings_route.h"

// The page of every route in this scope. Each feature adds its page's line to
// the factory list in page_table.cpp; a route without one shows an empty page.
extern const Provider<PageFactories> pageFactoriesProvider;

// What the profile selector gets from the scope.
ProfileSelectorPage::Deps profileSelectorDeps(Scope &scope);
ShareReceiverPage::Deps shareReceiverDeps(Scope &scope);
