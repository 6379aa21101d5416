/*
 * Shows the signed-in account as a small badge and opens a panel or a notice when it is tapped.
 * refresh() alone decides which parts are visible, from the session, the lock, the compact flag
 * and the short form; session and lock signals, showing, a language change and setShortForm all
 * lead to it, and painting follows the result it stores. A tap opens the panel, whose chosen route
 * goes to a navigation callback, or the locked notice while the lock is on.
 */
#include "account_badge.h"

#include "features/auth/model/auth_session_notifier.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/widgets/kit_services.h"
#include "core/widgets/make_label.h"
#include "core/widgets/surfaces.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QIcon>
#include <QPixmap>
#include "core/icons/palvo_icon.h"
#include <QVBoxLayout>

QString accountDisplayLabel(const AppLocalizations &t, const AuthSession &session)
{
    if (session.email && !session.email->isEmpty())
        return *session.email;
    static const QHash<QString, QString> providers{
        {QStringLiteral("apple"), QStringLiteral("Apple")},         {QStringLiteral("google"), QStringLiteral("Google")},
        {QStringLiteral("microsoft"), QStringLiteral("Microsoft")}, {QStringLiteral("line"), QStringLiteral("LINE")},
        {QStringLiteral("facebook"), QStringLiteral("Facebook")},
    };
    // Reached without an e-mail address. A provider id outside the table, "anonymous" included,
    // gets the generic label.
    const auto it = providers.constFind(session.provider);
    return it == providers.constEnd() ? t.accountGeneric() : t.acc2(*it);
}

bool needsEmailVerification(const AuthSession &session)
{
    // An account without an address has nothing to verify, whatever its flag says.
    return session.email && !session.email->isEmpty() && !session.emailVerified;
}

AccountAvatar::AccountAvatar(double size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setFixedSize(sizeHint());
}

QSize AccountAvatar::sizeHint() const
{
    return QSize(qRound(m_size), qRound(m_size));
}

void AccountAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(0xD7EAFB));
    p.drawEllipse(rect());
    // A fifth of the size is left free on each side: at size 26 the inset is 5.2 and the icon 15.6
    // wide.
    const qreal inset = m_size * 0.2;
    paintPalvoIcon(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), PalvoIcon::person, false, false);
}

namespace {

constexpr int kChipMaxWidth = 210;
constexpr int kChipSpacing = 6; // between the avatar, the label and the expand mark

// A row of widgets that each take an equal share: it needs that share to be
// as wide as its widest widget asks.
class HalvesRow : public QWidget
{
public:
    using QWidget::QWidget;
    QSize sizeHint() const override
    {
        const QSize laid = QWidget::sizeHint();
        // The cast is unchecked: the row must have been given a box layout before its size is
        // asked.
        auto *row = static_cast<QBoxLayout *>(layout());
        int widest = 0;
        for (int i = 0; i < row->count(); ++i)
            if (QWidget *w = row->itemAt(i)->widget())
                widest = std::max(widest, w->sizeHint().width());
        // The layout's own hint adds up the differing widths. With buttons of 100 and 180 and a
        // spacing of 6 that is 286, but equal shares need 2 * 180 + 6 = 366, or the wider one is
        // cut.
        return {std::max(laid.width(), row->count() * widest + (row->count() - 1) * row->spacing()), laid.height()};
    }
    // The minimum equals the hint so that a surrounding layout does not squeeze the shares below
    // it.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

void setElided(QLabel *label, const QString &text, int width)
{
    // The label holds the shortened text, so the full one is kept in the tooltip.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width));
    label->setToolTip(text);
}

} // namespace

AccountBadge::AccountBadge(AuthSessionNotifier &session, EditLock *lock, Go go, bool compact, QWidget *parent)
    : QWidget(parent), m_session(session), m_go(std::move(go)), m_compact(compact), m_lock(lock),
      m_avatar(new AccountAvatar(compact ? 34 : 26, this)), m_text(makeLabel(this, {}, {.style = QStringLiteral("font-weight: bold;"), .wrap = false})),
      m_mark(new PalvoLineIconView(PalvoLineIcon::expandMore, 18, std::nullopt, this)), m_caption(makeLabel(this, {}, {.wrap = false}))
{
    setObjectName(QStringLiteral("accountBadge"));
    setCursor(Qt::PointingHandCursor);
    setMaximumWidth(kChipMaxWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 4);
    auto *row = new QHBoxLayout;
    row->setSpacing(kChipSpacing);
    row->addWidget(m_avatar);
    row->addWidget(m_text, 1);
    row->addWidget(m_mark);
    column->addLayout(row);
    m_caption->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_caption, 0, Qt::AlignHCenter);
    connect(&m_session, &AuthSessionNotifier::changed, this, &AccountBadge::refresh);
    // The lock is optional; without one the badge counts as unlocked.
    if (m_lock)
        connect(m_lock, &EditLock::changed, this, &AccountBadge::refresh);
    refresh();
}

