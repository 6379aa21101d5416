/*
 * Sizes and builds the buttons of header and player bars. The width helpers interpolate between
 * two widths, and the Back button takes its minimum width from them. BareBarIcon feeds mouse
 * presses to its animator, whose value changes come back as a paint pose, while the release
 * decides whether the tap counts.
 */
#include "bar_buttons.h"

#include "core/labels/label.h"
#include "core/motion/press_animator.h"
#include "core/widgets/labeled_icon_button.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

double navButtonWidth(double windowWidth, double narrow, double wide)
{
    // A window of 850 px gives t = 0.5, so widths 60 and 100 yield 80; the clamp holds the ends.
    const double t = std::clamp((windowWidth - 600) / 500, 0.0, 1.0);
    return narrow + (wide - narrow) * t;
}

double navButtonWidth(const QWidget *context, double narrow, double wide)
{
    return navButtonWidth(context->window()->width(), narrow, wide);
}

LabeledIconButton *backToLibraryButton(std::function<void(const QString &path)> go, QWidget *window, int narrowWidth,
                                       int wideWidth, QWidget *parent)
{
    LabeledIconButton::Options back;
    back.glyph = KitGlyph::backArrow;
    back.minWidth = navButtonWidth(window, narrowWidth, wideWidth);
    auto *button = new LabeledIconButton(Labels::lblBack, [go = std::move(go)] {
        if (go)
            go(QStringLiteral("/library"));
    }, back, parent);
    button->setObjectName(QStringLiteral("back"));
    return button;
}

BarIconButton::BarIconButton(QWidget *child, bool labelSpace, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *slot = new QWidget(this);
    // 38 px for the visible well; a well's widget adds its shadow margin.
    slot->setFixedHeight(std::max(38, child ? child->sizeHint().height() : 0));
    auto *slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(child, 0, Qt::AlignCenter);
    layout->addWidget(slot);
    if (labelSpace)
        layout->addSpacing(17);
}

BareBarIcon::BareBarIcon(QWidget *child, const QString &tooltip, std::function<void()> onTap, QWidget *parent)
    : MotionHost(child, parent), m_onTap(std::move(onTap)), m_press(new PressAnimator(90, this))
{
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    // The child lets mouse events through, so the press and release handlers here receive them.
    if (child)
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Scales through the paint pose alone, so the widget's geometry, and the rect() tested on
    // release, stay the same.
    connect(m_press, &PressAnimator::valueChanged, this, [this] {
        PaintPose p;
        p.scale = currentScale();
        setPose(p);
    });
}

double BareBarIcon::currentScale() const { return 1 - 0.12 * m_press->value(); }

void BareBarIcon::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        m_press->setPressed(true);
}

void BareBarIcon::mouseReleaseEvent(QMouseEvent *e)
{
    // No press is being tracked, for instance because a hide dropped it.
    if (!m_press->isPressed())
        return;
    m_press->setPressed(false);
    // Letting go outside the icon cancels the tap. The callback runs last, after the press state
    // is reset.
    if (rect().contains(e->position().toPoint()) && m_onTap)
        m_onTap();
}

// Hiding in mid-press abandons the tap, and the icon does not come back shrunken.
void BareBarIcon::hideEvent(QHideEvent *) { m_press->setPressed(false); }
