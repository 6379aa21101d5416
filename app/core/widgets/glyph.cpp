/*
 * Draws the kit's glyphs as strokes and fills on a 24 by 24 grid scaled to the asked box.
 * GlyphView keeps a glyph, size and colour; its paintEvent and paintAt both end in paintKitGlyph,
 * so a glyph drawn through another widget's painter looks the same.
 */
#include "glyph.h"

#include <QPainter>
#include <QPainterPath>

void paintKitGlyph(QPainter &p, const QRectF &box, KitGlyph glyph, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // The pen scales along: in a box of 48 the 2.4 stroke comes out 4.8 wide.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 2.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case KitGlyph::backArrow: {
        QPainterPath path;
        path.moveTo(11, 5);
        path.lineTo(4, 12);
        path.lineTo(11, 19);
        path.moveTo(4.5, 12);
        path.lineTo(20, 12);
        p.drawPath(path);
        break;
    }
    case KitGlyph::closeCross:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case KitGlyph::minusCircle:
    case KitGlyph::plusCircle:
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        if (glyph == KitGlyph::plusCircle)
            p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
        break;
    case KitGlyph::playCircle:
    case KitGlyph::pauseCircle: {
        // Filled discs with the sign cut out of them.
        QPainterPath disc;
        disc.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath sign;
        if (glyph == KitGlyph::playCircle) {
            sign.moveTo(9.5, 7.5);
            sign.lineTo(16.5, 12);
            sign.lineTo(9.5, 16.5);
            sign.closeSubpath();
        } else {
            sign.addRect(QRectF(8.5, 7.5, 2.5, 9));
            sign.addRect(QRectF(13, 7.5, 2.5, 9));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The sign is a real hole, so what lies behind the disc shows through it.
        p.drawPath(disc.subtracted(sign));
        break;
    }
    }
    // Gives the caller back its own transform, pen, brush and render hints.
    p.restore();
}

GlyphView::GlyphView(KitGlyph glyph, double size, QColor color, QWidget *parent)
    : QWidget(parent), m_glyph(glyph), m_size(size), m_color(color)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // No setter changes m_size, so the size is fixed once here and the setters need only a
    // repaint.
    setFixedSize(sizeHint());
}

void GlyphView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void GlyphView::setGlyph(KitGlyph glyph)
{
    m_glyph = glyph;
    update();
}

// Rounded up so a fractional size is not clipped: 18.5 takes 19 pixels but still paints at 18.5.
QSize GlyphView::sizeHint() const { return QSize(qCeil(m_size), qCeil(m_size)); }

void GlyphView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintAt(p, QPointF(0, 0));
}

void GlyphView::paintAt(QPainter &painter, QPointF origin) const
{
    paintKitGlyph(painter, QRectF(origin, QSizeF(m_size, m_size)), m_glyph, m_color);
}
