/*
 * Shows who is signed in, a notice while the mail address is unconfirmed, and the sign-out button.
 * The constructor lays out the widgets without their texts, and render() fills them from the
 * session and the catalogue. It runs again when the session changes, when the language changes and
 * when the card is shown. The two buttons act through the session notifier and the prompts, and
 * the card changes only when the session reports back.
 */
#include "account_card.h"

#include "core/async/while_alive.h"
#include "settings_cards.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/widgets/elided_label.h"
#include "features/auth/view/account_badge.h"
#include "features/auth/model/auth_session_notifier.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// An image icon drawn onto a button's icon.
QIcon buttonIcon(PalvoIcon icon)
{
    QPixmap pixmap(40, 40);
    // A new QPixmap holds undefined pixels, so it must be cleared before an icon with transparent
    // parts is painted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintPalvoIcon(p, QRectF(0, 0, 40, 40), icon, false, false);
    return QIcon(pixmap);
}

} // namespace

// The notice frame is the parent of its label and its button, so m_notice must stay declared
// before both in the class: members are initialised in the order of declaration, not of this list.
AccountCard::AccountCard(AuthSessionNotifier &session, SettingsPrompts prompts, QWidget *parent)
    : QFrame(parent), m_session(session), m_prompts(std::move(prompts)), m_name(new ElidedLabel(this)),
      m_synced(new QLabel(this)), m_notice(new QFrame(this)), m_noticeText(new QLabel(m_notice)),
      m_resend(new QPushButton(m_notice)), m_signOut(new QPushButton(this))
{
    setObjectName(QStringLiteral("accountCard"));
    styleSettingsCard(this);
    auto *column = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    head->addWidget(new AccountAvatar(44, this));
    auto *lines = new QVBoxLayout;
    m_name->setObjectName(QStringLiteral("accountName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_name->setMinimumWidth(40);
    // With the width hint ignored, a long name cannot widen the card. The label takes whatever
    // room the row gives it, down to the 40 pixels set above, and shortens its text.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_synced->setTextFormat(Qt::PlainText);
    m_synced->setStyleSheet(QStringLiteral("color: #6B6B6B;"));
    lines->addWidget(m_name);
    lines->addWidget(m_synced);
    head->addLayout(lines, 1);
    column->addLayout(head);

    m_notice->setObjectName(QStringLiteral("emailNotice"));
    // The selector names the object because QLabel is itself a QFrame: a bare QFrame rule would
    // give the notice's text its own background and rounded corners too.
    m_notice->setStyleSheet(QStringLiteral("QFrame#emailNotice { background: #FFF1DF; border-radius: 8px; }"));
    auto *notice = new QHBoxLayout(m_notice);
    notice->addWidget(new PalvoIconView(PalvoIcon::mail, 20, std::nullopt, false, m_notice));
    m_noticeText->setTextFormat(Qt::PlainText);
    m_noticeText->setWordWrap(true);
    notice->addWidget(m_noticeText, 1);
    m_resend->setObjectName(QStringLiteral("resendButton"));
    m_resend->setFlat(true);
    notice->addWidget(m_resend);
    column->addWidget(m_notice);
    connect(m_resend, &QPushButton::clicked, this, &AccountCard::resend);

    m_signOut->setObjectName(QStringLiteral("signOutButton"));
    m_signOut->setFlat(true);
    m_signOut->setIcon(buttonIcon(PalvoIcon::logout));
    column->addWidget(m_signOut, 0, Qt::AlignLeft);
    connect(m_signOut, &QPushButton::clicked, this,
            [this] { signOutWithConfirmation(this, m_session, m_prompts); });

    // The session is followed by signal, so the name and the notice change while the card stays
    // open.
    connect(&m_session, &AuthSessionNotifier::changed, this, &AccountCard::render);
    render();
}

void AccountCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    QFrame::changeEvent(event);
}

void AccountCard::showEvent(QShowEvent *event)
{
    render(); // the catalogue may only be above the card now
    QFrame::showEvent(event);
}

void AccountCard::render()
{
    // Without a catalogue there is nothing to fill in. The first call comes from the constructor,
    // when the card may not yet be placed under one; showEvent() makes up for it.
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    const std::optional<AuthSession> &session = m_session.state();
    // The full label is kept beside the widget, so nameText() returns it uncut however narrow the
    // card is. With no session it is empty.
    m_fullName = session ? accountDisplayLabel(t, *session) : QString();
    // The cast holds because the constructor creates m_name as an ElidedLabel; the member's type
    // is only QLabel.
    static_cast<ElidedLabel *>(m_name)->setFullText(m_fullName);
    m_synced->setText(t.st11());
    // Hidden both without a session and for an account that needs no confirmation; the session is
    // read only after the first test.
    m_notice->setVisible(session && needsEmailVerification(*session));
    m_noticeText->setText(t.plan57());
    m_resend->setText(t.st5());
    m_signOut->setText(t.signOut());
}

QFuture<void> AccountCard::resend()
{
    // Becomes null when the card is deleted, which is why the answer's handler tests it before
    // asking whether the card is visible.
    QPointer<AccountCard> self(this);
    return thenWhileAlive(m_session.resendVerificationEmail(), this, [self](bool sent) {
        // Only a card still on screen reports the answer.
        if (!self || !self->isVisible())
            return;
        const AppLocalizations &t = l10n(self);
        self->m_prompts.message(self, sent ? t.st7() : t.st6(), 4000);
    });
}