void AccountBadge::showEvent(QShowEvent *)
{
    // Makes up for a refresh that returned early for want of a catalogue, and hides the badge
    // again if it is shown without a session.
    refresh();
}

void AccountBadge::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

void AccountBadge::refresh()
{
    const AppLocalizations &t = l10n(this);
    const std::optional<AuthSession> &session = m_session.state();
    // The text is first used past this check, so a badge not yet placed under a catalogue is left
    // as it is.
    if (!localizationsOf(this))
        return; // no catalogue above yet: again when shown
    if (!session) {
        hide();
        return;
    }
    const bool locked = m_lock && m_lock->isLocked();
    m_label = accountDisplayLabel(t, *session);
    // The full form has label, expand mark and painted outline. Locked, compact and short forms
    // drop all three together.
    m_full = !locked && !m_compact && !m_short;
    m_text->setVisible(m_full);
    m_mark->setVisible(m_full);
    // Also done in the short form, where the label is hidden, because shortFormSaving measures
    // this text. It gets 210 - 80 = 130 pixels.
    if (!locked && !m_compact)
        setElided(m_text, m_label, kChipMaxWidth - 80);
    m_caption->setVisible(m_compact);
    const QString caption = locked ? t.plan64() : t.plan63();
    m_caption->setText(m_caption->fontMetrics().elidedText(caption, Qt::ElideRight, 64));
    // The tooltip carries the uncut caption, also in the forms where the caption itself is hidden.
    setToolTip(caption);
    // Undoes the hide() of a time without a session; the repaint is needed because the outline
    // depends on m_full.
    show();
    update();
}

void AccountBadge::setShortForm(bool avatarOnly)
{
    if (m_short == avatarOnly)
        return;
    m_short = avatarOnly;
    refresh();
}

int AccountBadge::shortFormSaving() const
{
    // These states show no label or mark, so the short form would gain nothing.
    if (m_compact || (m_lock && m_lock->isLocked()) || !m_session.state())
        return 0;
    // Hiding the label and the mark also removes the two gaps beside them: widths of 90 and 18
    // save 90 + 18 + 12 = 120. The current form is not consulted, so the answer is the same before
    // and after switching.
    return m_text->sizeHint().width() + m_mark->sizeHint().width() + 2 * kChipSpacing;
}

void AccountBadge::paintEvent(QPaintEvent *)
{
    if (!m_full)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgb(0xD0D0D0), 1));
    p.setBrush(QColor::fromRgb(0xF2F2F2));
    // Moving the edges in by half a pixel centres the one-pixel line on whole pixels; a radius of
    // half the height rounds the ends fully.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

void AccountBadge::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the badge does nothing, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void AccountBadge::tap()
{
    if (!m_session.state())
        return;
    if (m_lock && m_lock->isLocked())
        showLockedInfo();
    else
        showPanel();
}

