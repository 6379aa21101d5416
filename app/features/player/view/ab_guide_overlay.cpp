/*
 * Paints a click-through guide for picking a loop's two ends: a badge with two chips, then a
 * hopping rainbow banner once the loop is active. setStage starts a cross-fade from the stage that
 * was on show, and runAnimations keeps just the endless animations those stages need; animation
 * ticks ask for a repaint, and painting reads the current values. guideBox and loopingBox work out
 * the layout from the translated texts on each call, for painting and for the box getters, so
 * their paddings must agree with the offsets used in paintGuide, paintChip and paintBanner.
 */
#include "ab_guide_overlay.h"

#include "core/i18n/l10n.h"

#include "core/icons/icon_views.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Splits at grapheme boundaries, so an emoji or a letter with a combining mark stays one piece and
// hops whole; an empty text gives an empty list.
QStringList characters(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        out << text.mid(from, finder.position() - from);
        from = finder.position();
    }
    return out;
}

const QColor kRainbow[6] = {QColor(0xFF, 0xB3, 0x00), QColor(0xFF, 0x8A, 0x3D), QColor(0xFF, 0x5C, 0x8A),
                            QColor(0xB3, 0x6B, 0xFF), QColor(0x4D, 0xAB, 0xF7), QColor(0x51, 0xCF, 0x66)};
const QColor kOrange(0xE8, 0x59, 0x0C); // white words on it read at 3.6:1
const QColor kChipA(0x4D, 0xAB, 0xF7);
const QColor kChipB(0xF7, 0x83, 0xAC);

// Spreads the six colours over the whole text and blends neighbours: index 1 of 4 gives x = 1.67,
// two thirds of the way from the second colour to the third, (255, 107, 112). The last index gives
// x = 5, where k and k1 meet on the sixth. A single letter takes the first colour, which also
// avoids dividing by zero.
QColor rainbowAt(int index, int count)
{
    if (count <= 1)
        return kRainbow[0];
    const double x = double(index) / double(count - 1) * 5;
    const int k = std::clamp(int(std::floor(x)), 0, 5);
    const int k1 = std::min(k + 1, 5);
    const double f = x - k;
    const auto mix = [f](int a, int b) { return int(std::lround(a + (b - a) * f)); };
    return QColor(mix(kRainbow[k].red(), kRainbow[k1].red()), mix(kRainbow[k].green(), kRainbow[k1].green()),
                  mix(kRainbow[k].blue(), kRainbow[k1].blue()));
}

QColor towardWhite(const QColor &c, double f)
{
    return QColor(int(c.red() + (255 - c.red()) * f), int(c.green() + (255 - c.green()) * f),
                  int(c.blue() + (255 - c.blue()) * f));
}

// The chips' small pictures, drawn so they need no font: a flag, a finish flag, a question mark.
enum ChipIcon { flag, finishFlag, question };

void paintChipIcon(QPainter &p, const QRectF &box, int icon, const QColor &colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = box.width();
    const QPointF o = box.topLeft();
    if (icon == question) {
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(int(s));
        p.setFont(f);
        p.setPen(colour);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
        p.restore();
        return;
    }
    p.setPen(QPen(colour, std::max(2.0, s / 11), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(o + QPointF(s * 0.2, s * 0.08), o + QPointF(s * 0.2, s * 0.95));
    const QRectF cloth(o + QPointF(s * 0.24, s * 0.1), QSizeF(s * 0.62, s * 0.42));
    p.setPen(Qt::NoPen);
    if (icon == flag) {
        QPainterPath path;
        path.moveTo(cloth.topLeft());
        path.lineTo(cloth.right(), cloth.center().y() - s * 0.04);
        path.lineTo(cloth.bottomLeft());
        path.closeSubpath();
        p.setBrush(colour);
        p.drawPath(path);
    } else {
        p.setBrush(colour);
        p.drawRect(cloth);
        QColor dark(0, 0, 0, 170);
        p.setBrush(dark);
        const double cw = cloth.width() / 4, ch = cloth.height() / 2;
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 4; ++col)
                if ((row + col) % 2)
                    p.drawRect(QRectF(cloth.left() + col * cw, cloth.top() + row * ch, cw, ch));
    }
    p.restore();
}

void paintStar(QPainter &p, const QPointF &centre, double radius, double opacity)
{
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? radius * 0.45 : radius;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF at = centre + QPointF(r * std::cos(angle), r * std::sin(angle));
        if (i == 0)
            star.moveTo(at);
        else
            star.lineTo(at);
    }
    star.closeSubpath();
    p.save();
    // Multiplied, not set, so a star also fades with its stage during a cross-fade.
    p.setOpacity(p.opacity() * opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xD4, 0x3B));
    p.drawPath(star);
    p.restore();
}

