#pragma once

#include "l10n/app_localizations.h"

class QWidget;

// The catalogue above the widget, or English when none is installed (a view built
// on its own, as in tests and benchmarks).
const AppLocalizations &viewTexts(const QWidget *widget);
