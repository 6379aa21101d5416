#pragma once

#include "shadow.h"

#include <QPointer>
#include <QWidget>

class PressAnimator;
class PointerWatch;

// A rounded slab resting on its tinted shadow; it sinks by depth while a pointer
// is down anywhere on it. Taps are the caller's (the child keeps its own events).
class PalvoPressSlab : public QWidget
{
    Q_OBJECT
public:
    PalvoPressSlab(QWidget *child, double borderRadius, const QColor &color, double depth, QWidget *parent = nullptr);

    void setPressed(bool pressed); // same value again does nothing
    bool isPressed() const;
    double offset() const;             // how far the slab has sunk
    QList<BoxShadow> shadows() const;  // the current, possibly mid-animation, shadows
    PressAnimator *pressAnimator() const { return m_press; }
    QWidget *child() const { return m_child; }
    QRectF slabRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void placeChild();
    QPointer<QWidget> m_child;
    double m_radius;
    QColor m_color;
    double m_depth;
    PressAnimator *m_press;
};
