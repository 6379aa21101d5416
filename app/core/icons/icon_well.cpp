/*
 * Builds a round pressable body and two wells on top of it, one painting an icon and one holding a
 * child widget. The mouse handlers set the pressed state of a PressAnimator; each value it reports
 * calls poseChanged() and a repaint, and pose() turns that value into the offsets used by
 * circleRect() and shadows(). Colours are worked out at paint time from tone, darkness and the
 * disabled flag. A tap is reported on release, first by signal and then by callback.
 */
#include "icon_well.h"

#include "core/motion/press_animator.h"
#include "core/theme/child_friendly_theme.h"
#include "icon_theme.h"
#include "icon_views.h"

#include <QMouseEvent>
#include <QPainter>

QColor wellToneFill(WellTone tone, bool dark)
{
    switch (tone) {
    case WellTone::normal:
        return QColor::fromRgba(dark ? 0xFF4A3B2C : 0xFFFFEFD7);
    case WellTone::caution:
        return QColor::fromRgba(dark ? 0xFF5C3A32 : 0xFFFFE3E8);
    case WellTone::done:
        return QColor::fromRgba(dark ? 0xFF3D4E28 : 0xFFEDF8DC);
    case WellTone::quiet:
        return QColor::fromRgba(dark ? 0xFF3A2E22 : 0xFFFFFAEC);
    case WellTone::active:
        return PalvoColors::brandOrange;
    }
    return {};
}

QColor IconWell::dimFill(WellTone tone, bool dark)
{
    const QColor top = wellToneFill(tone, dark);
    const QColor under = dark ? PalvoColors::pageDark : PalvoColors::page;
    constexpr double a = 0.45;
    // Mixes 45 % tone with 55 % page colour: a channel of 200 over 100 gives 90 + 55 = 145. The
    // result is opaque, so the shadows painted beneath the circle do not show through as they
    // would with a translucent fill.
    auto mix = [](int t, int u) { return qRound(t * a + u * (1 - a)); };
    return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()));
}

WellShell::WellShell(double size, QWidget *parent) : QWidget(parent), m_size(size), m_press(new PressAnimator(90, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    connect(m_press, &PressAnimator::valueChanged, this, [this] {
        poseChanged();
        update();
    });
}

WellShell::~WellShell() = default;

void WellShell::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    updateCursor();
}

void WellShell::setTone(WellTone tone)
{
    m_tone = tone;
    update();
}

void WellShell::setDark(std::optional<bool> dark)
{
    m_dark = dark;
    update();
}

void WellShell::setDisabledWell(bool disabled)
{
    m_disabled = disabled;
    // Ends a press in progress, so the circle rises again and the later release is not taken for a
    // tap.
    if (disabled)
        m_press->setPressed(false);
    updateCursor();
    update();
}

void WellShell::updateCursor()
{
    if (isTappable())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

bool WellShell::effectiveDark() const { return m_dark.value_or(PalvoIconTheme::of(this)); }

QColor WellShell::fill() const
{
    return m_disabled ? IconWell::dimFill(m_tone, effectiveDark()) : wellToneFill(m_tone, effectiveDark());
}

WellShell::Pose WellShell::pose() const
{
    // At rest (0) the offsets are 0, 3 and 5, fully pressed (1) they are 2, 1 and 2. The shadow
    // offsets count from the moving circle, so the hard shadow stays put at 2p + 3 - 2p = 3 while
    // the circle sinks towards it.
    const double p = m_press->value();
    return {2 * p, 3 - 2 * p, 5 - 3 * p};
}

QList<BoxShadow> WellShell::shadows() const
{
    const Pose ps = pose();
    // Derived from fill(), so the hard shadow follows tone, darkness and the disabled look.
    return {BoxShadow{scaleLightness(fill(), 0.82), QPointF(0, ps.hardShadowOffset), 0},
            BoxShadow{QColor::fromRgba(0x144A3A2A), QPointF(0, ps.softShadowOffset), 6}};
}

QRectF WellShell::circleRect() const { return QRectF(kMargin, kMargin + pose().circleOffset, m_size, m_size); }

// Rounds up before adding the margins: 37.5 and 38 both give 38 + 12 = 50.
QSize WellShell::sizeHint() const { return QSize(qCeil(m_size) + 2 * kMargin, qCeil(m_size) + 2 * kMargin); }

void WellShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintAt(p, QPointF(0, 0));
}

void WellShell::paintAt(QPainter &p, QPointF origin)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect().translated(origin);
    paintBoxShadows(p, circle, m_size / 2, shadows());
    p.setPen(Qt::NoPen);
    p.setBrush(fill());
    p.drawEllipse(circle);
    paintContent(p, circle);
}

void WellShell::mousePressEvent(QMouseEvent *e)
{
    // An ignored press goes on to the parent widget, so a well without a tap action does not
    // swallow it.
    if (!isTappable() || e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    m_press->setPressed(true);
}

void WellShell::mouseReleaseEvent(QMouseEvent *e)
{
    // No press began here, or disabling or hiding the well has already ended it.
    if (!m_press->isPressed()) {
        e->ignore();
        return;
    }
    m_press->setPressed(false);
    // rect() includes the margin, so a release slightly outside the circle still counts, while
    // dragging off the widget before letting go cancels the tap.
    if (isTappable() && rect().contains(e->position().toPoint())) {
        Q_EMIT tapped();
        if (m_onTap)
            m_onTap();
    }
}

// The release may not arrive once the well is hidden; without this it could reappear pressed.
void WellShell::hideEvent(QHideEvent *) { m_press->setPressed(false); }

IconWell::IconWell(PalvoIcon icon, double size, WellTone tone, std::optional<bool> dark, QWidget *parent)
    : WellShell(size, parent), m_icon(icon)
{
    setTone(tone);
    setDark(dark);
}

void IconWell::setIcon(PalvoIcon icon)
{
    m_icon = icon;
    update();
}

// The active fill is the same orange in both modes, so its icon variant does not depend on the
// subtree.
bool IconWell::iconDark() const { return effectiveDark() || tone() == WellTone::active; }

void IconWell::paintContent(QPainter &p, const QRectF &circle)
{
    const double s = diameter() * 0.58;
    const QRectF box(circle.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
    paintPalvoIcon(p, box, m_icon, iconDark(), isDisabledWell());
}

IconWellBox::IconWellBox(QWidget *child, WellTone tone, std::optional<bool> dark, QWidget *parent)
    : WellShell(38, parent), m_child(child)
{
    setTone(tone);
    setDark(dark);
    if (child) {
        child->setParent(this);
        // Lets presses on the child reach the handlers of the well beneath it.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        placeChild();
    }
}

void IconWellBox::resizeEvent(QResizeEvent *) { placeChild(); }
void IconWellBox::poseChanged() { placeChild(); }

void IconWellBox::placeChild()
{
    if (!m_child)
        return;
    // Clamps each side to 1..38: a hint of 60 x 20 becomes 38 x 20, and the invalid -1 x -1 of a
    // plain widget becomes 1 x 1.
    const QSize s = m_child->sizeHint().boundedTo(QSize(38, 38)).expandedTo(QSize(1, 1));
    const QPointF c = circleRect().center();
    m_child->setGeometry(QRect(qRound(c.x() - s.width() / 2.0), qRound(c.y() - s.height() / 2.0), s.width(), s.height()));
}
