#pragma once

#include "features/settings/view/settings_page.h"

#include "core/widgets/kit_services.h"

class PageFactories;
class QWidget;
class Scope;

// The settings page over the scope's services. Without a check in `options`, the
// update check is the manual one against the service.
SettingsPage *makeSettingsPage(Scope &scope, SettingsPage::Options options, QWidget *parent = nullptr);

// What the router's settings page is told: packaged or not, the router's go and push.
SettingsPage::Options settingsPageOptions(Scope &scope);

// The /settings route.
void addSettingsPage(PageFactories &pages, Scope &scope);

// The scope's edit lock, PIN prompt, kiosk state and help flags, for the pages'
// bar widgets and first-open help.
KitServices settingsKitServices(Scope &scope);

// Offers the scope's animations flag to the views below root.
void installSettingsAnimations(QWidget *root, Scope &scope);
