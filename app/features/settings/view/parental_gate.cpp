/*
 * Puts a small addition in front of an action and reports whether it was solved. The clock value
 * at construction fixes both terms, so a wrong answer shows the error line and keeps the same
 * question. Digits come from the keyboard or the on-screen pad into one text field, which check()
 * reads. ParentalGate::show places the card on a modal barrier and turns its ways of ending into a
 * single answer to the caller.
 */
#include "parental_gate.h"

#include "core/icons/icon_views.h"
#include "core/i18n/l10n.h"
#include "core/widgets/modal_barrier.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <utility>

namespace {
// Floor division and a modulo of 0 or more, also for times before the epoch.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
// With floorDiv this keeps the result within 0 to b - 1 for a positive b. For a = -1 and b = 7 the
// quotient is -1 and the remainder 6, where plain C++ division gives 0 and -1.
qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

// Whole microseconds: a clock of milliseconds times 1000 would fix t mod 5 at 0.
qint64 microsecondsSinceEpoch()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

// Each term has a tens digit of 1 to 4 and a units digit of 0 to 4, so terms run from 10 to 44 and
// the units never carry. The different divisors make the four digits change at different rates.
// For t = 100: 100 / 7 = 14, 14 mod 4 = 2 and 100 mod 5 = 0 give 30; 100 / 11 = 9, 9 mod 4 = 1 and
// 33 mod 5 = 3 give 23, so the sum asked for is 53.
std::pair<int, int> ParentalGateDialog::termsAt(qint64 t)
{
    const int a = int(10 * (1 + floorMod(floorDiv(t, 7), 4)) + floorMod(t, 5));
    const int b = int(10 * (1 + floorMod(floorDiv(t, 11), 4)) + floorMod(floorDiv(t, 3), 5));
    return {a, b};
}

// Empty text, non-digits and numbers too large for 64 bits give nullopt, so none of them can be
// mistaken for an answer of 0. Leading zeros are accepted: "053" reads as 53.
std::optional<qint64> ParentalGateDialog::readAnswer(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

ParentalGateDialog::ParentalGateDialog(WallClock clock, QWidget *parent) : DialogCard(parent)
{
    setObjectName(QStringLiteral("parentalGate"));
    // The clock is read once, and both terms are taken from that one value. An injected clock
    // makes the question predictable.
    const qint64 now = clock ? clock() : microsecondsSinceEpoch();
    std::tie(m_a, m_b) = termsAt(now);
    const AppLocalizations &t = l10n(parent);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    const auto text = [this](const QString &s, const char *name) {
        auto *label = new QLabel(s, this);
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    QLabel *title = text(t.gateTitle(), "gateTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(text(t.gateBody(), "gateBody"));
    QLabel *question = text(questionText(), "gateQuestion");
    QFont big = question->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    question->setFont(big);
    layout->addWidget(question);

    m_answer = new QLineEdit(this);
    m_answer->setObjectName(QStringLiteral("gateAnswer"));
    m_answer->setAlignment(Qt::AlignCenter);
    m_answer->setInputMethodHints(Qt::ImhDigitsOnly);
    m_answer->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_answer));
    // textEdited fires for typing but not for setText, so this clears the error for keyboard input
    // only; the pad methods clear it themselves.
    connect(m_answer, &QLineEdit::textEdited, this, [this] { setWrong(false); });
    connect(m_answer, &QLineEdit::returnPressed, this, &ParentalGateDialog::check);
    layout->addWidget(m_answer);
    m_error = text(t.gateWrong(), "gateWrong");
    m_error->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    m_error->hide();
    layout->addWidget(m_error);

    auto *pad = new QGridLayout;
    pad->setSpacing(8);
    const auto button = [this](const QString &label, const QString &name) {
        auto *b = new QPushButton(label, this);
        b->setObjectName(name);
        // Clicking a button must not take the focus from the answer field, so typing and pad
        // clicks can be mixed.
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumHeight(40);
        return b;
    };
    const auto key = [&button](const QString &label, const QString &name) {
        QPushButton *b = button(label, name);
        b->setFixedSize(56, 44);
        return b;
    };
    for (int digit = 0; digit <= 9; ++digit) {
        QPushButton *button = key(QString::number(digit), QStringLiteral("gateKey%1").arg(digit));
        connect(button, &QPushButton::clicked, this, [this, digit] { padDigit(digit); });
        // Digits 1 to 9 fill three rows from the top left: 5 gives row 4 / 3 = 1 and column 4 % 3
        // = 1, the centre. Zero would give a negative position, so it is placed by hand below the
        // 8, with backspace to its right.
        if (digit == 0)
            pad->addWidget(button, 3, 1);
        else
            pad->addWidget(button, (digit - 1) / 3, (digit - 1) % 3);
    }
    QPushButton *back = key(QString(), QStringLiteral("gateBackspace"));
    back->setIcon(buttonIconOf(PalvoLineIcon::backspace, Qt::white));
    back->setIconSize(QSize(26, 26));
    connect(back, &QPushButton::clicked, this, &ParentalGateDialog::padBackspace);
    pad->addWidget(back, 3, 2);
    auto *padRow = new QHBoxLayout;
    padRow->addStretch();
    padRow->addLayout(pad);
    padRow->addStretch();
    layout->addLayout(padRow);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    QPushButton *cancel = button(t.cancelAction(), QStringLiteral("gateCancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { Q_EMIT finished(false); });
    QPushButton *confirm = button(t.gateConfirm(), QStringLiteral("gateConfirm"));
    connect(confirm, &QPushButton::clicked, this, &ParentalGateDialog::check);
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    layout->addLayout(actions);
    // Focus given to the card goes on to the answer field, so typing can start at once.
    setFocusProxy(m_answer);
}

QString ParentalGateDialog::questionText() const
{
    return QString::number(m_a) + QStringLiteral(" + ") + QString::number(m_b) + QStringLiteral(" = ?");
}

// The length limit is checked here because setText bypasses the field's handling of typed input. A
// key press beyond the limit is ignored and leaves a visible error line as it is.
void ParentalGateDialog::padDigit(int digit)
{
    if (m_answer->text().size() >= kPadLimit || digit < 0 || digit > 9)
        return;
    setWrong(false);
    m_answer->setText(m_answer->text() + QString::number(digit));
}

void ParentalGateDialog::padBackspace()
{
    if (m_answer->text().isEmpty())
        return;
    setWrong(false);
    m_answer->setText(m_answer->text().chopped(1));
}

// Reached from both the Return key and the confirm button. Only a right answer emits finished; a
// wrong or unreadable one leaves the card open for another try.
void ParentalGateDialog::check()
{
    const std::optional<qint64> answer = readAnswer(m_answer->text());
    if (answer && *answer == m_a + m_b) {
        Q_EMIT finished(true);
        return;
    }
    setWrong(true);
}

// Keeps the flag and the error line in step, so change them only through here.
void ParentalGateDialog::setWrong(bool wrong)
{
    m_wrong = wrong;
    m_error->setVisible(wrong);
}

// Without a widget there is no window to cover, so the caller gets false before this returns, and
// the result is nullptr. Otherwise the answer comes later through the callback.
ParentalGateDialog *ParentalGate::show(QWidget *context, std::function<void(bool passed)> done,
                                       ParentalGateDialog::WallClock clock)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window) {
        if (done)
            done(false);
        return nullptr;
    }
    auto *gate = new ParentalGateDialog(std::move(clock), context);
    ModalBarrier *barrier = showCentredCard(window, gate, 320);
    barrier->setFollowsContent(true); // the wrong-answer line makes the card taller
    QObject::connect(gate, &ParentalGateDialog::finished, barrier, [barrier](bool passed) { barrier->finish(passed); });
    // Answers once: a window that goes away with the gate open counts as dismissed.
    auto reply = std::make_shared<std::function<void(bool)>>(std::move(done));
    // Both handlers share one callback. exchange empties it before the call, so whichever handler
    // comes second finds nothing to run, even if the callback itself brings the barrier down. An
    // invalid result, one without a value, counts as not passed.
    QObject::connect(barrier, &ModalBarrier::finished, barrier, [reply](const QVariant &result) {
        if (auto answer = std::exchange(*reply, nullptr))
            answer(result.isValid() && result.toBool());
    });
    // Covers a barrier destroyed without having finished, for example along with its window; the
    // caller would otherwise wait for an answer for ever.
    QObject::connect(barrier, &QObject::destroyed, [reply] {
        if (auto answer = std::exchange(*reply, nullptr))
            answer(false);
    });
    return gate;
}
