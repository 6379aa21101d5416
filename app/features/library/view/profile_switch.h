#pragma once

#include "core/db/rows.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class ActiveProfileData;
class ActiveProfileState;
class AllProfiles;
class EditLock;
class ModalBarrier;
class ProfileVideoCounts;
class SettingsRepository;

// What the profile switch reads and opens; the profile dialogs are the profiles feature's.
struct ProfileSwitchServices
{
    ActiveProfileState *active = nullptr;
    AllProfiles *profiles = nullptr;
    ActiveProfileData *activeData = nullptr;
    ProfileVideoCounts *counts = nullptr;
    SettingsRepository *settings = nullptr;
    std::function<void(QWidget *context, const Profile &)> editProfile;
    std::function<void(QWidget *context, const Profile &)> deleteProfile; // asks first
    std::function<void(QWidget *context)> addProfile;
    EditLock *lock = nullptr; // none: editing is allowed
};

// The active profile's avatar and name; a tap opens the switch dialog. Takes
// no space without an active profile. UI thread.
class ProfileSwitchButton : public QWidget
{
    Q_OBJECT
public:
    ProfileSwitchButton(ProfileSwitchServices services, bool bottomBarForm, QWidget *parent);

protected:
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void refresh();
    ProfileSwitchServices m_s;
    bool m_bottomBar;
};

// All profiles as a grid; a tap makes one active. While editing is allowed it
// also offers edit badges, delete marks (only for profiles without videos,
// once the counts have arrived) and an add item.
class ProfileSwitchDialog : public QWidget
{
    Q_OBJECT
public:
    static ModalBarrier *open(QWidget *context, ProfileSwitchServices services);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ProfileSwitchDialog(QWidget *context, ProfileSwitchServices services);
    void rebuild();
    void relayout();
    void choose(const Profile &profile);

    ProfileSwitchServices m_s;
    class QGridLayout *m_grid;
    QPointer<ModalBarrier> m_barrier;
};
