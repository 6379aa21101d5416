#pragma once

#include <QObject>
#include <QVariantAnimation>

// A pressed amount 0..1 that eases to its target over a fixed time; a new target
// starts from wherever the value stands, so a quick release returns smoothly.
// Lives on the UI thread.
class PressAnimator : public QObject
{
    Q_OBJECT
public:
    explicit PressAnimator(int durationMs, QObject *parent = nullptr);

    void setPressed(bool pressed);
    bool isPressed() const { return m_pressed; }
    double value() const { return m_value; }
    // Jumps to the target without animating (motion off).
    void setImmediate(bool immediate) { m_immediate = immediate; }
    QVariantAnimation *animation() { return &m_anim; }

Q_SIGNALS:
    void valueChanged(double value);

private:
    QVariantAnimation m_anim;
    int m_duration;
    double m_value = 0;
    bool m_pressed = false;
    bool m_immediate = false;
};
