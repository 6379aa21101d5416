/*
 * Draws the voice help's tinted icons and makes its labels, colours and divider. Tinting has one
 * path: voiceHelpShapeIcon clears a pixmap and passes it to paintVoiceHelpIconIn, which draws the
 * icon off screen, recolours it there and copies the result to the target.
 */
#include "voice_help_style.h"

#include "core/icons/icon_views.h"
#include "core/widgets/make_label.h"

#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

QLabel *voiceHelpLabel(const QString &text, const QString &style, QWidget *parent)
{
    return makeLabel(parent, text, {.style = style, .format = Qt::AutoText});
}

void restyleVoiceHelpLabel(QLabel *l, const QString &style)
{
    if (l->styleSheet() != style)
        l->setStyleSheet(style);
}

void paintVoiceHelpIconIn(QPainter &p, const QRectF &box, PalvoIcon icon, const QColor &colour, qreal dpr)
{
    // Sized in device pixels but drawn in logical ones: an 18 by 18 box at dpr 1.5 gives a 27 by
    // 27 image.
    QImage shape((box.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(dpr);
    shape.fill(Qt::transparent);
    {
        QPainter s(&shape);
        const QRectF local(QPointF(0, 0), box.size());
        paintPalvoIcon(s, local, icon, true, false);
        // SourceIn keeps the icon's alpha and replaces its colour. Done straight on p, it would
        // also recolour what is already painted there.
        s.setCompositionMode(QPainter::CompositionMode_SourceIn);
        s.fillRect(local, colour);
    }
    p.drawImage(box.topLeft(), shape);
}

QIcon voiceHelpShapeIcon(PalvoIcon icon, const QColor &colour)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintVoiceHelpIconIn(p, QRectF(0, 0, 40, 40), icon, colour, 1);
    return QIcon(pixmap);
}

QColor mixVoiceHelpColours(const QColor &a, const QColor &b, double t)
{
    // With t at 0.25, channels 0.2 and 0.6 give 0.3; t must lie in 0 to 1 to stay between the two
    // colours.
    const auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

QColor voiceHelpAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

QFrame *voiceHelpDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.12);"));
    return line;
}
