#pragma once

#include "features/profiles/model/profile_actions.h"

#include "features/settings/view/first_use_screens.h"

#include "core/time/clock.h"

#include <QWidget>

#include <functional>

class AllProfiles;
class EditLockNotifier;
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
// the grid. A tap chooses the profile and goes to the library. Runs the
// first-use screens on every opening. UI thread.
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
    void tapCard(qint64 id);
    void tapEdit(qint64 id);
    void tapDelete(qint64 id);
    void tapAdd();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    std::optional<Profile> profileById(qint64 id) const;

    Deps m_deps;
    std::unique_ptr<Clock> m_ownTimers;
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_grid;
    QList<CardInfo> m_cards;
    int m_columns = 0;
    int m_cardSize = 0;
    int m_builtWidth = -1;
};
