#pragma once

#include "core/motion/paint_transform.h"

#include <QWidget>

#include <functional>

class LabeledIconButton;
class PressAnimator;
class QString;

// Width of a header navigation button: narrow up to a 600 px window, wide from
// 1100 px, linear between.
double navButtonWidth(double windowWidth, double narrow, double wide);
double navButtonWidth(const QWidget *context, double narrow, double wide);

// A header's Back button, which goes to "/library" through `go`; its width follows
// the window between the two given widths.
LabeledIconButton *backToLibraryButton(std::function<void(const QString &path)> go, QWidget *window, int narrowWidth,
                                       int wideWidth, QWidget *parent);

// A uniform bar slot: the child in a 38 px high box (plus a well's shadow margin), with a 17 px space below when
// labelSpace is set so unlabelled icons line up with labelled buttons.
class BarIconButton : public QWidget
{
    Q_OBJECT
public:
    BarIconButton(QWidget *child, bool labelSpace, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

private:
    QWidget *m_child;
};

// An icon on the player's dark bar without a well: shrinks to 0.88 while pressed
// (90 ms), hand cursor, tooltip; a completed tap runs onTap.
class BareBarIcon : public MotionHost
{
    Q_OBJECT
public:
    BareBarIcon(QWidget *child, const QString &tooltip, std::function<void()> onTap, QWidget *parent = nullptr);
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    PressAnimator *pressAnimator() const { return m_press; }
    double currentScale() const;

protected:
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    std::function<void()> m_onTap;
    PressAnimator *m_press;
};
