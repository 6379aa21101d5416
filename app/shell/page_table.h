#pragma once

#include "core/routing/root_navigator.h"
#include "core/scope/scope.h"
#include "features/profiles/view/profile_selector_page.h"
#include "features/settings/view/settings_page.h"
#include "features/teacher/view/share_receiver_page.h"

// The page of every route in this scope. Each feature adds its page's line to
// the factory list in page_table.cpp; a route without one shows an empty page.
extern const Provider<PageFactories> pageFactoriesProvider;

// What the profile selector and the settings page get from the scope.
ProfileSelectorPage::Deps profileSelectorDeps(Scope &scope);
SettingsPage::Options settingsPageOptions(Scope &scope);
ShareReceiverPage::Deps shareReceiverDeps(Scope &scope);
