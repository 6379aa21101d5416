#pragma once

#include "features/profiles/model/profile_actions.h"

#include "features/settings/view/first_use_screens.h"

#include "core/time/clock.h"

#include <QWidget>

#include <functional>

class AllProfiles;
class EditLockNotifier;
class KioskMode;
class PalvoLogo;
class PinPrompt;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class LocaleController;
class ProfileVideoCounts;
class QGridLayout;
class QLabel;

// Asks before deleting a profile and its playlists; deletes on yes and clears the
// active id where it named it. `confirm` answers the dialog (tests replace it).
using ProfileConfirm = std::function<void(QWidget *, const QString &title, const QString &body,
                                          std::function<void(bool)>)>;
void confirmAndDeleteProfile(QWidget *context, AppDatabase &db, SettingsRepository &settings,
                             ActiveProfileState &active, const Profile &profile, ProfileConfirm confirm = {},
                             std::function<void(bool deleted)> done = {});

// The /profiles page: who practises. With the edit lock off, cards carry edit
// badges, profiles without playlist entries a delete mark, and an add card ends
// the grid; with no profile at all the add card shows under the lock too, behind
// the PIN, so a family is never held on a page with nothing to press. A tap
// chooses the profile and goes to the library. While kiosk mode is on its toggle
// offers the way back to a window. Runs the first-use screens on every opening.
// UI thread.
class ProfileSelectorPage : public QWidget
{
    Q_OBJECT
public:
    struct Deps
    {
        AppDatabase *db = nullptr;
        SettingsRepository *settings = nullptr;
        AllProfiles *profiles = nullptr;
        ProfileVideoCounts *counts = nullptr;
        EditLockNotifier *lock = nullptr;
        ActiveProfileState *active = nullptr;
        ProfilePushSink *push = nullptr;
        LocaleController *locale = nullptr; // the language chip; none: no chip
        std::function<void(const QString &)> go; // the router
        std::optional<FirstUseDeps> firstUse;   // none: no first-use screens
        ProfileConfirm confirm;
        KioskMode *kiosk = nullptr; // its toggle shows while it is on; none: no toggle
        PinPrompt *pin = nullptr;   // asked before adding under the edit lock; none: no adding then
    };
    explicit ProfileSelectorPage(Deps deps, QWidget *parent = nullptr);

    struct CardInfo
    {
        qint64 id = 0; // 0: the add card
        QString name;
        bool editBadge = false;
        bool deleteMark = false;
    };
    QList<CardInfo> cards() const { return m_cards; }
    int columns() const { return m_columns; }
    int cardSize() const { return m_cardSize; }
    static constexpr int kCompactHeight = 720;
    bool isCompact() const { return height() < kCompactHeight; }
    PalvoLogo *logo() const { return m_logo; }
    int logoSize() const { return m_logoSize; }
    QWidget *kioskToggle() const { return m_kioskToggle; }
    // What stands in the grid's place: "spinner", "error" or "grid".
    QString gridState() const;
    QString errorText() const;
    void tapCard(qint64 id);
    void tapEdit(qint64 id);
    void tapDelete(qint64 id);
    void tapAdd();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void leaveForTheLibrary();
    void placeLogo();
    void showKioskState();
    std::optional<Profile> profileById(qint64 id) const;

    Deps m_deps;
    std::unique_ptr<Clock> m_ownTimers;
    // The first-use screens this page runs are answered, or were not needed; a
    // profile chosen before leads on only then, so no screen is skipped or left
    // over the next page.
    bool m_firstUseSettled = true;
    bool m_leaveWhenSettled = false;
    QVBoxLayout *m_layout;
    QWidget *m_kioskToggle = nullptr;
    PalvoLogo *m_logo = nullptr;
    int m_logoSize = 0;
    QLabel *m_tagline;
    QLabel *m_title;
    QLabel *m_subtitle;
    QStackedWidget *m_body;
    QWidget *m_spinner;
    QLabel *m_error;
    QScrollArea *m_scroll;
    QWidget *m_grid;
    QList<CardInfo> m_cards;
    int m_columns = 0;
    int m_cardSize = 0;
    int m_builtWidth = -1;
};
