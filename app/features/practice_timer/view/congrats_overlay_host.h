#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class Clock;
class ClockTimer;
class ManualCongratsTrigger;
class PracticeTimerController;
class QLabel;
class QPushButton;
struct PracticeTimerState;

struct CongratsDeps
{
    PracticeTimerController *timer = nullptr;
    ManualCongratsTrigger *trigger = nullptr;
    AppDatabase *db = nullptr;
    Clock *timers = nullptr; // the 30 s the congratulation stays
    std::function<std::optional<qint64>()> activeProfile;
    std::function<QDateTime()> now; // local wall time; none: the system's
};

// Covers the page it is given with the day's congratulation when the practice
// goal is reached (or the badge is tapped after it): the family's message or the
// default one, confetti, and once a day per profile the question how practice
// went, whose answer stays on this device. Closes after 30 s, on a tap on the
// dark layer or on an answer; each close acknowledges it to the timer.
// UI thread only.
class CongratsOverlayHost : public QWidget
{
    Q_OBJECT

public:
    static constexpr qint64 kShownUs = 30'000'000;

    CongratsOverlayHost(CongratsDeps deps, QWidget *page);
    ~CongratsOverlayHost() override;

    bool isShowing() const { return m_showing; }
    QString message() const { return m_message; }
    bool questionShown() const { return m_showing && !m_answeredToday; }
    // The answer buttons by their stored word ("hard", "fun", "perfect"); null while hidden.
    QPushButton *answerButton(const QString &answer) const;
    QWidget *confetti() const { return m_confetti; }

Q_SIGNALS:
    void showingChanged(bool showing);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onTimerState(const PracticeTimerState &state);
    void onManualTrigger();
    void loadMessage();
    void showCongrats();
    void dismiss();
    void saveAnswer(const QString &answer);
    QDateTime now() const;
    void build();
    void place();

    CongratsDeps m_deps;
    QString m_message;
    bool m_showing = false;
    bool m_answeredToday = false;
    std::unique_ptr<ClockTimer> m_dismissTimer;
    QPointer<QWidget> m_card; // inside its entrance
    QPointer<QLabel> m_messageLabel;
    QPointer<QLabel> m_question;
    QPointer<QWidget> m_confetti;
    QList<QPointer<QPushButton>> m_answers;
};
