/*
 * Animates the alias line, the level bar and the badge by working out each frame from the injected
 * clock instead of counting frames. A change records its start time, a 16 ms timer asks for
 * repaints until the fixed length has passed, and painting computes the position for the moment it
 * runs. The bar and the badge leave this to a LinearRamp, while the alias line keeps its own step
 * and frame timers.
 */
#include "voice_help_motion.h"

#include "voice_help_style.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>

AliasMarquee::AliasMarquee(QStringList aliases, Clock &clock, QWidget *parent)
    : QWidget(parent), m_clock(clock), m_aliases(std::move(aliases))
{
    setObjectName(QStringLiteral("aliasLine"));
    setFixedHeight(kLineHeight);
    // One alias has nothing to step to, so the line then stays still without a timer. The check
    // also keeps an empty list away from the modulo below.
    if (m_aliases.size() > 1)
        m_timer = clock.periodic(usFromMs(kStepMs), [this] {
            // Saved before the index moves, because the slide draws both texts. With three aliases
            // the index runs 0, 1, 2, 0.
            m_previous = m_index;
            m_index = (m_index + 1) % int(m_aliases.size());
            m_stepUs = m_clock.nowUs();
            m_stepped = true;
            m_frames = m_clock.periodic(usFromMs(16), [this] {
                // Asked for before the end check, so the last tick still repaints and leaves the
                // new alias at rest.
                update();
                if (m_clock.nowUs() - m_stepUs >= usFromMs(kSlideMs))
                    m_frames.reset();
            });
            update();
        });
}

double AliasMarquee::slide() const
{
    // Until the first step m_stepUs holds no real start time, so the flag decides that the line is
    // at rest.
    if (!m_stepped)
        return 1;
    // A late tick can pass the end, hence the clamp. Halfway, at 240 ms, t is 0.5 and the eased
    // result 0.875.
    const double t = std::clamp(double(m_clock.nowUs() - m_stepUs) / double(usFromMs(kSlideMs)), 0.0, 1.0);
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
}

void AliasMarquee::drawAlias(QPainter &p, const QString &text, double dy)
{
    QFont f = font();
    f.setPixelSize(11);
    // Scaled down, never up, to fit the width.
    const int natural = QFontMetrics(f).horizontalAdvance(text);
    // A text 110 px wide in an 80 px line gets 11 * 80 / 110 = 8 px. The floor of 6 keeps the size
    // valid, though a very long text can still be wider than the line.
    if (natural > width() && natural > 0)
        f.setPixelSize(qMax(6, 11 * width() / natural));
    p.setFont(f);
    p.drawText(QRectF(rect()).translated(0, dy), Qt::AlignCenter, text);
}

void AliasMarquee::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setClipRect(rect());
    p.setPen(QColor(255, 255, 255, 150));
    const double e = slide();
    // Both texts move by the same e, so they stay exactly one line height apart. At rest the old
    // one is not drawn.
    if (e < 1)
        drawAlias(p, previous(), -kLineHeight * e);
    drawAlias(p, current(), kLineHeight * (1 - e));
}

// Start and target are equal, so value() gives the initial value at any time and no timer runs
// before the first moveTo().
LinearRamp::LinearRamp(Clock &clock, qint64 lengthMs, double value)
    : m_clock(clock), m_lengthUs(usFromMs(lengthMs)), m_from(value), m_to(value), m_startUs(clock.nowUs())
{
}

double LinearRamp::value() const
{
    // The length divides here, so it must be above zero.
    const double t = std::clamp(double(m_clock.nowUs() - m_startUs) / double(m_lengthUs), 0.0, 1.0);
    return m_from + (m_to - m_from) * t;
}

