#pragma once

#include "core/widgets/dialog_card.h"

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

// An addition question a young child cannot answer, asked before grown-up
// actions. The question is fixed when the dialog is made, from the clock.
class ParentalGateDialog : public DialogCard
{
    Q_OBJECT
public:
    using WallClock = std::function<qint64()>; // microseconds since the epoch

    static constexpr int kPadLimit = 4;

    explicit ParentalGateDialog(WallClock clock = {}, QWidget *parent = nullptr);

    int a() const { return m_a; }
    int b() const { return m_b; }
    QString questionText() const;
    QLineEdit *answerField() const { return m_answer; }
    bool isWrong() const { return m_wrong; }

    // The question's terms for a time.
    static std::pair<int, int> termsAt(qint64 micros);
    // The trimmed answer read as a whole number; none when it does not parse.
    static std::optional<qint64> readAnswer(const QString &text);

    void padDigit(int digit);
    void padBackspace();
    void check();

Q_SIGNALS:
    void finished(bool passed);

private:
    void setWrong(bool wrong);

    int m_a = 0;
    int m_b = 0;
    bool m_wrong = false;
    QLineEdit *m_answer = nullptr;
    QLabel *m_error = nullptr;
};

class ParentalGate
{
public:
    // Shows the gate over the window of `context`; `done` gets true only for the
    // right answer (Cancel, a tap outside or a closed window give false).
    static ParentalGateDialog *show(QWidget *context, std::function<void(bool passed)> done,
                                    ParentalGateDialog::WallClock clock = {});
};
