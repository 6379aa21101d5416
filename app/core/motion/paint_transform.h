#pragma once

#include <QGraphicsEffect>
#include <QPointF>
#include <QWidget>

// How a wrapped view is drawn this frame. Identity draws the child as it is.
struct PaintPose
{
    double scale = 1;          // about the pivot
    double rotationDeg = 0;    // clockwise, about the pivot
    QPointF pivot{0.5, 0.5};   // fraction of the view's box
    QPointF offset;            // logical pixels, applied after scale and rotation
    double opacity = 1;
    double revealFromRight = 1; // fraction of the width shown, anchored at the right edge

    bool isIdentity() const
    {
        return scale == 1 && rotationDeg == 0 && offset.isNull() && opacity == 1 && revealFromRight >= 1;
    }
    bool operator==(const PaintPose &) const = default;
};

// Draws its widget (children included) through a painter transform, so motion
// never changes layout geometry and events still reach the real children.
class PaintTransformEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    // Idle (identity pose) the effect is off: nested effects that all draw into
    // source pixmaps clash in Qt's painter, so only a moving view uses one.
    explicit PaintTransformEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) { setEnabled(false); }
    void setPose(const PaintPose &pose);
    const PaintPose &pose() const { return m_pose; }
    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    PaintPose m_pose;
};

// A view that holds one child filling it and draws it through a PaintPose.
class MotionHost : public QWidget
{
    Q_OBJECT
public:
    explicit MotionHost(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }
    PaintPose pose() const { return m_effect->pose(); }

protected:
    void setPose(const PaintPose &pose) { m_effect->setPose(pose); }

private:
    QWidget *m_child;
    PaintTransformEffect *m_effect;
};
