#pragma once

#include <QBrush>
#include <QColor>
#include <QPointF>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <optional>

class QPainter;

// Falling confetti over the whole view, once, over 5 s. Every burst shows the
// same pattern (fixed seed). Transparent to the mouse; a zero-size box with
// motion off.
class ConfettiBurst : public QWidget
{
    Q_OBJECT
public:
    struct Piece
    {
        double x, delay, speed, swayAmplitude, swayWaves, spin, size;
        QColor color;
        QBrush brush; // made once with the piece
    };
    struct PieceFrame
    {
        QPointF centre;
        double angleRad;
        double alpha;
    };
    static constexpr int kPieces = 90;
    static constexpr unsigned kSeed = 20260819u;
    using Pieces = std::array<Piece, kPieces>;

    explicit ConfettiBurst(QWidget *parent = nullptr);

    static Pieces makePieces();
    // Where a piece is at progress a in a W x H area; none while it is not drawn.
    static std::optional<PieceFrame> frameOf(const Piece &piece, double progress, QSizeF area);
    static void paintFrame(QPainter &painter, const Pieces &pieces, double progress, QSizeF area);

    const Pieces &pieces() const { return m_pieces; }
    double progress() const;
    QVariantAnimation *animation() { return &m_c; }
    bool isActive() const { return m_motion; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    Pieces m_pieces;
    QVariantAnimation m_c;
    bool m_motion = true;
    bool m_scheduled = false;
};
