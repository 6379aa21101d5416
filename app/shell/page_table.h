#pragma once

#include "core/routing/root_navigator.h"
#include "core/scope/scope.h"

// The page of every route in this scope. Each feature adds its page's line to
// the factory list in page_table.cpp; a route without one shows an empty page.
extern const Provider<PageFactories> pageFactoriesProvider;
