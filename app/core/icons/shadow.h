#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>

class QPainter;
class QRectF;

struct BoxShadow
{
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    bool operator==(const BoxShadow &) const = default;
};

// The kit's two-layer shadow recipe: a hard shadow in a darker tint of the fill
// and a soft warm one below it.
class PalvoShadow
{
public:
    static QList<BoxShadow> tinted(const QColor &color, double depth);
    static QList<BoxShadow> tintedPressed(const QColor &color);
};

// HSL helpers shared by the kit's colour rules (results clamped to 0..1).
QColor withLightness(const QColor &color, double lightness);
QColor scaleLightness(const QColor &color, double factor);
QColor lerpColor(const QColor &a, const QColor &b, double t);
QList<BoxShadow> lerpShadows(const QList<BoxShadow> &a, const QList<BoxShadow> &b, double t);

// Paints box shadows of a rounded rectangle (radius in px). Blurred layers come
// from a process-wide cache of blurred masks keyed by shape, blur and colour.
void paintBoxShadows(QPainter &painter, const QRectF &box, double radius, const QList<BoxShadow> &shadows);
