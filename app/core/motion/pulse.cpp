/*
 * Drives a repeating scale pose from one looping clock. Showing the view, setActive() and a change
 * of the setting all lead to sync(), which starts or stops the clock; refresh() turns its value
 * into a pose.
 */
#include "pulse.h"

#include "core/widgets/kit_services.h"
#include "motion_enabled.h"

AnimatedPulse::AnimatedPulse(QWidget *child, std::chrono::milliseconds duration, double maxScale, bool active,
                             QWidget *parent)
    : MotionHost(child, parent), m_maxScale(maxScale), m_active(active), m_anim(this)
{
    // One loop covers both directions: a duration of 800 ms gives a 1600 ms cycle with its peak at
    // 800 ms.
    m_anim.setDuration(int(2 * duration.count()));
    m_anim.setKeyValueAt(0, 0.0);
    m_anim.setKeyValueAt(0.5, 1.0);
    m_anim.setKeyValueAt(1, 0.0);
    m_anim.setLoopCount(-1);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, &AnimatedPulse::refresh);
    sync();
}

void AnimatedPulse::showEvent(QShowEvent *)
{
    // The setting is found once the view sits in the app's tree.
    AnimationsSetting *s = animationsSettingFor(this);
    if (s && m_setting != s) {
        m_setting = s;
        connect(m_setting, &AnimationsSetting::changed, this, &AnimatedPulse::sync, Qt::UniqueConnection);
    }
    sync();
}

void AnimatedPulse::setActive(bool active)
{
    m_active = active;
    sync();
}

void AnimatedPulse::sync()
{
    const bool run = m_active && animationsEnabled(this);
    if (run && m_anim.state() != QAbstractAnimation::Running)
        m_anim.start();
    else if (!run && m_anim.state() != QAbstractAnimation::Stopped) {
        m_anim.stop();
        m_anim.setCurrentTime(0);
    }
    refresh();
}

void AnimatedPulse::refresh()
{
    PaintPose p;
    // With m_maxScale 1.1 a value of 0.5 gives 1.05; when not pulsing, p stays identity, which
    // also turns the effect off.
    if (m_active && animationsEnabled(this))
        p.scale = 1 + (m_maxScale - 1) * m_anim.currentValue().toDouble();
    setPose(p);
}
