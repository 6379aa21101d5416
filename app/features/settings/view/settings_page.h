#pragma once

#include "features/settings/model/settings_page_model.h"
#include "settings_tiles.h"

#include <QWidget>

#include <functional>

class Scope;
class QVBoxLayout;

// The /settings page: the app bar (Back, the place chip, edit lock, kiosk mode,
// account) over the sections in their order; the list is built again when the
// set of sections changes (language, display mode, voice). UI thread.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        bool packaged = false;
        SettingsPrompts prompts = SettingsPrompts::standard();
        UpdateCheckButton::Check check; // none: the manual check against the service
        std::function<void(const QString &)> go; // the router
        std::function<void(const QString &)> push; // the router's push, for /devices
    };
    SettingsPage(Scope &scope, Options options, QWidget *parent = nullptr);
    QList<SettingsSection> sections() const { return m_sections; }
    // Builds the list once a catalogue is above the page (at the latest when shown).
    void ensureBuilt();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeAppBar();
    QList<SettingsSection> currentSections() const;
    void rebuildList();
    void sectionsMayChange();
    QWidget *build(SettingsSection section);
    QWidget *titled(const QString &title, QWidget *content);

    Scope &m_scope;
    Options m_options;
    QList<SettingsSection> m_sections;
    bool m_built = false;
    bool m_rebuildQueued = false;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_column = nullptr;
};
