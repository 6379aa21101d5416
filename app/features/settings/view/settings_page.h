#pragma once

#include "features/settings/model/settings_page_model.h"
#include "settings_tiles.h"

#include "core/widgets/kit_services.h"

#include <QWidget>

#include <functional>

class AdultModeState;
class AllSettings;
class AuthSessionNotifier;
class LocaleController;
class QVBoxLayout;
class VoiceFeatureAvailability;

// The /settings page: the app bar (Back, the place chip, edit lock, kiosk mode,
// account) over the sections in their order; the list is built again when the
// set of sections changes (language, display mode, voice). Each section's body
// comes from the composer, which knows the services behind it. UI thread.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        bool packaged = false;
        SettingsPrompts prompts = SettingsPrompts::standard();
        UpdateCheckButton::Check check; // the header's update check
        std::function<void(const QString &)> go; // the router
        std::function<void(const QString &)> push; // the router's push, for /devices
    };
    // A section's body under `page` (the page adds its title); null for none.
    using SectionView = std::function<QWidget *(SettingsSection section, const Options &options, QWidget *page)>;
    // All outlive the page.
    struct Deps
    {
        AllSettings &all;                         // the list waits for it
        LocaleController &locale;                 // with adult mode and voice: which sections show
        AdultModeState &adultMode;
        VoiceFeatureAvailability &voiceAvailable;
        AuthSessionNotifier &session;             // the app bar's account badge
        SectionView section;
        KitServices kit;                          // the app bar's edit lock, kiosk toggle and badge
    };
    SettingsPage(Deps deps, Options options, QWidget *parent = nullptr);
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

    Deps m_deps;
    Options m_options;
    QList<SettingsSection> m_sections;
    bool m_built = false;
    bool m_rebuildQueued = false;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_column = nullptr;
};
