/*
 * Shows the timer's state as two texts and a pulsing icon, and places its children by hand instead
 * of through a layout. New state comes from the controller's `changed` signal into showState(),
 * which sets the texts, the pulse and the cursor. arrange() picks the compact or the full form
 * from the current width and computes the geometry from the texts, so where both run, showState()
 * comes first. A left press reaches the congratulation trigger when the badge is in full form and
 * the goal is met.
 */
#include "practice_badge.h"

#include "features/practice_timer/model/practice_timer_controller.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/labels/label.h"
#include "core/labels/ruby_text_block.h"
#include "core/motion/pulse.h"
#include "core/widgets/make_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

} // namespace

PracticeBadge::PracticeBadge(PracticeTimerController &timer, ManualCongratsTrigger &trigger, QWidget *parent)
    : QWidget(parent), m_timer(timer), m_trigger(trigger)
{
    setObjectName(QStringLiteral("practiceBadge"));
    auto *icon = new PalvoIconView(PalvoIcon::timer, 20, true);
    m_pulse = new AnimatedPulse(icon, std::chrono::milliseconds(1000), 1.18, false, this);
    m_todayLabel = new RubyLabel(Labels::lblToday, LabelTextStyle{12, std::nullopt, QColor(255, 255, 255, 178)}, this);
    m_today = makeLabel(this, {}, {.style = QStringLiteral("color: rgba(255,255,255,255);"), .wrap = false, .points = 22, .weight = QFont::Bold});
    m_weekLabel = new RubyLabel(Labels::lblThisWeek, LabelTextStyle{11, std::nullopt, QColor(255, 255, 255, 178)}, this);
    m_week = makeLabel(this, {}, {.style = QStringLiteral("color: rgba(255,255,255,178);"), .wrap = false, .points = 12, .weight = QFont::Normal});
    // The signal brings later changes; the call below it fetches the state as it is now. Both need
    // the child widgets created above, because showState() and arrange() use them without a null
    // check.
    connect(&m_timer, &PracticeTimerController::changed, this, &PracticeBadge::showState);
    showState(m_timer.state());
    arrange();
}

QString PracticeBadge::formatHms(qint64 seconds)
{
    // 125 s gives h = 0, m = 2, s = 5 and reads "02:05"; 3725 s gives h = 1 and reads "1:02:05".
    // The hour is not padded.
    const qint64 h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h == 0)
        return two(m) + QLatin1Char(':') + two(s);
    return QString::number(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
}

QString PracticeBadge::formatWeek(const AppLocalizations &t, qint64 seconds)
{
    // Minutes are cut off, so 3599 s counts as 59. Hours are rounded to one decimal: 5400 s gives
    // "1.5" and 7170 s already "2.0".
    if (seconds < 3600)
        return t.un2(QString::number(seconds / 60));
    return t.un3(QString::number(double(seconds) / 3600, 'f', 1));
}

QString PracticeBadge::todayText() const { return m_today->text(); }
// isHidden() asks whether the label itself was hidden, as arrange() does in the compact form.
// isVisible() would also be false while a parent is not shown yet, and the text would be lost
// then.
QString PracticeBadge::weekText() const { return m_week->isHidden() ? QString() : m_week->text(); }
bool PracticeBadge::isPulsing() const { return m_pulse->isActive(); }

bool PracticeBadge::goalMet() const
{
    const PracticeTimerState &s = m_timer.state();
    // A goal below one second counts as no goal; without the first test 0 of 0 seconds would be a
    // goal met.
    return s.dailyGoalSeconds >= 1 && s.todaySeconds >= s.dailyGoalSeconds;
}

