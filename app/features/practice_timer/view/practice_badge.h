#pragma once

#include <QWidget>

class AnimatedPulse;
class AppLocalizations;
class ManualCongratsTrigger;
class PracticeTimerController;
class QLabel;
struct PracticeTimerState;

// Today's practice time, and in the full form the week's, on a dark panel over
// the video; the timer icon pulses while counting. Once the day's goal is met a
// tap on the full form shows the congratulation again. Narrower than the full
// form it shows the compact one. UI thread only.
class PracticeBadge : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFullWidth = 160;
    static constexpr int kLabelGap = 8; // between "Today" and the time

    PracticeBadge(PracticeTimerController &timer, ManualCongratsTrigger &trigger, QWidget *parent = nullptr);

    // mm:ss below an hour, then h:mm:ss.
    static QString formatHms(qint64 seconds);
    // Whole minutes below an hour, then hours to one decimal.
    static QString formatWeek(const AppLocalizations &t, qint64 seconds);

    bool isCompact() const { return m_compact; }
    QString todayText() const;
    QString weekText() const;
    bool isPulsing() const;

    // Wide enough for the label and the time side by side (at least kFullWidth).
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showState(const PracticeTimerState &state);
    void arrange();
    int timeWidth() const;
    bool goalMet() const;

    PracticeTimerController &m_timer;
    ManualCongratsTrigger &m_trigger;
    bool m_compact = false;
    AnimatedPulse *m_pulse = nullptr;
    QWidget *m_todayLabel = nullptr; // "Today"
    QLabel *m_today = nullptr;
    QWidget *m_weekLabel = nullptr;  // "Week"
    QLabel *m_week = nullptr;
};