void LinearRamp::moveTo(double target, std::function<void()> frame)
{
    // A repeated target must not restart the clock, or a stream of equal values would keep
    // delaying the arrival.
    if (target == m_to)
        return;
    // Read before the target and start time change, since value() depends on both. Turned back to
    // 0 after 20 ms of an 80 ms move from 0 to 1, it starts at 0.25 and takes a full 80 ms again.
    m_from = value();
    m_to = target;
    m_startUs = m_clock.nowUs();
    run(std::move(frame));
}

void LinearRamp::run(std::function<void()> frame)
{
    // Replaces the timer of a move still under way, so only the newest frame callback keeps
    // running.
    m_frames = m_clock.periodic(usFromMs(16), [this, frame] {
        frame();
        if (m_clock.nowUs() - m_startUs >= m_lengthUs)
            m_frames.reset();
    });
    frame();
}

VoiceLevelBar::VoiceLevelBar(Clock &clock, double initialFill, QWidget *parent)
    : QWidget(parent), m_fill(clock, kMoveMs, initialFill)
{
    setObjectName(QStringLiteral("levelBar"));
    setFixedHeight(kHeight);
    setMinimumWidth(40);
}

void VoiceLevelBar::setFill(double fraction)
{
    // Clamped before the ramp compares targets, so 1.2 followed by 1.5 counts as no change.
    m_fill.moveTo(std::clamp(fraction, 0.0, 1.0), [this] { update(); });
}

double VoiceLevelBar::shownFill() const { return m_fill.value(); }

void VoiceLevelBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, (height() - kHeight) / 2.0, width(), kHeight);
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawRoundedRect(track, kHeight / 2.0, kHeight / 2.0);
    const double barWidth = shownFill() * width();
    if (barWidth <= 0)
        return;
    const QRectF bar(track.left(), track.top(), barWidth, kHeight);
    // Along the bar, not the track: a short bar is green to orange too.
    QLinearGradient colours(bar.topLeft(), bar.topRight());
    colours.setColorAt(0, QColor(0x00, 0xE6, 0x76));
    colours.setColorAt(0.6, QColor(0xFF, 0xFF, 0x00));
    colours.setColorAt(1, QColor(0xFF, 0x98, 0x00));
    p.setBrush(colours);
    // A bar 4 px wide gets a horizontal radius of 2 instead of 5, so its ends never overlap.
    p.drawRoundedRect(bar, qMin(kHeight / 2.0, barWidth / 2), kHeight / 2.0);
}

const QColor VoiceBadge::kOnDisc = QColor(0x69, 0xF0, 0xAE, 46);
const QColor VoiceBadge::kOffDisc = QColor(255, 255, 255, 15);
const QColor VoiceBadge::kOnIcon = QColor(0x69, 0xF0, 0xAE);
const QColor VoiceBadge::kOffIcon = QColor(255, 255, 255, 97);

VoiceBadge::VoiceBadge(Clock &clock, bool listening, QWidget *parent)
    : QWidget(parent), m_on(clock, kChangeMs, listening ? 1 : 0)
{
    setObjectName(QStringLiteral("voiceBadge"));
    setFixedSize(kSize, kSize);
}

// The ramp's target is the only record of the state: listening() and icon() read it and flip at
// once, while shownOn() follows over time.
void VoiceBadge::setListening(bool listening) { m_on.moveTo(listening ? 1 : 0, [this] { update(); }); }

// Linear: the change has no curve of its own.
double VoiceBadge::shownOn() const { return m_on.value(); }

QColor VoiceBadge::discColour() const { return mixVoiceHelpColours(kOffDisc, kOnDisc, shownOn()); }

void VoiceBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(discColour());
    p.drawEllipse(QRectF(rect()));
    // Centres the icon: (36 - 20) / 2 leaves 8 px on each side.
    const QRectF box(QPointF(kSize - kIconSize, kSize - kIconSize) / 2, QSizeF(kIconSize, kIconSize));
    paintVoiceHelpIconIn(p, box, icon(), listening() ? kOnIcon : kOffIcon, devicePixelRatioF());
}
