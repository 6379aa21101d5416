/*
 * Draws the icons, through painter functions and through small fixed-size widgets built on them.
 * An icon value becomes an asset path, PalvoAssets supplies the image, and the image is centred in
 * a box; full-colour icons pick a light or dark file, while line icons are recoloured to a tint.
 * The widgets resolve an unset dark flag or colour from their ancestors at each paint, so their
 * setters need no more than an update().
 */
#include "icon_views.h"

#include "core/theme/child_friendly_theme.h"
#include "icon_theme.h"

#include <QPainter>
#include <QPixmap>

void paintPalvoIcon(QPainter &painter, const QRectF &box, PalvoIcon icon, bool dark, bool disabled)
{
    const QImage image = PalvoAssets::image(path(icon, dark));
    if (image.isNull() || box.isEmpty())
        return;
    // Scales up as well as down: a 100 x 50 image in a 20 x 20 box becomes 20 x 10, centred with 5
    // free above and below.
    QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Multiplies the opacity already set, so a painter at 0.5 goes to 0.2 instead of jumping to
    // 0.4.
    if (disabled)
        painter.setOpacity(painter.opacity() * 0.4);
    painter.drawImage(target, image);
    painter.restore();
}

void paintPalvoLineIcon(QPainter &painter, const QRectF &box, PalvoLineIcon icon, const QColor &tint)
{
    const QImage image = PalvoAssets::image(path(icon));
    if (image.isNull() || box.isEmpty())
        return;
    // Starts from the image's own size: a 24 x 24 drawing in a 64 x 64 box stays 24 x 24 with 20
    // free on each side.
    QSizeF fitted = image.size();
    if (fitted.width() > box.width() || fitted.height() > box.height())
        fitted = fitted.scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(tint);
    {
        QPainter p(&tinted);
        // DestinationIn keeps the tint and scales it by the drawing's alpha, so the drawing's own
        // colours drop out while its soft edges remain. The enclosing block ends this painter
        // before tinted is drawn.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, image);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, tinted);
    painter.restore();
}

QIcon buttonIconOf(PalvoIcon icon, bool dark)
{
    return QIcon(QPixmap::fromImage(PalvoAssets::image(path(icon, dark))));
}

QIcon buttonIconOf(PalvoLineIcon icon, const QColor &tint)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintPalvoLineIcon(p, QRectF(0, 0, 64, 64), icon, tint);
    return QIcon(pixmap);
}

QColor defaultLineTint(const QWidget *context)
{
    return PalvoIconTheme::of(context) ? QColor(Qt::white)
                                       : ChildFriendlyTheme::schemeFromSeed(PalvoColors::brandOrange).onSurface;
}

PalvoIconView::PalvoIconView(PalvoIcon icon, double size, std::optional<bool> dark, bool disabled, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_dark(dark), m_disabled(disabled)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

void PalvoIconView::setIcon(PalvoIcon icon)
{
    m_icon = icon;
    update();
}

void PalvoIconView::setDark(std::optional<bool> dark)
{
    m_dark = dark;
    update();
}

void PalvoIconView::setDisabledLook(bool disabled)
{
    m_disabled = disabled;
    update();
}

// An explicit m_dark wins, but the walk up the parents runs either way, because the argument of
// value_or() is evaluated first.
bool PalvoIconView::effectiveDark() const { return m_dark.value_or(PalvoIconTheme::of(this)); }

QSize PalvoIconView::sizeHint() const { return QSize(qRound(m_size), qRound(m_size)); }

void PalvoIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintPalvoIcon(p, QRectF(0, 0, m_size, m_size), m_icon, effectiveDark(), m_disabled);
}

PalvoLineIconView::PalvoLineIconView(PalvoLineIcon icon, double size, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(color)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

void PalvoLineIconView::setIcon(PalvoLineIcon icon)
{
    m_icon = icon;
    update();
}

void PalvoLineIconView::setColor(std::optional<QColor> color)
{
    m_color = color;
    update();
}

QColor PalvoLineIconView::effectiveTint() const { return m_color.value_or(defaultLineTint(this)); }

QSize PalvoLineIconView::sizeHint() const { return QSize(qRound(m_size), qRound(m_size)); }

void PalvoLineIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintPalvoLineIcon(p, QRectF(0, 0, m_size, m_size), m_icon, effectiveTint());
}
