#pragma once

#include "l10n/app_localizations.h"

class LocaleController;
class QWidget;

// Makes a controller's current table the catalogue of every widget below root.
// The app view calls it on its root; tests on their own top-level widget.
void installLocalizations(QWidget *root, const LocaleController *controller);

// The controller installed above a widget, or null.
const LocaleController *localizationsOf(const QWidget *widget);

// The catalogue of the widget's view tree. Screens call it while they build their
// texts: `l10n(this).gx15(detail)`. Throws std::logic_error when no catalogue is
// installed above the widget (a programming error).
const AppLocalizations &l10n(const QWidget *widget);

// The locale of the widget's view tree: the resolved interface language, or the
// process default locale when no catalogue is installed above it.
AppLocaleTag viewLocale(const QWidget *widget);
