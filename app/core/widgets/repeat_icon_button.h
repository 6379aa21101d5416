#pragma once

#include "glyph.h"

#include "core/time/clock.h"

#include <QToolButton>

#include <functional>
#include <memory>

// An icon button that repeats its action while held: first repeat 400 ms + 120 ms
// after the press, then 4 ms sooner each time down to every 40 ms. A tap (and a
// hold released on the button) runs the action once more, as any button does.
class RepeatIconButton : public QToolButton
{
    Q_OBJECT
public:
    RepeatIconButton(KitGlyph icon, const QString &tooltip, std::function<void()> onPressed,
                     QWidget *parent = nullptr, Clock *clock = nullptr);
    ~RepeatIconButton() override;

    static constexpr int kIconSize = 32;
    static constexpr int kInitialDelayMs = 400;
    static constexpr int kIntervalMs = 120;
    // Delay before the next repeat after `count` repeats.
    static int repeatDelay(int count);

    int repeatCount() const { return m_count; }
    bool isHolding() const { return m_holdTimer || m_repeatTimer; }

protected:
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void hideEvent(QHideEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void scheduleRepeat();
    void stop();

    std::function<void()> m_onPressed;
    std::unique_ptr<Clock> m_ownClock;
    Clock *m_clock;
    std::unique_ptr<ClockTimer> m_holdTimer;
    std::unique_ptr<ClockTimer> m_repeatTimer;
    int m_count = 0;
};
