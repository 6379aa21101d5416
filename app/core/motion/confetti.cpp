/*
 * Plays one burst of falling confetti computed from a single progress value. makePieces() draws
 * the fixed traits of each piece from a seeded generator; frameOf() turns them and the progress
 * into position, angle and opacity, and paintFrame() draws the result. The first show decides
 * whether motion is on and schedules the 5 s run, and each animation tick repaints.
 */
#include "confetti.h"

#include "motion_enabled.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <random>

ConfettiBurst::ConfettiBurst(QWidget *parent) : QWidget(parent), m_pieces(makePieces()), m_c(this)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_c.setStartValue(0.0);
    m_c.setEndValue(1.0);
    m_c.setDuration(5000);
    connect(&m_c, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

ConfettiBurst::Pieces ConfettiBurst::makePieces()
{
    static const QColor colours[6] = {QColor::fromRgba(0xFFFF9C2A), QColor::fromRgba(0xFFFFD43B),
                                      QColor::fromRgba(0xFF94D82D), QColor::fromRgba(0xFFFF8FA3),
                                      QColor::fromRgba(0xFFFFD93D), QColor::fromRgba(0xFFFF6B9D)};
    std::mt19937 gen(kSeed);
    // 32-bit output over 2^32, so 1 is never reached. The order of the draws below is part of the
    // pattern: moving one changes the whole burst.
    auto u = [&gen] { return double(gen()) / 4294967296.0; };
    Pieces pieces{};
    for (Piece &p : pieces) {
        p.x = u();
        p.delay = u() * 0.45;
        p.speed = u() * 0.6 + 0.75;
        p.swayAmplitude = u() * 42 + 12;
        p.swayWaves = u() * 2.5 + 1.5;
        const bool positive = gen() < 2147483648u;
        p.spin = (u() * 5 + 2) * (positive ? 1 : -1);
        p.size = u() * 8 + 6;
        p.color = colours[gen() % 6];
        p.brush = QBrush(p.color);
    }
    return pieces;
}

std::optional<ConfettiBurst::PieceFrame> ConfettiBurst::frameOf(const Piece &piece, double a, QSizeF area)
{
    // The piece's own time, 0 until its delay has passed: at a = 0.5 with delay 0.2 it is 0.3 /
    // 0.8 = 0.375. makePieces() keeps delays below 0.45, so the divisor stays above 0.
    const double local = std::clamp((a - piece.delay) / (1 - piece.delay), 0.0, 1.0);
    if (local == 0)
        return std::nullopt;
    // Falls from 10 % above the top; the slowest, at speed 0.75, ends at 84 % of the height, so
    // the fade below has to remove it.
    const double y = (piece.speed * local * 1.25 - 0.1) * area.height();
    if (y > area.height() + 20)
        return std::nullopt;
    const double sway = std::sin(piece.swayWaves * local * 2 * M_PI) * piece.swayAmplitude;
    const double fade = local < 0.82 ? 1.0 : std::clamp(1 - (local - 0.82) / 0.18, 0.0, 1.0);
    return PieceFrame{QPointF(piece.x * area.width() + sway, y), local * piece.spin * 2 * M_PI, 0.95 * fade};
}

void ConfettiBurst::paintFrame(QPainter &painter, const Pieces &pieces, double progress, QSizeF area)
{
    // Per frame only the progress changes: transforms and opacity, no new brushes.
    const QTransform base = painter.transform();
    const double opacity = painter.opacity();
    painter.setPen(Qt::NoPen);
    for (const Piece &piece : pieces) {
        const auto f = frameOf(piece, progress, area);
        if (!f || f->alpha <= 0)
            continue;
        painter.setBrush(piece.brush);
        painter.setOpacity(opacity * f->alpha);
        // Each piece starts again from the caller's transform, or the moves would add up.
        QTransform t = base;
        t.translate(f->centre.x(), f->centre.y());
        t.rotateRadians(f->angleRad);
        painter.setTransform(t);
        const double r = 0.2 * piece.size;
        painter.drawRoundedRect(QRectF(-piece.size / 2, -piece.size / 4, piece.size, piece.size / 2), r, r);
    }
    painter.setTransform(base);
    painter.setOpacity(opacity);
}

double ConfettiBurst::progress() const { return m_c.currentValue().toDouble(); }

QSize ConfettiBurst::sizeHint() const { return m_motion ? QWidget::sizeHint() : QSize(0, 0); }

void ConfettiBurst::showEvent(QShowEvent *)
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    m_motion = motionEnabled(this);
    if (!m_motion) {
        setFixedSize(0, 0);
        return;
    }
    // Runs from the event loop, so visibility and the setting are checked then, in case either
    // changed meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && animationsEnabled(this))
            m_c.start();
    });
}

void ConfettiBurst::paintEvent(QPaintEvent *)
{
    if (!m_motion || progress() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintFrame(p, m_pieces, progress(), size());
}
