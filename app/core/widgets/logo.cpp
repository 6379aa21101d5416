/*
 * Draws a rounded gradient tile with a letter glyph and, beside it, the rest of the name as text.
 * A looping animation runs a phase from 0 to 1 and asks for a repaint at each change; painting
 * turns the current phase into a pose and applies it to the tile alone. When animation is off, the
 * same painting code uses the fixed still pose.
 */
#include "logo.h"

#include "core/motion/curves.h"
#include "core/theme/child_friendly_theme.h"
#include "surfaces.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace {
constexpr double kHeadroom = 8; // room for the bob above the tile
}

// The four phase ranges join without a jump: each starts at the rotation, lift and scale where the
// one before ends. The last ends at -4 degrees, no lift and scale 1, where the first begins, so
// the loop has no visible seam.
PalvoLogo::TilePose PalvoLogo::poseAt(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    const QEasingCurve easeOut = MotionCurves::easeOut();
    if (x < 0.35) {
        const double t = easeOut.valueForProgress(x / 0.35);
        return {8 * t - 4, -6 * t, 1 + 0.06 * t};
    }
    // Swings back from the peak: at 0.35 the pose is 4 degrees, 6 px up, scale 1.06; at 0.5 it is
    // -2 degrees, 2 px up, scale 1.02.
    if (x < 0.5) {
        const double u = (x - 0.35) / 0.15;
        return {4 - 6 * u, 4 * u - 6, 1.06 - 0.04 * u};
    }
    if (x < 0.65) {
        const double u = (x - 0.5) / 0.15;
        return {4 * u - 2, -2 - 2 * u, 1.02 + 0.02 * u};
    }
    const double t = easeOut.valueForProgress((x - 0.65) / 0.35);
    return {2 - 6 * t, 4 * t - 4, 1.04 - 0.04 * t};
}

QString PalvoLogo::nameRest() { return QStringLiteral("alvo"); }

PalvoLogo::PalvoLogo(double size, bool animate, bool onDark, QWidget *parent)
    : QWidget(parent), m_size(size), m_animate(false), m_onDark(onDark), m_ctl(this)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_ctl.setStartValue(0.0);
    m_ctl.setEndValue(1.0);
    m_ctl.setDuration(2400);
    m_ctl.setLoopCount(-1);
    connect(&m_ctl, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Needs m_size, as the hint is worked out from it and the name's font.
    setFixedSize(sizeHint());
    setAnimate(animate);
}

void PalvoLogo::setAnimate(bool animate)
{
    m_animate = animate;
    // Asking again while it runs leaves the loop where it is instead of jumping back to phase 0.
    if (animate && !isRunning())
        m_ctl.start();
    else if (!animate && m_ctl.state() != QAbstractAnimation::Stopped)
        m_ctl.stop();
    // A stopped animation sends no more value changes, so this repaint is what brings the still
    // pose.
    update();
}

PalvoLogo::TilePose PalvoLogo::currentPose() const
{
    if (!m_animate || m_ctl.state() == QAbstractAnimation::Stopped)
        return stillPose();
    return poseAt(m_ctl.currentValue().toDouble());
}

QColor PalvoLogo::nameColor() const { return m_onDark ? QColor(Qt::white) : PalvoColors::ink; }

QFont PalvoLogo::nameFont() const
{
    QFont f;
    // QFont accepts only pixel sizes above zero, hence the floor of 1. A 40 px tile gives a 24 px
    // name.
    f.setPixelSize(std::max(1, qRound(0.6 * m_size)));
    f.setWeight(QFont::Black);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.005 * m_size);
    return f;
}

QRectF PalvoLogo::nameRect() const
{
    const QFontMetricsF fm(nameFont());
    const double x = m_size + 0.22 * m_size;
    // Centred on the resting tile's height, not on the bobbing one.
    return QRectF(x, kHeadroom + (m_size - fm.height()) / 2, fm.horizontalAdvance(nameRest()) + 2, fm.height());
}

QSize PalvoLogo::sizeHint() const
{
    // Room for the bob (up 6 px, scale 1.06) and the shadow below.
    const QRectF name = nameRect();
    return QSize(qCeil(name.right()), qCeil(m_size * 1.2 + 12));
}

void PalvoLogo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, kHeadroom, m_size, m_size);
    const TilePose pose = currentPose();

    // The painter applies the last transform first: the tile is scaled about its centre, then
    // rotated about its bottom centre, then lifted. Reordering these calls would shift the pivots.
    p.save();
    p.translate(0, pose.dy);
    const QPointF bottomCentre(tile.center().x(), tile.bottom());
    p.translate(bottomCentre);
    p.rotate(pose.rotationDeg);
    p.translate(-bottomCentre);
    p.translate(tile.center());
    p.scale(pose.scale, pose.scale);
    p.translate(-tile.center());
    const double radius = 0.35 * m_size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFFC85A3C));
    // The shadow goes first, under the tile, and shares its transform, so both move together.
    p.drawRoundedRect(tile.translated(0, 0.075 * m_size), radius, radius);
    QLinearGradient g(tile.topLeft(), tile.bottomRight());
    g.setColorAt(0, QColor::fromRgba(0xFF6E63FD));
    g.setColorAt(0.5, QColor::fromRgba(0xFFB66FAA));
    g.setColorAt(1, QColor::fromRgba(0xFFFD7B56));
    p.setBrush(g);
    p.drawRoundedRect(tile, radius, radius);
    const double glyph = 0.78 * m_size;
    PalvoPGlyph::paint(p, QRectF(tile.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)));
    // Dropping the transform here keeps the name still while the tile bobs.
    p.restore();

    p.setFont(nameFont());
    p.setPen(nameColor());
    p.drawText(nameRect(), Qt::AlignLeft | Qt::AlignVCenter, nameRest());
}
