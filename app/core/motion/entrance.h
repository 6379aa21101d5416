#pragma once

#include "paint_transform.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>

// The clock of one pop-in: after the first frame and its stagger delay the
// controller runs 320 ms; with motion off the item is shown as it is, at once.
class PopInTimeline : public QObject
{
    Q_OBJECT
public:
    using PoseSink = std::function<void(const PaintPose &)>;
    PopInTimeline(QWidget *view, int index, double fromScale, double fromOffsetY, PoseSink sink);

    bool isStarted() const { return m_started; }
    QTimer *staggerTimer() { return &m_stagger; }
    QVariantAnimation *animation() { return &m_anim; }
    // The pose at a controller value (pure).
    PaintPose poseFor(double value, bool started) const;
    // The view was shown: schedules the start after the first frame, once.
    void shown();
    // Holds the current pose, e.g. when the view's effect is gone.
    void stop();

private:
    void afterFirstFrame();
    void refresh();

    QWidget *m_view;
    int m_index;
    double m_fromScale;
    double m_fromOffsetY;
    PoseSink m_sink;
    bool m_motion = true;
    bool m_started = false;
    bool m_scheduled = false;
    QTimer m_stagger;
    QVariantAnimation m_anim;
};

// Staggered entrance of a list item: after the first frame and its stagger delay
// it scales up from fromScale, drops fromOffsetY into place and fades in (320 ms,
// ease-out-back). With motion off it is shown as it is, at once.
class PopIn : public MotionHost
{
    Q_OBJECT
public:
    PopIn(QWidget *child, int index, double fromScale = 0.86, double fromOffsetY = -14, QWidget *parent = nullptr);

    bool isStarted() const { return m_timeline->isStarted(); }
    QTimer *staggerTimer() { return m_timeline->staggerTimer(); }
    QVariantAnimation *animation() { return m_timeline->animation(); }
    PaintPose poseFor(double value, bool started) const { return m_timeline->poseFor(value, started); }

protected:
    void showEvent(QShowEvent *) override;

private:
    PopInTimeline *m_timeline;
};

// The same entrance for a widget its list places itself (a grid tile, a list
// row): drawn through a paint effect set on that widget, so the list keeps the
// widget as its item. Owned by the widget. When something else replaces the
// effect (a row's drag fade) the entrance ends and the widget is drawn as it is.
class PopInEntrance : public QObject
{
    Q_OBJECT
public:
    static PopInEntrance *attach(QWidget *target, int index, double fromScale = 0.86, double fromOffsetY = -14);

    bool isStarted() const { return m_timeline->isStarted(); }
    QTimer *staggerTimer() { return m_timeline->staggerTimer(); }
    QVariantAnimation *animation() { return m_timeline->animation(); }
    PaintPose pose() const { return m_effect ? m_effect->pose() : PaintPose{}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PopInEntrance(QWidget *target, int index, double fromScale, double fromOffsetY);
    QPointer<PaintTransformEffect> m_effect;
    PopInTimeline *m_timeline = nullptr;
};

// The queue panel's entrance: revealed from the right edge leftwards (280 ms,
// ease-out-cubic). The child keeps its full width at its place; a clip box
// around it grows from the right edge, so no paint effect is stacked over the
// child's own (its entries pop in meanwhile). Shown again after being hidden,
// it slides in again.
class SlideInPanel : public QWidget
{
    Q_OBJECT
public:
    explicit SlideInPanel(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    QVariantAnimation *animation() { return &m_anim; }
    // The fraction of the width shown now, anchored at the right edge.
    double reveal() const { return m_reveal; }
    static double revealFor(double value);

protected:
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void refresh();
    void place();
    QWidget *m_clip;
    QWidget *m_child;
    bool m_motion = true;
    bool m_scheduled = false;
    double m_reveal = 1;
    QVariantAnimation m_anim;
};
