#pragma once

#include "features/settings/model/setting_enums.h"

#include <QObject>

#include <memory>

class ClockTimer;
class Clock;

// When the player page hides its top bar and controls: a countdown after the last
// activity, none while a pointer is held or the mouse rests on the controls, and
// nothing before the first activity. Pure logic over injected timers; UI thread.
class PlayerAutoHide : public QObject
{
    Q_OBJECT

public:
    explicit PlayerAutoHide(Clock &timers, QObject *parent = nullptr);
    ~PlayerAutoHide() override;

    // Until the stored values arrive: minimize after 3 s.
    void setSettings(AutoHideMode mode, int seconds);
    AutoHideMode mode() const { return m_mode; }
    int seconds() const { return m_seconds; }

    bool controlsVisible() const { return m_visible; }
    bool countdownRunning() const { return bool(m_timer); }

    // Any activity over the page; a touch (press, drag, release, tap) waits at least 5 s.
    void activity(bool touched);
    void pointerPressed();
    void pointerReleased();
    void controlsEntered();
    void controlsLeft();
    // The page goes: no countdown fires any more.
    void cancel();

Q_SIGNALS:
    void visibilityChanged(bool visible);

private:
    void expire();

    Clock &m_timers;
    AutoHideMode m_mode = AutoHideMode::minimize;
    int m_seconds = 3;
    bool m_visible = true;
    bool m_hoveringControls = false;
    bool m_pointerDown = false;
    std::unique_ptr<ClockTimer> m_timer;
};
