#pragma once

#include "paint_transform.h"

#include <QPointer>
#include <QVariantAnimation>

#include <chrono>

class AnimationsSetting;

// The pulse of an active control: scales 1 -> maxScale -> 1 repeatedly over
// duration each way while active. Obeys the animations setting only (not the
// platform's reduced-motion request).
class AnimatedPulse : public MotionHost
{
    Q_OBJECT
public:
    AnimatedPulse(QWidget *child, std::chrono::milliseconds duration, double maxScale, bool active = false,
                  QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    bool isPulsing() const { return m_anim.state() == QAbstractAnimation::Running; }
    double currentScale() const { return pose().scale; }
    QVariantAnimation *animation() { return &m_anim; }

protected:
    void showEvent(QShowEvent *) override;

private:
    void sync();
    void refresh();

    double m_maxScale;
    bool m_active;
    QPointer<AnimationsSetting> m_setting;
    QVariantAnimation m_anim;
};
