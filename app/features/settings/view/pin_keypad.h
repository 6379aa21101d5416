#pragma once

#include "core/widgets/dialog_card.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class QLabel;
class QPushButton;

// The four-digit keypad. Digits come only from its keys; the fourth digit closes
// it 120 ms later with the four digits (a fifth key in that time is ignored).
class PinKeypad : public DialogCard
{
    Q_OBJECT
public:
    static constexpr const char *kForgot = "__forgot__";
    static constexpr int kCloseDelayMs = 120;

    // No forgot link when `forgotText` is empty. `timers` may be null: the
    // event loop's timers are used.
    PinKeypad(const QString &title, const QString &forgotText, Clock *timers, QWidget *parent = nullptr);
    ~PinKeypad() override;

    QString digits() const { return m_digits; }
    void press(int digit);
    void backspace();

Q_SIGNALS:
    void finished(const QString &result); // four digits or kForgot

private:
    void refresh();

    std::unique_ptr<Clock> m_ownTimers;
    Clock *m_timers;
    QString m_digits;
    std::unique_ptr<ClockTimer> m_closeTimer;
    QPushButton *m_backspace = nullptr;
    QWidget *m_dots = nullptr;
};

// Shows the keypad over the window of `context`; `done` gets the four digits,
// "__forgot__" for the forgot link, or none for a tap outside.
QWidget *showPinKeypad(QWidget *context, const QString &title, bool showForgot,
                       std::function<void(std::optional<QString>)> done, Clock *timers = nullptr);

// A short floating message, 220 pixels wide, centred near the window's foot, for
// 1400 ms (on `timers` when given).
QWidget *showPinToast(QWidget *context, const QString &text, Clock *timers = nullptr);
