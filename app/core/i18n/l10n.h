#pragma once

#include "l10n/app_localizations.h"

class LocaleController;
class QWidget;

// Makes a controller's current table the catalogue of every widget below root.
// The app view calls it on its root; tests on their own top-level widget.
void installLocalizations(QWidget *root, const LocaleController *controller);

// The controller installed above a widget, or null. Views that build themselves
// only once they sit in a tree with a catalogue ask it first.
const LocaleController *localizationsOf(const QWidget *widget);

// The catalogue of the widget's view tree, the one way screens get their texts:
// `l10n(this).gx15(detail)`. English while no catalogue is installed above the
// widget (a view built on its own, as in tests and benchmarks).
const AppLocalizations &l10n(const QWidget *widget);

// The locale of the widget's view tree: the resolved interface language, or the
// process default locale when no catalogue is installed above it.
AppLocaleTag viewLocale(const QWidget *widget);
