/*
 * Builds two app-bar toggles, a notice dialog and a painted switch. Each toggle wraps either an
 * icon well or a bare icon, and its look comes from refresh(), which runs at construction, on
 * every show and on the changed signal of the state object it was given. A tap acts on that state
 * object and leaves the button's own look alone, so several buttons can share one lock or kiosk
 * state. Answers to a tap may come after the button is gone, so the callbacks hold guarded
 * pointers. The switch works out its track, knob and title areas from its current size and paints
 * all three itself.
 */
#include "toggles.h"

#include "bar_buttons.h"
#include "core/icons/icon_views.h"
#include "core/icons/icon_well.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/theme/child_friendly_theme.h"
#include "dialog_card.h"
#include "kit_services.h"
#include "message_bar.h"
#include "core/i18n/l10n.h"
#include "modal_barrier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr char kEditLockLogTag[] = "EditLock";
constexpr char kTogglesKioskLogTag[] = "Kiosk";
constexpr char kSettingsLogTag[] = "Settings";

QVBoxLayout *bareLayout(QWidget *w)
{
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

// Exactly one of m_well and m_bare is set here, and the other stays null for the widget's life.
// The later methods choose their branch by testing m_well and use m_bare without a check, so a
// third look would have to change them too.
EditLockToggleButton::EditLockToggleButton(EditLock *lock, PinPrompt *pin, std::optional<bool> dark, bool labelSpace,
                                           bool bare, QWidget *parent)
    : QWidget(parent), m_dark(dark), m_lock(lock), m_pin(pin)
{
    QWidget *inner;
    if (bare) {
        m_bareView = new PalvoIconView(PalvoIcon::lock, 26, dark);
        m_bare = new BareBarIcon(m_bareView, QString(), [this] { tap(); });
        inner = m_bare;
    } else {
        m_well = new IconWell(PalvoIcon::lock, 38, WellTone::quiet, dark);
        m_well->setOnTap([this] { tap(); });
        inner = m_well;
    }
    bareLayout(this)->addWidget(new BarIconButton(inner, labelSpace, this));
    if (m_lock)
        connect(m_lock, &EditLock::changed, this, &EditLockToggleButton::refresh);
    refresh();
}

void EditLockToggleButton::showEvent(QShowEvent *) { refresh(); }

QString EditLockToggleButton::currentTooltip() const { return m_well ? m_well->toolTip() : m_bare->toolTip(); }

void EditLockToggleButton::refresh()
{
    // m_lock is a guarded pointer, so a lock destroyed after construction reads as locked here,
    // just like one that was never given.
    m_locked = m_lock ? m_lock->isLocked() : true;
    const AppLocalizations &t = l10n(this);
    const QString tip = m_locked ? t.mx6() : t.mx5();
    const PalvoIcon icon = m_locked ? PalvoIcon::lock : PalvoIcon::unlock;
    if (m_well) {
        m_well->setIcon(icon);
        m_well->setTone(m_locked ? WellTone::quiet : WellTone::caution);
        m_well->setToolTip(tip);
    } else {
        m_bareView->setIcon(icon);
        m_bare->setToolTip(tip);
    }
}

void EditLockToggleButton::tap()
{
    if (!m_lock) {
        palvoLog(kEditLockLogTag, QStringLiteral("toggle without an edit lock"));
        return;
    }
    // The status may arrive after this button has been destroyed. The guarded copy makes the
    // callback do nothing then, and the toggle itself does not depend on the button.
    QPointer<EditLockToggleButton> self(this);
    const auto said = [self](const DbStatus &status) {
        if (self)
            writeStored(self.data(), kEditLockLogTag, QStringLiteral("edit lock"), status);
    };
    if (!m_lock->isLocked()) {
        m_lock->toggle(said);
        return;
    }
    if (!m_pin) {
        palvoLog(kEditLockLogTag, QStringLiteral("unlock without a PIN prompt"));
        return;
    }
    QPointer<EditLock> lock(m_lock);
    // The same toggle() call locks and unlocks: it flips the state and takes no target value.
    // Without the second isLocked() test, a lock opened while the prompt was up would be closed
    // again by a correct PIN.
    m_pin->askPinToUnlock(this, [lock, said](bool unlocked) {
        // The lock may have been flipped elsewhere while the prompt was open.
        if (unlocked && lock && lock->isLocked())
            lock->toggle(said);
    });
}

KioskModeToggleButton::KioskModeToggleButton(KioskMode *kiosk, std::optional<QColor> color, std::optional<bool> dark,
                                             bool labelSpace, bool bare, QWidget *parent)
    : QWidget(parent), m_color(color), m_kiosk(kiosk)
{
    QWidget *inner;
    if (bare) {
        m_icon = new PalvoLineIconView(PalvoLineIcon::fullscreen, 26);
        m_bare = new BareBarIcon(m_icon, QString(), [this] { tap(); });
        inner = m_bare;
    } else {
        m_icon = new PalvoLineIconView(PalvoLineIcon::fullscreen, 22.04);
        m_well = new IconWellBox(m_icon, WellTone::quiet, dark);
        m_well->setOnTap([this] { tap(); });
        inner = m_well;
    }
    bareLayout(this)->addWidget(new BarIconButton(inner, labelSpace, this));
    if (m_kiosk)
        connect(m_kiosk, &KioskMode::changed, this, &KioskModeToggleButton::refresh);
    refresh();
}

void KioskModeToggleButton::showEvent(QShowEvent *) { refresh(); }

QString KioskModeToggleButton::currentTooltip() const { return m_well ? m_well->toolTip() : m_bare->toolTip(); }

QColor KioskModeToggleButton::iconColor() const
{
    // A colour given to the constructor wins in both states, and on and off then differ by the
    // icon's shape and the well's tone. Without one, the icon is green while on and grey while
    // off.
    return m_color.value_or(m_on ? QColor::fromRgba(0xFF4CAF50) : QColor::fromRgba(0xFF757575));
}

void KioskModeToggleButton::refresh()
{
    // A missing or destroyed kiosk state counts as off.
    m_on = m_kiosk && m_kiosk->isOn();
    const AppLocalizations &t = l10n(this);
    const QString tip = m_on ? t.gx12() : t.gx13();
    m_icon->setIcon(m_on ? PalvoLineIcon::fullscreenExit : PalvoLineIcon::fullscreen);
    m_icon->setColor(iconColor());
    if (m_well) {
        m_well->setTone(m_on ? WellTone::done : WellTone::quiet);
        m_well->setToolTip(tip);
    } else {
        m_bare->setToolTip(tip);
    }
}

void KioskModeToggleButton::tap()
{
    if (!m_kiosk) {
        palvoLog(kTogglesKioskLogTag, QStringLiteral("toggle without a kiosk state"));
        return;
    }
    // Worked out once, so the stored value, the state and the window all get the same one. The
    // state is set only after the store has answered, so a second tap before that still reads the
    // old state and asks for the same value again.
    const bool next = !m_kiosk->isOn();
    QPointer<KioskModeToggleButton> self(this);
    QPointer<KioskMode> kiosk(m_kiosk);
    // Stored first: the screen shows what the next start shows.
    m_kiosk->store(next, [self, kiosk, next](const DbStatus &status) {
        if (!status.ok()) {
            if (self)
                writeStored(self.data(), kSettingsLogTag, QStringLiteral("kiosk mode"), status);
            return;
        }
        // These two steps do not need the button, which may be gone by now. The kiosk state is
        // checked separately because it can end on its own.
        if (kiosk)
            kiosk->setState(next);
        if (Platform::isInstalled() && Platform::services().window)
            Platform::window().setFullScreen(next);
    });
}

namespace {
constexpr qreal kAlertRadius = 28;
}

ModalBarrier *showEditLockedNotice(QWidget *context, const QString &action, std::function<void()> closed)
{
    const AppLocalizations &t = l10n(context);
    auto *card = new DialogCard(nullptr, kAlertRadius);
    card->setObjectName(QStringLiteral("editLockedNotice"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto *text = new QLabel(card);
    text->setObjectName(QStringLiteral("noticeText"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    // The text is rich so that the line height applies. Escaping the finished sentence makes a
    // character such as < or & in the action show as itself and not be read as markup.
    text->setText(QStringLiteral("<div style=\"font-size:15px; line-height:150%\">%1</div>")
                      .arg(t.fx26(action).toHtmlEscaped()));
    layout->addWidget(text);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *close = new QPushButton(t.plan61(), card);
    close->setObjectName(QStringLiteral("close"));
    close->setFlat(true);
    actions->addWidget(close);
    layout->addLayout(actions);
    QWidget *window = context ? context->window() : nullptr;
    // Centres the card with at least 24 pixels free on each side. An area 1000 wide gives a card
    // of 400 at x = 300, and one 360 wide gives 312 at x = 24. The height is what the text needs
    // at that width, or the size hint when the card reports none, and is capped the same way.
    auto *barrier = new ModalBarrier(window, card, [card](QSize area) {
        const int w = std::min(400, area.width() - 48);
        const int h = std::min(card->heightForWidth(w) > 0 ? card->heightForWidth(w) : card->sizeHint().height(),
                               area.height() - 48);
        return QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
    }, true);
    QObject::connect(close, &QPushButton::clicked, barrier, [barrier] { barrier->finish(); });
    if (closed)
        QObject::connect(barrier, &ModalBarrier::finished, barrier, [closed] { closed(); });
    close->setFocus();
    return barrier;
}

const QColor PalvoSwitch::onTrack = PalvoColors::brandOrange;
const QColor PalvoSwitch::offTrack = QColor::fromRgb(0xC9C1B6);

PalvoSwitch::PalvoSwitch(QWidget *parent) : QCheckBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PalvoSwitch::setOnColour(const QColor &colour)
{
    m_onColour = colour;
    update();
}

QRect PalvoSwitch::trackRect() const
{
    // The track sits at the right edge with 2 pixels to spare and is centred vertically. A switch
    // 300 by 28 has its track at x = 300 - 44 - 2 = 254, y = 2.
    return QRect(width() - kTrackWidth - 2, (height() - kTrackHeight) / 2, kTrackWidth, kTrackHeight);
}

QRectF PalvoSwitch::knobRect() const
{
    const QRectF track = trackRect();
    // 24 - 6 = 18, which leaves 3 pixels of track above and below the knob.
    const double d = kTrackHeight - 6;
    const double x = isChecked() ? track.right() + 1 - 3 - d : track.left() + 3;
    return QRectF(x, track.top() + 3, d, d);
}

QRect PalvoSwitch::textRect() const
{
    // The title ends one gap before the track: at width 300 it gets 300 - 44 - 2 - 12 = 242
    // pixels. A widget narrower than track and gap gives an empty area, not a negative one.
    return QRect(0, 0, std::max(0, width() - kTrackWidth - 2 - kGap), height());
}

QSize PalvoSwitch::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    // Asks for the title unwrapped. The height never goes below 28, the track plus 2 pixels above
    // and below.
    return {text.width() + kGap + kTrackWidth + 2, std::max(text.height(), kTrackHeight + 4)};
}

// Keeps 60 pixels for the title, which makes 44 + 2 + 12 + 60 = 118 by 28.
QSize PalvoSwitch::minimumSizeHint() const
{
    // A long title wraps rather than widening the card.
    return {kTrackWidth + 2 + kGap + 60, kTrackHeight + 4};
}

int PalvoSwitch::heightForWidth(int width) const
{
    // Must take off the same amounts as textRect(), or the height would be measured for other line
    // breaks than the painted ones. The bounding box is made very tall so that it does not limit
    // the wrapped lines.
    const int textWidth = std::max(1, width - kTrackWidth - 2 - kGap);
    const QRect text = fontMetrics().boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, this->text());
    return std::max(text.height(), kTrackHeight + 4);
}

void PalvoSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());

    const QRectF track = trackRect();
    QColor fill = isChecked() ? m_onColour : offTrack;
    if (!isEnabled())
        fill.setAlphaF(0.4);
    if (hasFocus()) { // the keyboard's place
        QColor ring = m_onColour;
        ring.setAlphaF(0.45);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        // Drawn 2 pixels outside the track, with the corner radius grown by the same 2 so that the
        // ring stays parallel to it.
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), track.height() / 2 + 2, track.height() / 2 + 2);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    p.setBrush(QColor(0x30, 0x20, 0x10, 40)); // the knob's shadow
    // Painted one pixel lower and before the knob, so that just its lower edge shows.
    p.drawEllipse(knobRect().translated(0, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(knobRect());
}
