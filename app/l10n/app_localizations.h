#pragma once

// The message catalogue. Widgets read it through l10n(widget) (core/i18n/l10n.h);
// the tables themselves are generated from data/*.json at build time.
#include "l10n/generated/app_localizations.h"
