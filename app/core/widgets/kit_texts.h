#pragma once

#include "l10n/app_localizations.h"

class QWidget;

// The catalogue of the widget's tree, or the English table when the view is
// built before a catalogue is installed.
const AppLocalizations &kitTexts(const QWidget *widget);
