#include "ab_guide_overlay.h"

#include "features/player/view/view_texts.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QVariantAnimation>

#include <cmath>

namespace {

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

} // namespace

double loopingHopLift(int index, int count, double v)
{
    Q_UNUSED(count);
    double phase = std::fmod(v - 0.13 * index, 1.0);
    if (phase < 0)
        phase += 1.0;
    return phase < 0.3 ? 8 * std::sin(phase / 0.3 * M_PI) : 0.0;
}

double loopingHopPointSize(int characters) { return characters <= 10 ? 18 : 15; }

AbGuideOverlay::AbGuideOverlay(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_wave = new QVariantAnimation(this);
    m_wave->setStartValue(0.0);
    m_wave->setEndValue(1.0);
    m_wave->setLoopCount(-1);
    connect(m_wave, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void AbGuideOverlay::setStage(AbPickStage stage)
{
    if (stage == m_stage)
        return;
    m_stage = stage;
    // Chips pulse over 900 ms forth and back; the banner waves over 1400 ms.
    m_wave->stop();
    if (stage == AbPickStage::active) {
        m_wave->setDuration(1400);
        m_wave->start();
    } else if (stage != AbPickStage::idle) {
        m_wave->setDuration(900);
        m_wave->start();
    }
    update();
}

void AbGuideOverlay::paintEvent(QPaintEvent *)
{
    if (m_stage == AbPickStage::idle)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_stage == AbPickStage::active)
        paintBanner(p);
    else
        paintChips(p, m_stage == AbPickStage::settling);
}

void AbGuideOverlay::paintChips(QPainter &p, bool settling)
{
    const AppLocalizations &t = viewTexts(this);
    const double v = m_wave->currentValue().toDouble();
    const double eased = 0.5 - 0.5 * std::cos(v * 2 * M_PI); // forth and back
    const auto chip = [&](const QRectF &box, const QString &text, const QColor &colour, bool lit, bool pulsing) {
        p.save();
        p.translate(box.center());
        if (pulsing)
            p.scale(1 + 0.1 * eased, 1 + 0.1 * eased);
        const QRectF r(-box.width() / 2, -box.height() / 2, box.width(), box.height());
        if (pulsing) {
            QColor glow = colour;
            glow.setAlphaF(0.55 - 0.45 * eased);
            p.setPen(QPen(glow, 2 + 6 * eased));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, 18, 18);
        }
        p.setPen(QPen(lit ? QColor(Qt::white) : QColor(255, 255, 255, 90), 2));
        p.setBrush(lit ? colour : QColor(0, 0, 0, 150));
        p.drawRoundedRect(r, 18, 18);
        QFont f = p.font();
        f.setBold(true);
        f.setPointSizeF(18);
        p.setFont(f);
        p.setPen(lit ? QColor(Qt::white) : QColor(255, 255, 255, 178));
        p.drawText(r, Qt::AlignCenter, text);
        p.restore();
    };
    const double cx = width() / 2.0;
    const QRectF badge(cx - 80, 60, 160, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0x9C, 0x2A));
    p.drawRoundedRect(badge, 22, 22);
    QFont f = p.font();
    f.setWeight(QFont::Black);
    f.setPointSizeF(22);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, t.lblLoop());
    const double top = badge.bottom() + 16;
    chip(QRectF(cx - 150, top, 110, 48), t.lblFromHere(), QColor(0x4D, 0xAB, 0xF7), true, !settling);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 160));
    p.drawEllipse(QPointF(cx, top + 24), 18, 18);
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(QPointF(cx - 7, top + 24), QPointF(cx + 7, top + 24));
    p.drawLine(QPointF(cx + 2, top + 18), QPointF(cx + 7, top + 24));
    p.drawLine(QPointF(cx + 2, top + 30), QPointF(cx + 7, top + 24));
    chip(QRectF(cx + 40, top, 110, 48), t.lblToHere(), QColor(0xF7, 0x83, 0xAC), settling, settling);
}

void AbGuideOverlay::paintBanner(QPainter &p)
{
    const QStringList letters = characters(viewTexts(this).mx7());
    const int n = int(letters.size());
    QFont f = p.font();
    f.setWeight(QFont::Black);
    f.setPointSizeF(loopingHopPointSize(n));
    p.setFont(f);
    const QFontMetricsF metrics(f);
    double textWidth = 0;
    for (const QString &c : letters)
        textWidth += metrics.horizontalAdvance(c);
    const QRectF box(width() - 16 - textWidth - 24, height() - 88 - metrics.height() - 16, textWidth + 24,
                     metrics.height() + 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 170));
    p.drawRoundedRect(box, 12, 12);
    const double v = m_wave->currentValue().toDouble();
    double x = box.left() + 12;
    const double baseline = box.bottom() - 8 - metrics.descent();
    for (int i = 0; i < n; ++i) {
        const double lift = loopingHopLift(i, n, v);
        p.setPen(QColor(0, 0, 0, 160));
        p.drawText(QPointF(x + 1, baseline - lift + 1.5), letters.at(i));
        p.setPen(rainbowAt(i, n));
        p.drawText(QPointF(x, baseline - lift), letters.at(i));
        x += metrics.horizontalAdvance(letters.at(i));
    }
}
