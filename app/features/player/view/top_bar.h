#pragma once

#include "core/widgets/elided_label.h"
#include "core/widgets/kit_services.h"

#include <QStringList>
#include <QWidget>

class ModalBarrier;
class QMenu;

// What the player's top bar shows; the bar rebuilds only when this changes.
struct TopBarModel
{
    bool voiceAvailable = false;
    QString title;           // shown as plain text
    bool sidePanelOpen = false;
    bool offerList = false;  // several entries and not narrow portrait
    bool favorite = false;
    bool notesOpen = false;
    bool cameraOpen = false;
    bool listening = false;
    bool compact = false;    // narrow portrait
    bool siteVideo = false;
    double backWidth = 76;
    double listWidth = 56;

    bool operator==(const TopBarModel &) const = default;
};

// The bar above the picture (or over it in a maximized window): Back, List, the
// title with the video-site badge, and the page's buttons; compact in a narrow
// portrait window, where Voice, Notes and Camera move into the More menu.
class PlayerTopBar : public QWidget
{
    Q_OBJECT

public:
    // `kit`: the help, edit lock and kiosk buttons' services.
    explicit PlayerTopBar(KitServices kit, QWidget *parent = nullptr);

    void setModel(const TopBarModel &model);
    const TopBarModel &model() const { return m_model; }
    int rebuildCount() const { return m_rebuilds; }

    // The object names of the shown controls, left to right.
    QStringList controlNames() const;
    ElidedLabel *title() const { return m_title; }

Q_SIGNALS:
    void backRequested();
    void sidePanelToggled();
    void favoriteToggled();
    void notesToggled();
    void cameraToggled();
    void voiceHelpRequested();

private:
    void rebuild();
    QWidget *content() const { return m_content; }

    KitServices m_kit;
    TopBarModel m_model;
    bool m_built = false;
    int m_rebuilds = 0;
    QWidget *m_content = nullptr;
    ElidedLabel *m_title = nullptr;
};

// The compact bar's More button and its pop-up menu.
class PlayerMoreMenu : public QWidget
{
    Q_OBJECT

public:
    struct Entries
    {
        bool voiceAvailable = false;
        bool listening = false;
        bool notesOpen = false;
        bool cameraOpen = false;
    };

    PlayerMoreMenu(Entries entries, QWidget *parent = nullptr);

    // "voice", "notes", "camera", "help": the entries the menu offers, in order.
    QStringList values() const;
    // Builds the menu (shown by a tap); each entry's text by value.
    QMenu *makeMenu();
    void select(const QString &value);

Q_SIGNALS:
    void voiceHelpRequested();
    void notesToggled();
    void cameraToggled();

private:
    Entries m_entries;
};

// The dialog about video-site videos: seven rows and a Close button.
ModalBarrier *showVideoSiteHelp(QWidget *context);
