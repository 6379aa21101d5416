#pragma once

#include <QColor>
#include <QWidget>

// The few rounded glyphs the kit draws itself instead of taking them from an icon font.
enum class KitGlyph { backArrow, closeCross, minusCircle, plusCircle, playCircle, pauseCircle };

void paintKitGlyph(QPainter &painter, const QRectF &box, KitGlyph glyph, const QColor &color);

class GlyphView : public QWidget
{
    Q_OBJECT
public:
    GlyphView(KitGlyph glyph, double size, QColor color, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    void setGlyph(KitGlyph glyph);
    QColor color() const { return m_color; }
    QSize sizeHint() const override;
    // Draws the glyph as paintEvent does, with the widget's origin at origin.
    void paintAt(QPainter &painter, QPointF origin) const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    KitGlyph m_glyph;
    double m_size;
    QColor m_color;
};
