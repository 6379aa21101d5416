/*
 * Sets a child widget on a coloured rounded slab that sinks while the pointer is down.
 * PointerWatch signals switch the pressed state, PressAnimator turns it into a changing value, and
 * each change moves the child and repaints. Slab and child both take their place from slabRect(),
 * so they sink together.
 */
#include "press_slab.h"

#include "core/motion/pointer_watch.h"
#include "core/motion/press_animator.h"

#include <QPainter>

PalvoPressSlab::PalvoPressSlab(QWidget *child, double borderRadius, const QColor &color, double depth, QWidget *parent)
    : QWidget(parent), m_child(child), m_radius(borderRadius), m_color(color), m_depth(depth),
      m_press(new PressAnimator(90, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    if (child)
        child->setParent(this);
    auto *watch = new PointerWatch(this);
    connect(watch, &PointerWatch::down, this, [this] { setPressed(true); });
    connect(watch, &PointerWatch::up, this, [this] { setPressed(false); });
    // A cancelled pointer releases the slab as well, or it would stay down.
    connect(watch, &PointerWatch::canceled, this, [this] { setPressed(false); });
    connect(m_press, &PressAnimator::valueChanged, this, [this] {
        placeChild();
        update();
    });
}

void PalvoPressSlab::setPressed(bool pressed) { m_press->setPressed(pressed); }
bool PalvoPressSlab::isPressed() const { return m_press->isPressed(); }
double PalvoPressSlab::offset() const { return m_depth * m_press->value(); }

QList<BoxShadow> PalvoPressSlab::shadows() const
{
    return lerpShadows(PalvoShadow::tinted(m_color, m_depth + 2), PalvoShadow::tintedPressed(m_color), m_press->value());
}

// Room below the slab for its deepest resting shadow.
static int bottomRoom(double depth) { return qCeil(depth + 2 + 4); }

QSize PalvoPressSlab::sizeHint() const
{
    const QSize c = m_child ? m_child->sizeHint() : QSize(0, 0);
    // The extra height is kept free for sinking and shadow: a depth of 4 adds 4 + 2 + 4 = 10.
    return c + QSize(0, bottomRoom(m_depth));
}

QSize PalvoPressSlab::minimumSizeHint() const
{
    const QSize c = m_child ? m_child->minimumSizeHint() : QSize(0, 0);
    return c + QSize(0, bottomRoom(m_depth));
}

QRectF PalvoPressSlab::slabRect() const
{
    // With depth 4, a widget 60 high has a slab 50 high whose top moves from 0 to 4.
    return QRectF(0, offset(), width(), height() - bottomRoom(m_depth));
}

void PalvoPressSlab::resizeEvent(QResizeEvent *) { placeChild(); }

void PalvoPressSlab::placeChild()
{
    // toAlignedRect() rounds outwards, so at an offset of 1.5 a slab 50 high gives the child 1 to
    // 52, covering the slab's partial pixels.
    if (m_child)
        m_child->setGeometry(slabRect().toAlignedRect());
}

void PalvoPressSlab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF rest(0, 0, width(), height() - bottomRoom(m_depth));
    // The shadow stays with the resting place; the slab sinks into it.
    QList<BoxShadow> s = shadows();
    // The shadows are painted from the resting rectangle, so the sink is added: an offset of 3 at
    // a sink of 2 lands 5 below rest.
    for (BoxShadow &b : s)
        b.offset.ry() += offset();
    paintBoxShadows(p, rest, m_radius, s);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawRoundedRect(slabRect(), m_radius, m_radius);
}
