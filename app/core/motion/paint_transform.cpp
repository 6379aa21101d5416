/*
 * Draws a widget through a scaled, rotated, shifted, faded or clipped picture of itself.
 * MotionHost installs the effect on itself and passes poses to setPose(), which switches the
 * effect on only for a pose that differs from identity; draw() then paints the source pixmap with
 * that pose.
 */
#include "paint_transform.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

void PaintTransformEffect::setPose(const PaintPose &pose)
{
    if (pose == m_pose)
        return;
    m_pose = pose;
    setEnabled(!m_pose.isIdentity());
    updateBoundingRect();
    update();
}

QRectF PaintTransformEffect::boundingRectFor(const QRectF &rect) const
{
    // Room for growth, rotation and travel.
    const double grow = std::max(0.0, m_pose.scale - 1) * std::max(rect.width(), rect.height())
                        + (m_pose.rotationDeg != 0 ? 0.2 * std::max(rect.width(), rect.height()) : 0);
    // Scaling a 100 x 40 box by 1.2 gives grow = 20 on each side, enough even for a pivot on an
    // edge.
    return rect.adjusted(-grow, -grow, grow, grow).united(rect.translated(m_pose.offset));
}

void PaintTransformEffect::draw(QPainter *painter)
{
    if (m_pose.isIdentity()) {
        drawSource(painter);
        return;
    }
    if (m_pose.opacity <= 0 || m_pose.scale <= 0)
        return;
    QPoint origin;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
    const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
    const QPointF pivot(box.left() + box.width() * m_pose.pivot.x(), box.top() + box.height() * m_pose.pivot.y());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * m_pose.opacity);
    // The painter applies the last call first: scale and rotation act about the pivot, then the
    // offset moves the result by unscaled pixels.
    painter->translate(m_pose.offset);
    painter->translate(pivot);
    painter->rotate(m_pose.rotationDeg);
    painter->scale(m_pose.scale, m_pose.scale);
    painter->translate(-pivot);
    if (m_pose.revealFromRight < 1) {
        // Set under the transform, so the clip moves with the view: a box 200 wide at 0.25 shows
        // its right 50.
        const double w = box.width() * std::max(0.0, m_pose.revealFromRight);
        painter->setClipRect(QRectF(box.right() - w, box.top(), w, box.height()), Qt::IntersectClip);
    }
    painter->drawPixmap(origin, pixmap);
    painter->restore();
}

MotionHost::MotionHost(QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child), m_effect(new PaintTransformEffect(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    setGraphicsEffect(m_effect);
}
