/*
 * Runs an action again and again while the left mouse button is held. A press arms one single-shot
 * timer for the initial wait, and its end starts a chain in which a shot runs the action, counts
 * it and arms the next, sooner than before. Release, hiding, disabling and destruction all go
 * through stop(), which drops both timers and resets the count.
 */
#include "repeat_icon_button.h"

#include "core/theme/child_friendly_theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

QIcon glyphIcon(KitGlyph glyph)
{
    QIcon icon;
    for (auto [mode, colour] : {std::pair{QIcon::Normal, PalvoColors::ink}, std::pair{QIcon::Disabled, QColor(0x4A, 0x3A, 0x2A, 102)}}) {
        // Painted at 64 x 64 real pixels and marked as ratio 2 after painting, so it shows as a
        // sharp 32 x 32 icon.
        QPixmap pm(RepeatIconButton::kIconSize * 2, RepeatIconButton::kIconSize * 2);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paintKitGlyph(p, QRectF(0, 0, pm.width(), pm.height()), glyph, colour);
        p.end();
        pm.setDevicePixelRatio(2);
        icon.addPixmap(pm, mode);
    }
    return icon;
}

} // namespace

RepeatIconButton::RepeatIconButton(KitGlyph icon, const QString &tooltip, std::function<void()> onPressed,
                                   QWidget *parent, Clock *clock)
    : QToolButton(parent), m_onPressed(std::move(onPressed)),
      m_ownClock(clock ? nullptr : std::make_unique<QtClock>()), m_clock(clock ? clock : m_ownClock.get())
{
    setIcon(glyphIcon(icon));
    setIconSize(QSize(kIconSize, kIconSize));
    setToolTip(tooltip);
    setAutoRaise(true);
    setEnabled(bool(m_onPressed));
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
}

RepeatIconButton::~RepeatIconButton() { stop(); }

// Count 0 gives 120 ms and count 10 gives 80; from count 20 on the floor of 40 holds.
int RepeatIconButton::repeatDelay(int count) { return std::clamp(kIntervalMs - 4 * count, 40, kIntervalMs); }

void RepeatIconButton::mousePressEvent(QMouseEvent *e)
{
    QToolButton::mousePressEvent(e);
    if (!m_onPressed || e->button() != Qt::LeftButton)
        return;
    stop();
    m_holdTimer = m_clock->singleShot(usFromMs(kInitialDelayMs), [this] {
        m_holdTimer.reset();
        scheduleRepeat();
    });
}

void RepeatIconButton::scheduleRepeat()
{
    m_repeatTimer = m_clock->singleShot(usFromMs(repeatDelay(m_count)), [this] {
        m_repeatTimer.reset();
        // Returning before scheduleRepeat() ends the chain.
        if (!isVisible())
            return;
        if (m_onPressed)
            m_onPressed();
        ++m_count;
        scheduleRepeat();
    });
}

void RepeatIconButton::mouseReleaseEvent(QMouseEvent *e)
{
    // Stopped before the base class handles the release, because that may emit clicked and run the
    // action.
    stop();
    QToolButton::mouseReleaseEvent(e);
}

void RepeatIconButton::hideEvent(QHideEvent *e)
{
    stop();
    QToolButton::hideEvent(e);
}

void RepeatIconButton::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::EnabledChange && !isEnabled())
        stop();
    QToolButton::changeEvent(e);
}

void RepeatIconButton::stop()
{
    m_holdTimer.reset();
    m_repeatTimer.reset();
    m_count = 0;
}
