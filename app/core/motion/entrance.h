#pragma once

#include "paint_transform.h"

#include <QTimer>
#include <QVariantAnimation>

// Staggered entrance of a list item: after the first frame and its stagger delay
// it scales up from fromScale, drops fromOffsetY into place and fades in (320 ms,
// ease-out-back). With motion off it is shown as it is, at once.
class PopIn : public MotionHost
{
    Q_OBJECT
public:
    PopIn(QWidget *child, int index, double fromScale = 0.86, double fromOffsetY = -14, QWidget *parent = nullptr);

    bool isStarted() const { return m_started; }
    QTimer *staggerTimer() { return &m_stagger; }
    QVariantAnimation *animation() { return &m_anim; }
    // The pose at a controller value (pure).
    PaintPose poseFor(double value, bool started) const;

protected:
    void showEvent(QShowEvent *) override;

private:
    void afterFirstFrame();
    void refresh();

    int m_index;
    double m_fromScale;
    double m_fromOffsetY;
    bool m_motion = true;
    bool m_started = false;
    bool m_scheduled = false;
    QTimer m_stagger;
    QVariantAnimation m_anim;
};

// The queue panel's entrance: revealed from the right edge leftwards (280 ms, ease-out-cubic).
class SlideInPanel : public MotionHost
{
    Q_OBJECT
public:
    explicit SlideInPanel(QWidget *child, QWidget *parent = nullptr);

    QVariantAnimation *animation() { return &m_anim; }
    static double revealFor(double value);

protected:
    void showEvent(QShowEvent *) override;

private:
    void refresh();
    bool m_motion = true;
    bool m_scheduled = false;
    QVariantAnimation m_anim;
};
