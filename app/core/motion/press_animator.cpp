/*
 * Eases m_value between 0 and 1 and passes each step on through valueChanged.
 */
#include "press_animator.h"

#include "curves.h"

PressAnimator::PressAnimator(int durationMs, QObject *parent) : QObject(parent), m_anim(this), m_duration(durationMs)
{
    m_anim.setEasingCurve(MotionCurves::easeOut());
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_value = v.toDouble();
        Q_EMIT valueChanged(m_value);
    });
}

void PressAnimator::setPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    m_anim.stop();
    const double target = pressed ? 1.0 : 0.0;
    if (m_immediate) {
        m_value = target;
        Q_EMIT valueChanged(m_value);
        return;
    }
    // A release at 0.4 runs from 0.4 to 0 and still takes the full m_duration.
    m_anim.setStartValue(m_value);
    m_anim.setEndValue(target);
    m_anim.setDuration(m_duration);
    m_anim.start();
}
