#pragma once

#include "features/settings/view/settings_page.h"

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

// Offers the scope's animations flag, edit lock, PIN prompt, kiosk state and
// help flags to the kit's views below root.
void installSettingsKitServices(QWidget *root, Scope &scope);
