/*
 * Plays entrances by passing an animation's 0..1 value through a curve into a paint pose or a clip
 * width. A show event leads to shown(), which waits one event loop turn, then the stagger delay,
 * then runs the clock; value changes go through refresh() and poseFor() to the sink given at
 * construction. PopIn and PopInEntrance share that timeline but differ in sink and in how they
 * notice the show. SlideInPanel has its own clock and moves geometry instead.
 */
#include "entrance.h"

#include "curves.h"
#include "motion_enabled.h"

#include <QEvent>
#include <QHideEvent>

#include <algorithm>

PopInTimeline::PopInTimeline(QWidget *view, int index, double fromScale, double fromOffsetY, PoseSink sink)
    : QObject(view), m_view(view), m_index(index), m_fromScale(fromScale), m_fromOffsetY(fromOffsetY),
      m_sink(std::move(sink)), m_anim(this)
{
    m_stagger.setSingleShot(true);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setDuration(320);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, &PopInTimeline::refresh);
    connect(&m_stagger, &QTimer::timeout, this, [this] {
        if (!m_view->isVisible())
            return;
        m_started = true;
        m_anim.start();
    });
    m_anim.setCurrentTime(0);
    refresh();
}

PaintPose PopInTimeline::poseFor(double value, bool started) const
{
    const double v = std::clamp(value, 0.0, 1.0);
    // Until the start t stays 0, so with fromScale 0.86 and fromOffsetY -14 the item waits at that
    // scale and offset. Where the curve passes 1, t = 1.1 would give scale 1.014 and offset 1.4;
    // opacity follows v and stays within 0..1.
    const double t = started ? MotionCurves::easeOutBack().valueForProgress(v) : 0.0;
    PaintPose p;
    p.opacity = v;
    p.offset = QPointF(0, m_fromOffsetY * (1 - t));
    p.scale = m_fromScale + (1 - m_fromScale) * t;
    return p;
}

void PopInTimeline::shown()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Sampled once. With reduced motion requested but the setting on, the clock still runs while
    // refresh() sends the identity pose.
    m_motion = motionEnabled(m_view);
    refresh();
    QTimer::singleShot(0, this, &PopInTimeline::afterFirstFrame);
}

void PopInTimeline::stop()
{
    m_stagger.stop();
    m_anim.stop();
    m_started = true;
}

void PopInTimeline::afterFirstFrame()
{
    if (!m_view->isVisible())
        return;
    if (animationsEnabled(m_view)) {
        m_stagger.start(int(AppMotion::staggerFor(m_index).count()));
    } else {
        // Set before the jump, because the value change reaches poseFor(), which would otherwise
        // keep t at 0.
        m_started = true;
        m_anim.setCurrentTime(m_anim.duration());
    }
    refresh();
}

void PopInTimeline::refresh()
{
    m_sink(m_motion ? poseFor(m_anim.currentValue().toDouble(), m_started) : PaintPose{});
}

PopIn::PopIn(QWidget *child, int index, double fromScale, double fromOffsetY, QWidget *parent)
    : MotionHost(child, parent),
      m_timeline(new PopInTimeline(this, index, fromScale, fromOffsetY, [this](const PaintPose &p) { setPose(p); }))
{
}

void PopIn::showEvent(QShowEvent *) { m_timeline->shown(); }

PopInEntrance *PopInEntrance::attach(QWidget *target, int index, double fromScale, double fromOffsetY)
{
    return new PopInEntrance(target, index, fromScale, fromOffsetY);
}

PopInEntrance::PopInEntrance(QWidget *target, int index, double fromScale, double fromOffsetY)
    : QObject(target), m_effect(new PaintTransformEffect(target))
{
    // Installed first, because the timeline's constructor already calls the sink, which looks for
    // this effect on the widget.
    target->setGraphicsEffect(m_effect);
    m_timeline = new PopInTimeline(target, index, fromScale, fromOffsetY, [this](const PaintPose &p) {
        // The guarded pointer turns null when the effect is deleted; the comparison also catches
        // one that is no longer installed.
        if (m_effect && m_effect->parent() && static_cast<QWidget *>(m_effect->parent())->graphicsEffect() == m_effect)
            m_effect->setPose(p);
        else if (m_timeline)
            m_timeline->stop(); // replaced: the widget is drawn by the new effect, or as it is
    });
    target->installEventFilter(this);
    // A widget already on screen gets no show event to start from.
    if (target->isVisible())
        m_timeline->shown();
}

bool PopInEntrance::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched == parent())
        m_timeline->shown();
    return QObject::eventFilter(watched, event);
}

SlideInPanel::SlideInPanel(QWidget *child, QWidget *parent)
    : QWidget(parent), m_clip(new QWidget(this)), m_child(child), m_anim(this)
{
    if (m_child)
        m_child->setParent(m_clip);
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
    // An earlier run leaves the clock at its end; rewinding now keeps the first paint from showing
    // the whole panel.
    m_anim.stop();
    m_anim.setCurrentTime(0);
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

void SlideInPanel::hideEvent(QHideEvent *)
{
    // Hidden itself (not with its window): the next show slides in again.
    if (isHidden())
        m_scheduled = false;
}

void SlideInPanel::resizeEvent(QResizeEvent *) { place(); }

void SlideInPanel::refresh()
{
    m_reveal = m_motion ? revealFor(m_anim.currentValue().toDouble()) : 1.0;
    place();
}

void SlideInPanel::place()
{
    // The clip box is the shown part; the child keeps its full width and its place.
    const int w = width();
    // With w = 400 and m_reveal = 0.25 the clip is 100 wide at x = 300 and the child sits at x =
    // -300 inside it, so the child stays at x = 0 of the panel.
    const int shown = m_reveal >= 1 ? w : int(std::lround(w * m_reveal));
    m_clip->setGeometry(w - shown, 0, shown, height());
    if (m_child)
        m_child->setGeometry(shown - w, 0, w, height());
}
