/*
 * Builds a new easing curve on each call, so a caller may alter its own.
 */
#include "curves.h"

#include <QPointF>

namespace MotionCurves {

QEasingCurve easeOut()
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    // The spline starts at (0, 0) implicitly and has to end at (1, 1).
    c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return c;
}

QEasingCurve easeOutCubic() { return QEasingCurve(QEasingCurve::OutCubic); }

QEasingCurve easeOutBack()
{
    QEasingCurve c(QEasingCurve::OutBack);
    c.setOvershoot(1.70158);
    return c;
}

QEasingCurve elasticOut()
{
    QEasingCurve c(QEasingCurve::OutElastic);
    c.setAmplitude(1.0);
    c.setPeriod(0.4);
    return c;
}

} // namespace MotionCurves
