/*
 * Turns pointer events into one restartable countdown. Presses, releases and leaving the controls
 * all go through activity(), which shows the controls again and starts it afresh; entering the
 * controls or cancelling drops it. When it runs out, expire() hides the controls unless the mouse
 * rests on them.
 */
#include "auto_hide.h"

#include "core/time/clock.h"

#include <algorithm>

namespace {
constexpr int kTouchMinimumSeconds = 5;
}

PlayerAutoHide::PlayerAutoHide(Clock &timers, QObject *parent) : QObject(parent), m_timers(timers) {}

PlayerAutoHide::~PlayerAutoHide() = default;

void PlayerAutoHide::setSettings(AutoHideMode mode, int seconds)
{
    m_mode = mode;
    m_seconds = seconds;
}

void PlayerAutoHide::activity(bool touched)
{
    if (m_mode == AutoHideMode::off)
        return;
    if (!m_visible) {
        m_visible = true;
        Q_EMIT visibilityChanged(true);
    }
    m_timer.reset();
    // While held, no new countdown follows the dropped one; pointerReleased() clears the flag
    // before calling here, so it does start one.
    if (m_pointerDown)
        return;
    // With 3 s set, a touch waits 5; 8 s stays 8.
    const int seconds = touched ? std::max(m_seconds, kTouchMinimumSeconds) : m_seconds;
    m_timer = m_timers.singleShot(qint64(seconds) * 1'000'000, [this] { expire(); });
}

void PlayerAutoHide::pointerPressed()
{
    m_pointerDown = true;
    activity(true);
}

void PlayerAutoHide::pointerReleased()
{
    m_pointerDown = false;
    activity(true);
}

void PlayerAutoHide::controlsEntered()
{
    m_hoveringControls = true;
    m_timer.reset();
}

void PlayerAutoHide::controlsLeft()
{
    m_hoveringControls = false;
    activity(false);
}

void PlayerAutoHide::cancel() { m_timer.reset(); }

void PlayerAutoHide::expire()
{
    m_timer.reset();
    if (m_hoveringControls || !m_visible)
        return;
    m_visible = false;
    Q_EMIT visibilityChanged(false);
}
