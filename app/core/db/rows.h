#pragma once

// Row records (one field per declared column, in declared order; optional exactly
// where the column admits NULL) and write companions (one given-or-absent slot
// per column). Immutable values: build them, pass them on, never change them.
// One header per family of tables; this one brings them all, for the schema and
// for code that reads across families.

#include "library_rows.h"
#include "practice_rows.h"
#include "profile_rows.h"
#include "settings_rows.h"
