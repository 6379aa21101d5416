/*
 * Provides the settings page's prompts, its PIN lock row, the header with the update check, and
 * the sign-out sequence. The flows are chains of callbacks that may outlast the widget they began
 * on, so QPointers are checked before that widget is touched again. SettingsPrompts holds the
 * dialogs as replaceable functions, which the widgets call instead of opening dialogs themselves.
 * KidLockPinTile shows only what the database reports: a tap leads through the prompts to a write,
 * and a fresh read then updates the switch.
 */
#include "settings_tiles.h"

#include "core/async/while_alive.h"

#include "features/settings/model/settings_page_model.h"
#include "settings_cards.h"

#include "core/i18n/l10n.h"
#include "core/i18n/write_failures.h"
#include "core/icons/icon_views.h"
#include "core/widgets/logo.h"
#include "core/widgets/toggles.h"
#include "features/auth/model/auth_session_notifier.h"
#include "features/settings/model/kid_lock_pin.h"
#include "features/startup/view/progress_spinner.h"
#include "parental_gate.h"
#include "pin_keypad.h"
#include "features/update/model/update_check.h"
#include "features/update/model/update_info.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

void showConfirmDialog(QWidget *context, const QString &title, const QString &body, const QString &yes,
                       std::function<void(bool)> done, bool destructive)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, title, body, QMessageBox::NoButton, context->window());
    box->setObjectName(QStringLiteral("confirmDialog"));
    box->setTextFormat(Qt::PlainText);
    box->addButton(l10n(context).cancelAction(), QMessageBox::RejectRole)->setObjectName(QStringLiteral("confirmNo"));
    QPushButton *ok = box->addButton(yes, QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("confirmYes"));
    if (destructive)
        ok->setStyleSheet(QStringLiteral("background: #D32F2F; color: white; padding: 6px 14px;"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the box by anything but the confirm button counts as no. open() returns at once, so
    // done is called later, from the event loop.
    QObject::connect(box, &QMessageBox::finished, box, [box, ok, done] { done(box->clickedButton() == ok); });
    box->open();
}

// The keypad and the PIN toast capture timers as a plain pointer, so a clock given here has to
// outlive their use in any copy of the result.
SettingsPrompts SettingsPrompts::standard(Clock *timers)
{
    SettingsPrompts p;
    p.gate = [](QWidget *context, std::function<void(bool)> done) { ParentalGate::show(context, std::move(done)); };
    p.keypad = [timers](QWidget *context, std::function<void(std::optional<QString>)> done) {
        showPinKeypad(context, l10n(context).pinNew(), false, std::move(done), timers);
    };
    p.confirm = [](QWidget *context, const QString &title, const QString &body, const QString &yes,
                   std::function<void(bool)> done) { showConfirmDialog(context, title, body, yes, std::move(done)); };
    p.pinToast = [timers](QWidget *context, const QString &text) { showPinToast(context, text, timers); };
    p.message = [](QWidget *context, const QString &text, int ms) {
        auto *bar = new QLabel(text, context->window());
        bar->setTextFormat(Qt::PlainText);
        bar->setWordWrap(true);
        bar->setStyleSheet(QStringLiteral("background: #323232; color: white; padding: 12px; border-radius: 6px;"));
        const QSize area = context->window()->size();
        // Keeps a 16 px margin at the sides and below: in an 800 by 600 window the bar starts at
        // (16, 504), is 768 wide and ends at 584.
        bar->setGeometry(16, area.height() - 96, area.width() - 32, 80);
        bar->show();
        // With the bar as context, the timer does nothing if the window has already deleted it.
        QTimer::singleShot(ms, bar, &QObject::deleteLater);
    };
    return p;
}

void PinMark::setSet(bool set)
{
    if (m_set == set)
        return;
    m_set = set;
    update();
}

QColor PinMark::color() const
{
    return m_set ? SettingsColors::on : SettingsColors::off;
}

void PinMark::paintEvent(QPaintEvent *)
{
    // A keypad's face: a rounded tile with four digit dots, filled while a PIN is set.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect()).adjusted(3, 5, -3, -5);
    const QColor ink = color();
    if (m_set) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
    } else {
        p.setPen(QPen(ink, 2));
        p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(tile, 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(m_set ? QColor(Qt::white) : ink);
    // The radius is 7% of the tile's width and the centres lie at 20, 40, 60 and 80% of it: a tile
    // 30 px wide gets dots of radius 2.1 at 6, 12, 18 and 24 px.
    const double r = tile.width() * 0.07;
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(tile.left() + tile.width() * (0.2 + 0.2 * i), tile.center().y()), r, r);
}

KidLockPinTile::KidLockPinTile(AppDatabase &db, SettingsPrompts prompts, QWidget *parent)
    : QWidget(parent), m_db(db), m_prompts(std::move(prompts)), m_switch(new PalvoSwitch(this)),
      m_subtitle(new QLabel(this)), m_mark(new PinMark(this))
{
    setObjectName(QStringLiteral("pinTile"));
    m_switch->setObjectName(QStringLiteral("pinSwitch"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("pinCard"));
    styleSettingsCard(card);
    outer->addWidget(card);
    auto *row = new QHBoxLayout(card);
    m_mark->setObjectName(QStringLiteral("pinIcon"));
    row->addWidget(m_mark, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout;
    row->addLayout(layout, 1);
    m_switch->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(m_switch);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    layout->addWidget(m_subtitle);
    // clicked is not emitted by setChecked, so render and flipped can set the switch without
    // starting the flow again.
    connect(m_switch, &QCheckBox::clicked, this, &KidLockPinTile::flipped);
    // Hidden until a read succeeds, so no state is shown before the stored one is known.
    setVisible(false);
    read();
}

void KidLockPinTile::read()
{
    QPointer<KidLockPinTile> self(this);
    thenWhileAlive(KidLockPin::isEnabled(m_db), this, [self](const DbResult<bool> &r) {
        if (!self)
            return;
        // A failed read keeps the last known state; if there is none yet, the tile stays hidden.
        if (r.ok())
            self->m_enabled = r.value();
        self->render();
    });
}

void KidLockPinTile::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

void KidLockPinTile::render()
{
    setVisible(m_enabled.has_value());
    if (!m_enabled)
        return;
    const AppLocalizations &t = l10n(this);
    m_switch->setText(t.pinUse());
    m_switch->setChecked(*m_enabled);
    m_mark->setSet(*m_enabled);
    m_subtitle->setText(*m_enabled ? t.pinOn() + QLatin1Char('\n') + t.pinForgot() : t.pinOff());
}

QString KidLockPinTile::subtitle() const
{
    return m_subtitle->text();
}

// The click has already toggled the switch, so it is set back first and `on` carries the wish.
// With the PIN off, a tap gives on = true, the switch returns to off, and it turns on only after
// the gate, the keypad, the write and the new read have all succeeded. Turning the PIN off needs
// the gate but no keypad.
void KidLockPinTile::flipped(bool on)
{
    m_switch->setChecked(m_enabled.value_or(false)); // the stored state decides
    QPointer<KidLockPinTile> self(this);
    m_prompts.gate(this, [self, on](bool passed) {
        if (!passed || !self)
            return;
        if (!on) {
            KidLockPin::clear(self->m_db).then(self, [self](const DbStatus &status) {
                if (self)
                    self->wrote(status, l10n(self).pinCleared());
            });
            return;
        }
        self->m_prompts.keypad(self, [self](std::optional<QString> pin) {
            // No PIN, or one in the wrong format, ends the flow without a message; the switch
            // already shows the stored state.
            if (!self || !pin || !KidLockPin::isValidFormat(*pin))
                return;
            KidLockPin::set(self->m_db, *pin).then(self, [self](const DbStatus &status) {
                if (self)
                    self->wrote(status, l10n(self).pinSaved());
            });
        });
    });
}

void KidLockPinTile::wrote(const DbStatus &status, const QString &success)
{
    // A refused write claims nothing; the fresh read shows what is stored.
    if (status.ok())
        m_prompts.pinToast(this, success);
    else
        m_prompts.message(this, reportWriteFailure(this, "Settings", QStringLiteral("kid lock pin"), status.error()),
                          4000); // longer: it needs reading
    read();
}

UpdateCheckButton::UpdateCheckButton(Check check, SettingsPrompts prompts, QWidget *parent)
    : QPushButton(parent), m_check(std::move(check)), m_prompts(std::move(prompts))
{
    setObjectName(QStringLiteral("updateCheckButton"));
    setFlat(true);
    setText(l10n(parent).updateCheckNow());
    // The refresh icon, or a small spinner in its place while a check runs.
    setStyleSheet(QStringLiteral("QPushButton { padding: 6px 10px 6px 34px; text-align: left; }"));
    // Fixed: the icon row's stretch would otherwise let the button take half the header.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *lead = new QHBoxLayout(this);
    // The 18 px icon ends at 28 px, which leaves 6 px before the text that the style sheet starts
    // at 34.
    lead->setContentsMargins(10, 0, 0, 0);
    m_icon = new PalvoIconView(PalvoIcon::refresh, 18, std::nullopt, false, this);
    m_icon->setObjectName(QStringLiteral("updateCheckIcon"));
    // Mouse events over the icon go to the button, so a click there counts as a press.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner = new ProgressSpinner(14, QColor(0x5b, 0x6b, 0xf0), this);
    m_spinner->setObjectName(QStringLiteral("updateCheckSpinner"));
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();
    lead->addWidget(m_icon, 0, Qt::AlignVCenter);
    lead->addWidget(m_spinner, 0, Qt::AlignVCenter);
    lead->addStretch();
    connect(this, &QPushButton::clicked, this, &UpdateCheckButton::press);
}

void UpdateCheckButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        setText(l10n(this).updateCheckNow());
    QPushButton::changeEvent(event);
}

void UpdateCheckButton::press()
{
    if (m_running)
        return;
    // Set before m_check runs, so a check that answers at once still leaves the button idle. A
    // check has to call back in every case; until it does, the button stays disabled.
    m_running = true;
    setEnabled(false);
    m_icon->hide();
    m_spinner->show();
    QPointer<UpdateCheckButton> self(this);
    m_check(this, [self](std::optional<bool> result) {
        if (!self)
            return;
        self->m_running = false;
        self->setEnabled(true);
        self->m_spinner->hide();
        self->m_icon->show();
        const QString text = updateCheckMessage(l10n(self), result, UpdateStatusLine::get());
        if (!text.isEmpty())
            self->m_prompts.message(self, text, kMessageMs);
    });
}

QWidget *makeSettingsHeaderRow(bool packaged, UpdateCheckButton::Check check, SettingsPrompts prompts,
                               QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("settingsHeaderRow"));
    auto *layout = new QHBoxLayout(row);
    layout->addWidget(new PalvoLogo(34, false, false, row));
    auto *version = new QLabel(QStringLiteral("v") + QLatin1String(kPalvoAppVersion), row);
    version->setObjectName(QStringLiteral("versionText"));
    layout->addWidget(version);
    layout->addStretch();
    // A packaged build gets no update button, and check and prompts then go unused.
    if (!packaged)
        layout->addWidget(new UpdateCheckButton(std::move(check), std::move(prompts), row));
    return row;
}

// Runs the gate, then the confirmation, then the sign-out; each starts only after the one before
// it passed. done gets false on a refusal, or when the page has gone by the time an answer comes.
// The session is held by reference throughout, so it must outlive the open prompts.
void signOutWithConfirmation(QWidget *context, AuthSessionNotifier &session, const SettingsPrompts &prompts,
                             std::function<void(bool)> done)
{
    QPointer<QWidget> page(context);
    auto finish = [done](bool out) {
        if (done)
            done(out);
    };
    // prompts is copied into the callback, as the caller's object may be gone when the gate
    // answers.
    prompts.gate(context, [page, &session, prompts, finish](bool passed) {
        if (!passed || !page)
            return finish(false);
        const AppLocalizations &t = l10n(page);
        prompts.confirm(page, t.signOutConfirm(), t.signOutKeeps(), t.signOut(), [page, &session, finish](bool yes) {
            if (!yes || !page)
                return finish(false);
            // The sign-out's session change replaces the page under the guard.
            thenWhileAlive(session.signOut(), page, [finish] { finish(true); });
        });
    });
}