QFont weighted(const QFont &base, QFont::Weight weight, double points)
{
    QFont f = base;
    f.setWeight(weight);
    f.setPointSizeF(points);
    return f;
}

constexpr double kChipHeight = 52;
constexpr double kChipIcon = 22;
constexpr double kArrowRadius = 18;
constexpr double kGap = 14;

} // namespace

double loopingHopLift(int index, int count, double v)
{
    Q_UNUSED(count);
    // Each letter trails the one before by 0.13 of a cycle and hops during the first 0.3 of its
    // own. With v = 0.28, letter 1 is at 0.15, the top of its 8 px arc, and letter 3 at -0.11,
    // which wraps to 0.89 and rests. fmod keeps the minus sign, hence the added 1.
    double phase = std::fmod(v - 0.13 * index, 1.0);
    if (phase < 0)
        phase += 1.0;
    return phase < 0.3 ? 8 * std::sin(phase / 0.3 * M_PI) : 0.0;
}

// Ten characters still get 18 pt, eleven get 15; layout and painting must pass the same count or
// the text would not fit its box.
double loopingHopPointSize(int characters) { return characters <= 10 ? 18 : 15; }

QString abPickStageName(AbPickStage stage)
{
    switch (stage) {
    case AbPickStage::idle: return QStringLiteral("idle");
    case AbPickStage::pickingEnd: return QStringLiteral("pickingEnd");
    case AbPickStage::settling: return QStringLiteral("settling");
    case AbPickStage::active: return QStringLiteral("active");
    }
    return {};
}

AbGuideOverlay::AbGuideOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("abGuide"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const auto animation = [this](int ms, int loops) {
        auto *a = new QVariantAnimation(this);
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        a->setDuration(ms);
        a->setLoopCount(loops);
        connect(a, &QVariantAnimation::valueChanged, this, [this] { update(); });
        return a;
    };
    m_fade = animation(kFadeMs, 1);
    m_pulse = animation(kPulseMs, -1);
    m_wave = animation(kWaveMs, -1);
    // Once the fade is over the outgoing stage no longer counts, and runAnimations can stop the
    // loop only it needed.
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        m_previous = m_stage;
        runAnimations();
        update();
    });
}

void AbGuideOverlay::setStage(AbPickStage stage)
{
    if (stage == m_stage)
        return;
    // Before the half-way point the older stage is still the stronger picture, so it stays the one
    // to fade out: idle to pickingEnd cut off at 0.3 by settling fades from idle, at 0.7 from
    // pickingEnd. Read before the fade is stopped, as that changes its state.
    m_previous = m_fade->state() == QAbstractAnimation::Running && m_fade->currentValue().toDouble() < 0.5 ? m_previous
                                                                                                          : m_stage;
    m_stage = stage;
    m_fade->stop();
    m_fade->start();
    runAnimations();
    update();
    Q_EMIT stageChanged(stage);
}

// The pulse runs while a chip pulses, the wave while the banner shows; neither when idle.
void AbGuideOverlay::runAnimations()
{
    // The outgoing stage counts until the fade ends, or its chips or banner would freeze while
    // still visible.
    const auto shown = [this](AbPickStage s) {
        return m_stage == s || (m_previous == s && m_fade->state() == QAbstractAnimation::Running);
    };
    const bool pulse = shown(AbPickStage::pickingEnd) || shown(AbPickStage::settling);
    const bool wave = shown(AbPickStage::active);
    // A loop already running goes on from pickingEnd to settling, so the pulse doesn't jump.
    if (pulse && m_pulse->state() != QAbstractAnimation::Running)
        m_pulse->start();
    else if (!pulse)
        m_pulse->stop();
    if (wave && m_wave->state() != QAbstractAnimation::Running)
        m_wave->start();
    else if (!wave)
        m_wave->stop();
}

void AbGuideOverlay::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        update();
}

void AbGuideOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Both stages are equal when a change is taken back early in its fade, as idle, pickingEnd,
    // idle within the first half; the stage is then painted once at full strength instead of
    // dimming.
    const bool fading = m_fade->state() == QAbstractAnimation::Running && m_previous != m_stage;
    const double f = fading ? m_fade->currentValue().toDouble() : 1.0;
    if (fading) {
        p.setOpacity(1 - f);
        paintStage(p, m_previous);
    }
    p.setOpacity(f);
    paintStage(p, m_stage);
}

void AbGuideOverlay::paintStage(QPainter &p, AbPickStage stage)
{
    switch (stage) {
    case AbPickStage::idle: break;
    case AbPickStage::pickingEnd: paintGuide(p, false); break;
    case AbPickStage::settling: paintGuide(p, true); break;
    case AbPickStage::active: paintBanner(p); break;
    }
}