void AccountBadge::showPanel()
{
    QPointer<AccountBadge> self(this);
    // Called once below to measure and then handed on to be shown, so it must build a fresh widget
    // tree on each call and report a choice through close alone.
    auto builder = [self](std::function<void(const QVariant &)> close, double maxHeight) -> QWidget * {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        const AppLocalizations &t = l10n(self);
        // If the session has gone by now, the default one gives the generic label and no
        // verification line.
        const AuthSession session = self->m_session.state().value_or(AuthSession{});
        QLabel *name = makeLabel(content, {}, {.style = QStringLiteral("font-weight: bold;"), .wrap = false});
        name->setObjectName(QStringLiteral("accountPanelName"));
        setElided(name, accountDisplayLabel(t, session), 290);
        column->addWidget(name);
        if (needsEmailVerification(session)) {
            auto *line = new QHBoxLayout;
            line->addWidget(new PalvoIconView(PalvoIcon::mail, 18, std::nullopt, false, content));
            QLabel *notice = makeLabel(content, {}, {.wrap = false});
            notice->setText(t.plan57());
            line->addWidget(notice, 1);
            column->addLayout(line);
        }
        auto *divider = new QFrame(content);
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);
        auto *row = new HalvesRow(content);
        auto *buttons = new QHBoxLayout(row);
        buttons->setContentsMargins(0, 0, 0, 0);
        auto *devices = new QPushButton(t.plan47(), content);
        devices->setObjectName(QStringLiteral("accountPanelDevices"));
        auto *settings = new QPushButton(t.lblSettings(), content);
        settings->setObjectName(QStringLiteral("accountPanelSettings"));
        const std::pair<QPushButton *, PalvoIcon> iconed[] = {{devices, PalvoIcon::devices},
                                                              {settings, PalvoIcon::settings}};
        for (const auto &[b, icon] : iconed) {
            b->setFlat(true);
            b->setIcon(QIcon(QPixmap::fromImage(PalvoAssets::image(path(icon, false)))));
            b->setIconSize(QSize(20, 20));
            // The equal stretch makes the halves that HalvesRow sizes for; adding a button also
            // moves it from content to the row.
            buttons->addWidget(b, 1);
        }
        QObject::connect(devices, &QPushButton::clicked, content, [close] { close(QStringLiteral("/devices")); });
        QObject::connect(settings, &QPushButton::clicked, content, [close] { close(QStringLiteral("/settings")); });
        column->addWidget(row);
        return new AnchoredPanelSurface(content, maxHeight);
    };
    // As wide as its two buttons need in this language, never narrower than the
    // usual panel: a long label would be cut inside its half of the row.
    QWidget *measured = builder([](const QVariant &) {}, QWIDGETSIZE_MAX);
    measured->setParent(window()); // measured in the window's fonts, not shown
    // A content hint of 300 gives a width of 330, a hint of 400 gives 400.
    const double width = std::max(330.0, double(measured->sizeHint().width()));
    delete measured;
    showAnchoredPanel(
        this, builder,
        [self](const QVariant &chosen) {
            // The badge may be destroyed while the panel is open, so the guarded pointer is tested
            // before use.
            if (!self)
                return;
            const QString path = chosen.toString();
            // The devices page uses the push callback when one is set; other routes, or a missing
            // push callback, fall to m_go. An empty choice navigates nowhere.
            const Go &navigate = path == QLatin1String("/devices") && self->m_push ? self->m_push : self->m_go;
            if (!path.isEmpty() && navigate)
                navigate(path);
        },
        width);
}

void AccountBadge::showLockedInfo()
{
    const AppLocalizations &t = l10n(this);
    auto *dialog = new QDialog(window());
    // open() below returns at once, so the dialog lives on the heap and deletes itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("accountLockedNotice"));
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QHBoxLayout;
    title->addWidget(new AccountAvatar(26, dialog));
    QLabel *name = makeLabel(dialog, {}, {.style = QStringLiteral("font-weight: bold;"), .wrap = false});
    // Uses the label stored by the last refresh, so the notice and the badge name the account
    // alike.
    setElided(name, m_label, 240);
    title->addWidget(name, 1);
    layout->addLayout(title);
    QLabel *body = makeLabel(dialog, {}, {.wrap = false});
    body->setWordWrap(true);
    body->setText(t.plan62());
    layout->addWidget(body);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *close = buttons->addButton(t.plan61(), QDialogButtonBox::AcceptRole);
    close->setFlat(true);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog->setModal(true);
    // Laid over the window, it goes with the badge that opened it.
    connect(this, &QObject::destroyed, dialog, &QWidget::close);
    dialog->open();
}
