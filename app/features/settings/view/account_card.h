#pragma once

#include "settings_tiles.h"

#include <QFrame>
#include <QFuture>

class AuthSessionNotifier;
class QLabel;
class QPushButton;

// The settings page's account card: avatar, the account's label, "Synced across
// all your devices", the unverified-mail notice with Resend, and Sign out.
// Follows the session. UI thread.
class AccountCard : public QFrame
{
    Q_OBJECT
public:
    AccountCard(AuthSessionNotifier &session, SettingsPrompts prompts, QWidget *parent = nullptr);

    QString nameText() const { return m_fullName; }
    QWidget *notice() const { return m_notice; }
    QPushButton *resendButton() const { return m_resend; }
    QPushButton *signOutButton() const { return m_signOut; }
    // Asks the service to send the confirmation mail again; finishes once the
    // answer has been reported (or dropped because the card is no longer shown).
    QFuture<void> resend();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void render();

    AuthSessionNotifier &m_session;
    SettingsPrompts m_prompts;
    QString m_fullName;
    QLabel *m_name;
    QLabel *m_synced;
    QFrame *m_notice;
    QLabel *m_noticeText;
    QPushButton *m_resend;
    QPushButton *m_signOut;
};