void PracticeBadge::showState(const PracticeTimerState &state)
{
    m_today->setText(formatHms(state.todaySeconds));
    m_week->setText(formatWeek(l10n(this), state.weekSeconds));
    m_pulse->setActive(state.active);
    setCursor(!m_compact && goalMet() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PracticeBadge::arrange()
{
    // A width of 0 means not sized yet and takes the full form. Otherwise 159 is compact and 160
    // is full.
    m_compact = width() > 0 && width() < kFullWidth;
    m_todayLabel->setVisible(!m_compact);
    m_weekLabel->setVisible(!m_compact);
    m_week->setVisible(!m_compact);
    // The font has to be set before anything is measured: sizeHint() and timeWidth() below both
    // work with the current font of m_today.
    QFont f = m_today->font();
    f.setPointSizeF(m_compact ? 13 : 22);
    m_today->setFont(f);
    const int icon = m_compact ? 18 : 20;
    const QSize iconBox = m_pulse->sizeHint().isValid() ? m_pulse->sizeHint() : QSize(icon, icon);
    const int pad = 8;
    if (m_compact) {
        // The icon above the time, both centred.
        m_pulse->setGeometry((width() - iconBox.width()) / 2, pad, iconBox.width(), iconBox.height());
        const QSize t = m_today->sizeHint();
        m_today->setGeometry((width() - t.width()) / 2, pad + iconBox.height() + 2, t.width(), t.height());
    } else {
        // The label and the time side by side, apart; the time in a box as wide as its
        // widest digits, so it neither jumps nor reaches over a long label.
        const QSize t(timeWidth(), m_today->sizeHint().height()), l = m_todayLabel->sizeHint();
        // The first line is as high as the tallest of the three, and the others are centred in it.
        const int lineH = std::max({iconBox.height(), t.height(), l.height()});
        m_pulse->setGeometry(pad, pad + (lineH - iconBox.height()) / 2, iconBox.width(), iconBox.height());
        m_todayLabel->setGeometry(pad + iconBox.width() + 4, pad + (lineH - l.height()) / 2, l.width(), l.height());
        // The time is aligned to the right edge unless the label needs the room. QRect::right() is
        // the last pixel inside, hence the + 1. With width 160, a 20 px icon and a 40 px label,
        // the label ends at 71, so the time may start at 80; a time box 70 px wide then starts at
        // 82.
        const int timeLeft = std::max(m_todayLabel->geometry().right() + 1 + kLabelGap, width() - pad - t.width());
        m_today->setGeometry(timeLeft, pad + (lineH - t.height()) / 2, t.width(), t.height());
        const QSize w = m_week->sizeHint(), wl = m_weekLabel->sizeHint();
        const int y = pad + lineH + 2;
        // The second line is built from the right edge: the value first, then its label 4 px to
        // the left of it.
        m_week->setGeometry(width() - pad - w.width(), y, w.width(), w.height());
        m_weekLabel->setGeometry(width() - pad - w.width() - 4 - wl.width(), y + (w.height() - wl.height()) / 2,
                                 wl.width(), wl.height());
    }
}

int PracticeBadge::timeWidth() const
{
    // Each digit counts with the width of the widest one, so "11:11" and "00:00" need the same
    // box. With digits up to 12 px and a colon of 6 px, "07:41" gives 4 * 12 + 6 + 2 = 56.
    const QFontMetrics m(m_today->font());
    int digit = 0;
    for (QChar c = u'0'; c <= u'9'; c = QChar(c.unicode() + 1))
        digit = std::max(digit, m.horizontalAdvance(c));
    const QString shown = m_today->text().isEmpty() ? QStringLiteral("00:00") : m_today->text();
    int width = 0;
    for (QChar c : shown)
        width += c.isDigit() ? digit : m.horizontalAdvance(c);
    return width + 2;
}

QSize PracticeBadge::sizeHint() const
{
    const int pad = 8;
    const QSize iconBox = m_pulse->sizeHint().isValid() ? m_pulse->sizeHint() : QSize(20, 20);
    // Measured at the full form's 22 points whatever arrange() has set, so the wanted size does
    // not shrink while the badge is compact.
    QFont f = m_today->font();
    f.setPointSizeF(22);
    const int full = pad + iconBox.width() + 4 + m_todayLabel->sizeHint().width() + kLabelGap
        + QFontMetrics(f).horizontalAdvance(QStringLiteral("00:00")) + 2 + pad;
    // As high as its two lines need: a label with its reading above (Japanese) is taller.
    const int lineH = std::max({iconBox.height(), QFontMetrics(f).height(), m_todayLabel->sizeHint().height()});
    const int weekH = std::max(m_week->sizeHint().height(), m_weekLabel->sizeHint().height());
    // The height adds up the full form's spacing from arrange(): with a first line of 34 and a
    // week line of 18 it is 8 + 34 + 2 + 18 + 8 = 70, raised to 72. The width is at least
    // kFullWidth, so a badge given its hint takes the full form.
    return QSize(std::max(kFullWidth, full), std::max(72, pad + lineH + 2 + weekH + pad));
}

void PracticeBadge::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void PracticeBadge::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // While the badge is hidden its labels post no layout requests to it, so texts and places are
    // brought up to date here.
    showState(m_timer.state());
    arrange();
}

bool PracticeBadge::event(QEvent *event)
{
    // A label read its words (mounted, another language): lay out again and ask the
    // holder for the width they need.
    if (event->type() == QEvent::LayoutRequest) {
        // QLabel also posts this request to its visible parent when its text changes. That is how
        // a time growing from "59:59" to "1:00:00" gets a new place, although showState() does not
        // call arrange().
        arrange();
        updateGeometry();
    }
    return QWidget::event(event);
}

void PracticeBadge::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // The week's text is built from the translations and stored in a plain label, so it stays
        // in the old language until it is set again.
        showState(m_timer.state());
        arrange();
    }
}

void PracticeBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

void PracticeBadge::mousePressEvent(QMouseEvent *event)
{
    // The compact form has no tap action, and neither does the badge before the goal.
    if (event->button() == Qt::LeftButton && !m_compact && goalMet()) {
        m_trigger.raise();
        event->accept();
        return;
    }
    // QWidget's handler ignores the event, so a press without an action here goes on to the
    // parent.
    QWidget::mousePressEvent(event);
}