QRectF AbGuideOverlay::badgeBox() const
{
    return m_stage == AbPickStage::pickingEnd || m_stage == AbPickStage::settling ? guideBox(0) : QRectF();
}

QRectF AbGuideOverlay::chipBox(bool b) const
{
    return m_stage == AbPickStage::pickingEnd || m_stage == AbPickStage::settling ? guideBox(b ? 2 : 1) : QRectF();
}

QRectF AbGuideOverlay::bannerBox() const { return m_stage == AbPickStage::active ? loopingBox() : QRectF(); }

// 0: the badge, 1: the A chip, 2: the B chip.
QRectF AbGuideOverlay::guideBox(int which) const
{
    const QFontMetricsF m(weighted(font(), QFont::Black, 22));
    const double w = 20 + 30 + 10 + m.horizontalAdvance(l10n(this).lblLoop()) + 24;
    const double h = std::max(48.0, m.height() + 16);
    const QRectF badge(width() / 2.0 - w / 2, 60, w, h);
    if (which == 0)
        return badge;
    const AppLocalizations &t = l10n(this);
    const QFontMetricsF chip(weighted(font(), QFont::Bold, 18));
    const auto chipWidth = [&](const QString &text) { return 18 + kChipIcon + 8 + chip.horizontalAdvance(text) + 20; };
    const double wa = chipWidth(t.lblFromHere()), wb = chipWidth(t.lblToHere());
    // For chips 150 and 130 wide the row is 344. In an 800 px widget it starts at 228, chip A ends
    // at 378 and chip B starts at 442, which leaves 14 px on both sides of the 36 px arrow disc.
    const double row = wa + kGap + 2 * kArrowRadius + kGap + wb;
    const double left = width() / 2.0 - row / 2;
    const double top = badge.bottom() + 18;
    return which == 2 ? QRectF(left + wa + 2 * kGap + 2 * kArrowRadius, top, wb, kChipHeight)
                      : QRectF(left, top, wa, kChipHeight);
}

QRectF AbGuideOverlay::loopingBox() const
{
    const QStringList letters = characters(l10n(this).mx7());
    const QFontMetricsF metrics(weighted(font(), QFont::Black, loopingHopPointSize(int(letters.size()))));
    // Widths are added letter by letter because paintBanner advances the same way; measuring the
    // whole string could differ through kerning.
    double textWidth = 0;
    for (const QString &c : letters)
        textWidth += metrics.horizontalAdvance(c);
    const double w = textWidth + 28, h = metrics.height() + 20;
    return QRectF(width() - 16 - w, height() - 88 - h, w, h);
}

void AbGuideOverlay::paintGuide(QPainter &p, bool settling)
{
    const AppLocalizations &t = l10n(this);
    const QRectF badge = guideBox(0), a = guideBox(1), b = guideBox(2);

    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(badge.translated(0, 3), badge.height() / 2, badge.height() / 2);
    p.setBrush(kOrange);
    p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    paintPalvoIcon(p, QRectF(badge.left() + 20, badge.center().y() - 15, 30, 30), PalvoIcon::loopAll, true, false);
    p.setFont(weighted(font(), QFont::Black, 22));
    p.setPen(Qt::white);
    p.drawText(QRectF(badge.left() + 60, badge.top(), badge.width() - 60 - 20, badge.height()),
               Qt::AlignVCenter | Qt::AlignLeft, t.lblLoop());
    p.restore();

    // Chip A is lit in both stages, so its unlit icon never shows. It pulses until settling, when
    // chip B lights up, takes over the pulse and swaps its question mark for the finish flag.
    paintChip(p, a, t.lblFromHere(), kChipA, true, !settling, flag, flag);
    const QPointF arrow((a.right() + b.left()) / 2, a.center().y());
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 160));
    p.drawEllipse(arrow, kArrowRadius, kArrowRadius);
    paintPalvoLineIcon(p, QRectF(arrow - QPointF(12, 12), QSizeF(24, 24)), PalvoLineIcon::forward, Qt::white);
    p.restore();
    paintChip(p, b, t.lblToHere(), kChipB, settling, settling, finishFlag, question);
}

