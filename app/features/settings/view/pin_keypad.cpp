/*
 * Collects a four-digit code from on-screen keys, answers the caller once, and can show a brief
 * message at a window's foot. Key presses grow one digit string, which the dots read back whenever
 * they paint. The fourth digit starts a short timer, after which the keypad's result goes to the
 * barrier around it, and the barrier's own end is what calls the caller back. Backspace and the
 * forgot link cancel that timer, so a code already withdrawn is not reported.
 */
#include "pin_keypad.h"

#include "core/icons/icon_views.h"
#include "core/i18n/l10n.h"
#include "core/widgets/modal_barrier.h"
#include "core/time/clock.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {

const QColor kAccent(0xFF, 0x9C, 0x2A);

// Holds no count of its own: each paint asks the keypad for its digits, so the keypad has to call
// update() after a change. The pointer stays valid because the dots are the keypad's child.
class PinDots : public QWidget
{
public:
    explicit PinDots(const PinKeypad *keypad, QWidget *parent) : QWidget(parent), m_keypad(keypad)
    {
        // Four 16-pixel dots and three 14-pixel gaps make 106 pixels. The painting steps by 30 (16
        // + 14), so the last dot spans 90 to 106 and just fits.
        setFixedSize(4 * 16 + 3 * 14, 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const int filled = int(m_keypad->digits().size());
        for (int i = 0; i < 4; ++i) {
            p.setBrush(i < filled ? kAccent : QColor(0, 0, 0, 40));
            p.drawEllipse(QRectF(i * 30, 0, 16, 16));
        }
    }

private:
    const PinKeypad *m_keypad;
};

} // namespace

PinKeypad::PinKeypad(const QString &title, const QString &forgotText, Clock *timers, QWidget *parent)
    : DialogCard(parent), m_timers(timers)
{
    if (!m_timers) {
        // The header declares m_ownTimers before m_closeTimer, so the pending timer is destroyed
        // before the clock that made it.
        m_ownTimers = std::make_unique<QtClock>();
        m_timers = m_ownTimers.get();
    }
    setObjectName(QStringLiteral("pinKeypad"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("pinTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    m_dots = new PinDots(this, this);
    layout->addWidget(m_dots, 0, Qt::AlignHCenter);

    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    const auto key = [this](int digit) {
        auto *button = new QPushButton(QString::number(digit), this);
        button->setObjectName(QStringLiteral("pinKey%1").arg(digit));
        button->setFixedSize(64, 56);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, digit] { press(digit); });
        return button;
    };
    // Digit 6 lands in row 5 / 3 = 1, column 5 % 3 = 2. Zero sits alone in the middle of the
    // fourth row, with backspace to its right.
    for (int digit = 1; digit <= 9; ++digit)
        grid->addWidget(key(digit), (digit - 1) / 3, (digit - 1) % 3);
    grid->addWidget(key(0), 3, 1);
    m_backspace = new QPushButton(this);
    m_backspace->setObjectName(QStringLiteral("pinBackspace"));
    m_backspace->setIcon(buttonIconOf(PalvoLineIcon::backspace, Qt::white));
    m_backspace->setIconSize(QSize(28, 28));
    m_backspace->setFixedSize(64, 56);
    m_backspace->setFocusPolicy(Qt::NoFocus);
    connect(m_backspace, &QPushButton::clicked, this, &PinKeypad::backspace);
    grid->addWidget(m_backspace, 3, 2);
    layout->addLayout(grid);

    if (!forgotText.isEmpty()) {
        auto *forgot = new QPushButton(forgotText, this);
        forgot->setObjectName(QStringLiteral("pinForgot"));
        forgot->setFlat(true);
        forgot->setCursor(Qt::PointingHandCursor);
        connect(forgot, &QPushButton::clicked, this, [this] {
            // A tap here within the 120 ms after the fourth digit would otherwise be followed by a
            // second result, the digits.
            m_closeTimer.reset();
            Q_EMIT finished(QString::fromLatin1(kForgot));
        });
        layout->addWidget(forgot, 0, Qt::AlignHCenter);
    }
    refresh();
}

// Defined here because the header just forward-declares Clock and ClockTimer, and unique_ptr needs
// the full types to delete them.
PinKeypad::~PinKeypad() = default;

void PinKeypad::press(int digit)
{
    if (m_digits.size() >= 4 || digit < 0 || digit > 9)
        return;
    m_digits.append(QChar(u'0' + digit));
    refresh();
    if (m_digits.size() == 4) {
        // Let the fourth dot show before closing.
        m_closeTimer = m_timers->singleShot(usFromMs(kCloseDelayMs), [this] {
            m_closeTimer.reset();
            if (m_digits.size() == 4)
                Q_EMIT finished(m_digits);
        });
    }
}

void PinKeypad::backspace()
{
    if (m_digits.isEmpty())
        return;
    // With 1234 entered, a backspace during the delay leaves 123 and no result; the next digit
    // starts a fresh 120 ms.
    m_closeTimer.reset();
    m_digits.chop(1);
    refresh();
}

void PinKeypad::refresh()
{
    m_backspace->setEnabled(!m_digits.isEmpty());
    m_dots->update();
}


// Without a window the callback runs at once, before this returns null. Otherwise the result
// travels from keypad to barrier to `done`.
QWidget *showPinKeypad(QWidget *context, const QString &title, bool showForgot,
                       std::function<void(std::optional<QString>)> done, Clock *timers)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window) {
        if (done)
            done(std::nullopt);
        return nullptr;
    }
    auto *keypad =
        new PinKeypad(title, showForgot ? l10n(context).pinForgotLink() : QString(), timers);
    ModalBarrier *barrier = showCentredCard(window, keypad);
    QObject::connect(keypad, &PinKeypad::finished, barrier, [barrier](const QString &result) { barrier->finish(result); });
    // Answers once: a window that goes away with the keypad open counts as dismissed.
    auto reply = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    // Both handlers share one function and empty it before calling it, so the barrier's
    // destruction after a normal finish finds nothing left to call. An empty `done` is skipped the
    // same way.
    QObject::connect(barrier, &ModalBarrier::finished, barrier, [reply](const QVariant &result) {
        if (auto answer = std::exchange(*reply, nullptr))
            answer(result.isValid() ? std::optional<QString>(result.toString()) : std::nullopt);
    });
    QObject::connect(barrier, &QObject::destroyed, [reply] {
        if (auto answer = std::exchange(*reply, nullptr))
            answer(std::nullopt);
    });
    return keypad;
}

QWidget *showPinToast(QWidget *context, const QString &text, Clock *timers)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    auto *toast = new QLabel(text, window);
    toast->setObjectName(QStringLiteral("pinToast"));
    toast->setTextFormat(Qt::PlainText);
    toast->setAlignment(Qt::AlignCenter);
    toast->setWordWrap(true);
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    toast->setStyleSheet(QStringLiteral("background: rgba(40, 40, 40, 230); color: white; border-radius: 10px; padding: 10px;"));
    // The width is fixed first, so adjustSize can change just the height and the position below
    // uses the final size. In an 800-pixel-wide window x is (800 - 220) / 2 = 290.
    toast->setFixedWidth(220);
    toast->adjustSize();
    toast->move((window->width() - toast->width()) / 2, window->height() - toast->height() - 48);
    toast->show();
    toast->raise();
    constexpr int kShownMs = 1400;
    Clock &clock = timers ? *timers : QtClock::process();
    // The timer is tied to the toast because the window, as its parent, may delete it before the
    // 1400 ms are up.
    singleShotWhileAlive(clock, toast, usFromMs(kShownMs), [toast] { delete toast; });
    return toast;
}
