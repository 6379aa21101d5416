#pragma once

#include <QEasingCurve>

// The kit's fixed easing curves.
namespace MotionCurves {
QEasingCurve easeOut();      // cubic Bezier (0, 0, 0.58, 1)
QEasingCurve easeOutCubic(); // OutCubic
QEasingCurve easeOutBack();  // OutBack, overshoot 1.70158
QEasingCurve elasticOut();   // OutElastic, period 0.4
}
