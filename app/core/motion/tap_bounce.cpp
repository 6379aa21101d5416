/*
 * Shrinks its child while the pointer is down. A PointerWatch on the host calls press() and
 * release(), which send run() towards 1 or 0; the clock's value is kept in m_value and turned by
 * scaleFor() into a pose.
 */
#include "tap_bounce.h"

#include "curves.h"
#include "motion_enabled.h"
#include "pointer_watch.h"

#include <algorithm>
#include <cmath>

TapBounce::TapBounce(QWidget *child, double pressedScale, bool enabled, QWidget *parent)
    : MotionHost(child, parent), m_pressedScale(pressedScale), m_enabled(enabled), m_anim(this)
{
    auto *watch = new PointerWatch(this);
    connect(watch, &PointerWatch::down, this, &TapBounce::press);
    connect(watch, &PointerWatch::up, this, &TapBounce::release);
    connect(watch, &PointerWatch::canceled, this, &TapBounce::release);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_value = v.toDouble();
        PaintPose p;
        p.scale = currentScale();
        setPose(p);
    });
}

void TapBounce::setBounceEnabled(bool enabled)
{
    m_enabled = enabled;
    // Once disabled, release() returns early, so the rest pose has to be set here.
    if (!enabled) {
        m_anim.stop();
        m_value = 0;
        setPose({});
    }
}

double TapBounce::scaleFor(double value, bool reversing) const
{
    if (value <= 0 || value >= 1) // curves are exact at the ends
        return 1 - (1 - m_pressedScale) * std::clamp(value, 0.0, 1.0);
    const double curved = reversing ? MotionCurves::elasticOut().valueForProgress(value)
                                    : MotionCurves::easeOut().valueForProgress(value);
    // The clamp cuts elastic overshoot. With m_pressedScale 0.9, a curved value of 0.8 gives 0.92.
    return 1 - (1 - m_pressedScale) * std::clamp(curved, 0.0, 1.0);
}

void TapBounce::press()
{
    if (!m_enabled || !motionEnabled(this))
        return;
    run(1, 90, false);
}

void TapBounce::release()
{
    // A running clock still at 0 is a press that has just begun and must be turned back.
    if (!m_enabled || !motionEnabled(this) || (m_value <= 0 && m_anim.state() != QAbstractAnimation::Running))
        return;
    run(0, 260, true);
}

void TapBounce::run(double target, int fullDurationMs, bool reversing)
{
    m_anim.stop();
    m_reversing = reversing;
    // Time follows the distance left: released at 0.5, the way back takes 130 ms of the full 260.
    const double distance = std::abs(target - m_value);
    m_anim.setStartValue(m_value);
    m_anim.setEndValue(target);
    m_anim.setDuration(std::max(1, int(std::lround(fullDurationMs * distance))));
    m_anim.start();
}
