#include "entrance.h"

#include "curves.h"
#include "motion_enabled.h"

#include <algorithm>

PopIn::PopIn(QWidget *child, int index, double fromScale, double fromOffsetY, QWidget *parent)
    : MotionHost(child, parent), m_index(index), m_fromScale(fromScale), m_fromOffsetY(fromOffsetY), m_anim(this)
{
    m_stagger.setSingleShot(true);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setDuration(320);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, &PopIn::refresh);
    connect(&m_stagger, &QTimer::timeout, this, [this] {
        if (!isVisible())
            return;
        m_started = true;
        m_anim.start();
    });
    m_anim.setCurrentTime(0);
    refresh();
}

PaintPose PopIn::poseFor(double value, bool started) const
{
    const double v = std::clamp(value, 0.0, 1.0);
    const double t = started ? MotionCurves::easeOutBack().valueForProgress(v) : 0.0;
    PaintPose p;
    p.opacity = v;
    p.offset = QPointF(0, m_fromOffsetY * (1 - t));
    p.scale = m_fromScale + (1 - m_fromScale) * t;
    return p;
}

void PopIn::showEvent(QShowEvent *)
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    m_motion = motionEnabled(this);
    refresh();
    QTimer::singleShot(0, this, &PopIn::afterFirstFrame);
}

void PopIn::afterFirstFrame()
{
    if (!isVisible())
        return;
    if (animationsEnabled(this)) {
        m_stagger.start(int(AppMotion::staggerFor(m_index).count()));
    } else {
        m_started = true;
        m_anim.setCurrentTime(m_anim.duration());
    }
    refresh();
}

void PopIn::refresh()
{
    if (!m_motion) {
        setPose({});
        return;
    }
    setPose(poseFor(m_anim.currentValue().toDouble(), m_started));
}

SlideInPanel::SlideInPanel(QWidget *child, QWidget *parent) : MotionHost(child, parent), m_anim(this)
{
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setDuration(280);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, &SlideInPanel::refresh);
    m_anim.setCurrentTime(0);
    refresh();
}

double SlideInPanel::revealFor(double value)
{
    const double w = MotionCurves::easeOutCubic().valueForProgress(std::clamp(value, 0.0, 1.0));
    return w == 0 ? 0.0001 : w;
}

void SlideInPanel::showEvent(QShowEvent *)
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    m_motion = motionEnabled(this);
    refresh();
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        if (animationsEnabled(this))
            m_anim.start();
        else
            m_anim.setCurrentTime(m_anim.duration());
    });
}

void SlideInPanel::refresh()
{
    if (!m_motion) {
        setPose({});
        return;
    }
    PaintPose p;
    p.revealFromRight = revealFor(m_anim.currentValue().toDouble());
    setPose(p);
}