void AbGuideOverlay::paintChip(QPainter &p, const QRectF &box, const QString &text, const QColor &colour, bool lit,
                               bool pulsing, int litIcon, int unlitIcon)
{
    const double v = m_pulse->currentValue().toDouble();
    // v = 0.25 and v = 0.75 both give 0.5, where the chip is 1.05 times its size; the value is 0
    // at both ends of a loop, so the restart isn't visible.
    const double raw = v < 0.5 ? v * 2 : 2 - v * 2; // forth and back
    const double e = pulsing ? QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(raw) : 0;
    p.save();
    // With the origin at the centre the chip grows evenly to all sides; everything up to restore
    // uses these coordinates.
    p.translate(box.center());
    if (pulsing)
        p.scale(1 + 0.1 * e, 1 + 0.1 * e);
    const QRectF r(-box.width() / 2, -box.height() / 2, box.width(), box.height());
    const double radius = r.height() / 2;
    if (pulsing) {
        // The glow: spread 2 + 6t, blurred over 8 + 14t, fading as it grows.
        const double spread = 2 + 6 * e, blur = 8 + 14 * e, opacity = 0.55 - 0.45 * e;
        const int rings = 6;
        p.setBrush(Qt::NoBrush);
        // Outermost ring first, so the stronger inner ones lie on top. At e = 0 the sixth ring
        // sits 6 px out with alpha 0.046 and the first 2.7 px out with 0.275; the pens are wider
        // than the step between rings, so they merge into one glow.
        for (int i = rings; i >= 1; --i) {
            const double grow = spread + blur * i / rings / 2;
            QColor glow = colour;
            glow.setAlphaF(std::clamp(opacity * (1.0 - double(i - 1) / rings) / 2, 0.0, 1.0));
            p.setPen(QPen(glow, blur / rings + 1));
            p.drawRoundedRect(r.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
        }
    }
    if (lit) {
        QLinearGradient fill(r.topLeft(), r.bottomRight());
        fill.setColorAt(0, towardWhite(colour, 0.15));
        fill.setColorAt(1, colour);
        p.setBrush(fill);
        p.setPen(QPen(Qt::white, 3));
    } else {
        p.setBrush(QColor(0, 0, 0, 150));
        p.setPen(QPen(QColor(255, 255, 255, 90), 2));
    }
    p.drawRoundedRect(r, radius, radius);
    const QColor ink = lit ? QColor(Qt::white) : QColor(255, 255, 255, 178);
    paintChipIcon(p, QRectF(r.left() + 18, -kChipIcon / 2, kChipIcon, kChipIcon), lit ? litIcon : unlitIcon, ink);
    p.setFont(weighted(font(), QFont::Bold, 18));
    p.setPen(ink);
    p.drawText(QRectF(r.left() + 18 + kChipIcon + 8, r.top(), r.width() - 18 - kChipIcon - 8 - 20, r.height()),
               Qt::AlignVCenter | Qt::AlignLeft, text);
    p.restore();
    if (pulsing) {
        // Three sparkles just outside the box, each on its own phase.
        const struct { double phase; QPointF at; } sparkles[3] = {
            {0.0, box.topLeft() + QPointF(-22 + 8, -16 + 8)},
            {0.33, box.topRight() + QPointF(22 - 8, -18 + 8)},
            {0.66, box.bottomRight() + QPointF(18 - 8, 16 - 8)},
        };
        // Painted after restore, in widget coordinates, so they keep their size and place while
        // the chip swells.
        for (const auto &s : sparkles) {
            const double u = std::fmod(v + s.phase, 1.0);
            // Opacity is 0 where u wraps, so a star vanishes before it starts over; it is
            // brightest at u = 0.5 and bobs 3 px up and down once per loop.
            paintStar(p, s.at + QPointF(0, 3 * std::sin(2 * u * M_PI)), 8, 0.95 * std::abs(std::sin(u * M_PI)));
        }
    }
}

void AbGuideOverlay::paintBanner(QPainter &p)
{
    const QStringList letters = characters(l10n(this).mx7());
    const int n = int(letters.size());
    const QFont f = weighted(font(), QFont::Black, loopingHopPointSize(n));
    const QFontMetricsF metrics(f);
    const QRectF box = loopingBox();
    p.save();
    p.setFont(f);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 170));
    p.drawRoundedRect(box, 12, 12);
    const double v = m_wave->currentValue().toDouble();
    double x = box.left() + 14;
    // Half of the 20 px that loopingBox adds to the height lies below the text; the other 10 px on
    // top take the 8 px hop.
    const double baseline = box.bottom() - 10 - metrics.descent();
    for (int i = 0; i < n; ++i) {
        const double lift = loopingHopLift(i, n, v);
        p.setPen(QColor(0, 0, 0, 160));
        p.drawText(QPointF(x + 1, baseline - lift + 1.5), letters.at(i));
        p.setPen(rainbowAt(i, n));
        p.drawText(QPointF(x, baseline - lift), letters.at(i));
        x += metrics.horizontalAdvance(letters.at(i));
    }
    p.restore();
}
