/*
 * Draws the shadows of a rounded box and supplies the colour arithmetic behind them. PalvoShadow
 * builds a list of two layers, lerpShadows blends two lists for a step between them, and
 * paintBoxShadows draws a list from its last entry to its first. A sharp layer is drawn directly;
 * a soft one is rendered once as a coloured image and kept in a static cache. That cache is shared
 * without a lock, so painting must stay on one thread.
 */
#include "shadow.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <vector>

QColor withLightness(const QColor &color, double lightness)
{
    // A grey has hue -1, which fromHslF accepts, so greys stay grey.
    const QColor hsl = color.toHsl();
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), std::clamp(lightness, 0.0, 1.0), color.alphaF());
}

QColor scaleLightness(const QColor &color, double factor)
{
    return withLightness(color, color.toHsl().lightnessF() * factor);
}

QColor lerpColor(const QColor &a, const QColor &b, double t)
{
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

QList<BoxShadow> lerpShadows(const QList<BoxShadow> &a, const QList<BoxShadow> &b, double t)
{
    // At the ends the lists come back whole, even when their lengths differ; in between, only the
    // layers present in both are blended. Halfway from offset y 6 to 1 gives 3.5.
    if (t <= 0)
        return a;
    if (t >= 1)
        return b;
    QList<BoxShadow> out;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        out << BoxShadow{lerpColor(a[i].color, b[i].color, t), a[i].offset + (b[i].offset - a[i].offset) * t,
                         a[i].blurRadius + (b[i].blurRadius - a[i].blurRadius) * t};
    return out;
}

QList<BoxShadow> PalvoShadow::tinted(const QColor &color, double depth)
{
    // The soft colour goes through fromRgba because the plain QColor(QRgb) constructor would drop
    // its alpha. With depth 6 the layers sit 6 and 10 px down; with depth 1, 1 and 5.
    return {BoxShadow{scaleLightness(color, 0.72), QPointF(0, depth), 0},
            BoxShadow{QColor::fromRgba(0x1F4A3A2A), QPointF(0, depth + 4), 18}};
}

QList<BoxShadow> PalvoShadow::tintedPressed(const QColor &color) { return tinted(color, 1); }

namespace {

// Three box blurs approximate a gaussian of the given sigma.
void boxBlurAlpha(QImage &img, double sigma)
{
    const int w = img.width(), h = img.height();
    const int r = std::max(1, int(std::round(sigma * 0.9)));
    std::vector<int> line(std::max(w, h));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            uchar *row = img.scanLine(y);
            // Work from a copy: the running sum still needs pixels that are already overwritten in
            // the row.
            for (int x = 0; x < w; ++x)
                line[x] = row[x];
            int acc = 0;
            // The first window is centred on pixel 0, with the edge pixel repeated beyond the
            // border. Each step then adds the pixel entering and drops the one leaving, so the
            // cost per pixel does not grow with the radius.
            for (int x = -r; x <= r; ++x)
                acc += line[std::clamp(x, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                row[x] = uchar(acc / (2 * r + 1));
                acc += line[std::min(x + r + 1, w - 1)] - line[std::max(x - r, 0)];
            }
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[y] = img.scanLine(y)[x];
            int acc = 0;
            for (int y = -r; y <= r; ++y)
                acc += line[std::clamp(y, 0, h - 1)];
            for (int y = 0; y < h; ++y) {
                img.scanLine(y)[x] = uchar(acc / (2 * r + 1));
                acc += line[std::min(y + r + 1, h - 1)] - line[std::max(y - r, 0)];
            }
        }
    }
}

struct BlurredShape
{
    QImage image; // premultiplied, already coloured
    double pad = 0;
};

QCache<QString, BlurredShape> &blurCache()
{
    static QCache<QString, BlurredShape> cache(256);
    return cache;
}

const BlurredShape &blurred(QSizeF size, double radius, double blur, QColor color, double dpr)
{
    // Position is not part of the key, so a shadow that only moves reuses its image.
    const QString key = QStringLiteral("%1x%2r%3b%4c%5d%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(color.rgba())
                            .arg(dpr);
    if (BlurredShape *hit = blurCache().object(key))
        return *hit;
    const double sigma = blur * 0.57735 + 0.5;
    // Room for the blur to fade out: blur 18 gives sigma 10.89 and pad 33, while at ratio 1 three
    // passes of radius 10 spread 30 px.
    const double pad = std::ceil(sigma * 3);
    const QSize px((size.width() + 2 * pad) * dpr, (size.height() + 2 * pad) * dpr);
    QImage mask(px, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(QPointF(pad, pad), size), radius, radius);
    }
    boxBlurAlpha(mask, sigma * dpr);
    auto *shape = new BlurredShape;
    shape->pad = pad;
    shape->image = QImage(px, QImage::Format_ARGB32_Premultiplied);
    shape->image.fill(color);
    {
        QPainter p(&shape->image);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    // Set only after compositing, which works in raw device pixels; set earlier, it would scale
    // the painter on this image.
    shape->image.setDevicePixelRatio(dpr);
    blurCache().insert(key, shape);
    // The cache owns the shape and a later insert may evict it, so use the reference before the
    // next call.
    return *blurCache().object(key);
}

} // namespace

void paintBoxShadows(QPainter &painter, const QRectF &box, double radius, const QList<BoxShadow> &shadows)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The first shadow in the list lies on top, so paint from the last.
    for (auto it = shadows.crbegin(); it != shadows.crend(); ++it) {
        const BoxShadow &s = *it;
        if (s.color.alpha() == 0)
            continue;
        const QRectF shifted = box.translated(s.offset);
        if (s.blurRadius <= 0.01) {
            painter.setBrush(s.color);
            painter.drawRoundedRect(shifted, radius, radius);
            continue;
        }
        const BlurredShape &b = blurred(box.size(), radius, s.blurRadius, s.color, dpr);
        painter.drawImage(shifted.topLeft() - QPointF(b.pad, b.pad), b.image);
    }
    painter.restore();
}
