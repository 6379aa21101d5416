#pragma once

#include "features/auth/model/auth_session.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AppLocalizations;
class AuthSessionNotifier;
class EditLock;
class QLabel;

// The account's display text: the e-mail, else the sign-in provider's account,
// else the general word for an account.
QString accountDisplayLabel(const AppLocalizations &t, const AuthSession &session);

// Whether the session has an e-mail address that is not verified yet.
bool needsEmailVerification(const AuthSession &session);

// The round account avatar: a person on light blue.
class AccountAvatar : public QWidget
{
    Q_OBJECT
public:
    explicit AccountAvatar(double size, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_size;
};

// The header's account chip: the full chip (avatar, label, expand mark) while
// the edit lock is off, the avatar alone while it is on; compact adds a caption
// under the avatar. A tap opens the account panel, or the lock notice while
// locked. Follows the session (hidden without one) and the given edit lock
// (none: as unlocked). UI thread.
class AccountBadge : public QWidget
{
    Q_OBJECT
public:
    using Go = std::function<void(const QString &path)>; // the router: /devices or /settings
    AccountBadge(AuthSessionNotifier &session, EditLock *lock, Go go, bool compact = false, QWidget *parent = nullptr);

    // The router's push, for /devices: its back returns to the page under it.
    // Without one /devices is reached by go as well.
    void setPush(Go push) { m_push = std::move(push); }

    void tap();
    bool showsFullChip() const { return m_full; }
    // The avatar alone, as under the lock, where a crowded header needs the room.
    void setShortForm(bool avatarOnly);
    // How much narrower the short form is than the chip shown while unlocked.
    int shortFormSaving() const;
    QString label() const { return m_label; }

protected:
    void showEvent(QShowEvent *) override;
    void changeEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();
    void showPanel();
    void showLockedInfo();

    AuthSessionNotifier &m_session;
    Go m_go;
    Go m_push;
    bool m_compact;
    bool m_full = false;
    bool m_short = false;
    QString m_label;
    QPointer<EditLock> m_lock;
    AccountAvatar *m_avatar;
    QLabel *m_text;
    QWidget *m_mark;
    QLabel *m_caption;
};
