#pragma once

#include "paint_transform.h"

#include <QVariantAnimation>

// Press feedback: the child gives under the pointer (90 ms, ease-out) and springs
// back on release (260 ms, elastic), scaled by painting only; the child keeps
// receiving its own clicks. Still when disabled or when motion is off.
class TapBounce : public MotionHost
{
    Q_OBJECT
public:
    TapBounce(QWidget *child, double pressedScale = 0.9, bool enabled = true, QWidget *parent = nullptr);

    void setBounceEnabled(bool enabled);
    bool bounceEnabled() const { return m_enabled; }
    double pressedScale() const { return m_pressedScale; }
    double controllerValue() const { return m_value; }
    bool isReversing() const { return m_reversing; }
    // Scale for a controller value in the given direction.
    double scaleFor(double value, bool reversing) const;
    double currentScale() const { return scaleFor(m_value, m_reversing); }
    QVariantAnimation *animation() { return &m_anim; }

private:
    void press();
    void release();
    void run(double target, int fullDurationMs, bool reversing);

    double m_pressedScale;
    bool m_enabled;
    double m_value = 0;
    bool m_reversing = false;
    QVariantAnimation m_anim;
};
