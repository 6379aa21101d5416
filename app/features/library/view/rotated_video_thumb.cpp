/*
 * Shows a video's picture turned by its stored quarter turns, cropped to fill the widget, with a
 * placeholder while there is none. Loading waits until the widget is shown and starts again at
 * each show or path change. Rotation is applied while painting, so a changed turn needs a repaint
 * but no new load.
 */
#include "rotated_video_thumb.h"

#include "core/widgets/thumbnail_images.h"
#include "features/library/library_providers.h"

#include <QPainter>

RotatedVideoThumb::RotatedVideoThumb(qint64 videoId, std::optional<QString> thumbnailPath, QWidget *placeholder,
                                     VideoRotationsStream *rotations, ThumbnailImages *images, QWidget *parent)
    : QWidget(parent), m_videoId(videoId), m_path(std::move(thumbnailPath)), m_placeholder(placeholder),
      m_rotations(rotations), m_images(images)
{
    // Reparenting makes the placeholder this widget's to delete, and also hides it, which is why
    // it is shown again below.
    if (m_placeholder)
        m_placeholder->setParent(this);
    if (m_rotations)
        connect(m_rotations, &LibraryStreamBase::changed, this, [this] { readRotation(); });
    readRotation();
    if (m_placeholder)
        m_placeholder->setVisible(true);
}

void RotatedVideoThumb::setThumbnailPath(std::optional<QString> path)
{
    // A new path drops the old picture, so it cannot stand in for another file. With the same path
    // it stays up during the reload.
    if (path != m_path)
        m_image = QImage();
    m_path = std::move(path);
    // While hidden nothing is loaded; showEvent() does it later.
    if (isVisible())
        reload();
    else if (m_placeholder)
        m_placeholder->setVisible(m_image.isNull());
}

void RotatedVideoThumb::readRotation()
{
    // The mask keeps the turns within 0 to 3: 5 becomes 1 and -1 becomes 3. A video without an
    // entry counts as unturned.
    const int turns = m_rotations && m_rotations->hasValue() ? m_rotations->value().value(m_videoId, 0) & 3 : 0;
    if (turns == m_turns)
        return;
    m_turns = turns;
    update();
}

ThumbnailImages *RotatedVideoThumb::images()
{
    if (!m_images)
        m_images = new ThumbnailImages(1, nullptr, this);
    return m_images;
}

void RotatedVideoThumb::reload()
{
    // Numbers the request so that a late answer can be told apart: if load 1 returns after load 2
    // has begun, 1 no longer equals m_loads and is dropped. Counting before the empty path check
    // discards pending answers there too.
    const quint64 load = ++m_loads;
    if (!m_path || m_path->isEmpty()) {
        showPicture(QImage());
        Q_EMIT pictureLoaded();
        return;
    }
    // The file may have gone since the path was stored: look again each time,
    // off the UI thread; what was decoded before shows meanwhile.
    ThumbnailImages *source = images();
    if (m_image.isNull())
        showPicture(source->cached(*m_path));
    source->load(*m_path, this, [this, load](const QImage &image) {
        if (load != m_loads)
            return;
        // A null image brings the placeholder back.
        showPicture(image);
        Q_EMIT pictureLoaded();
    });
}

void RotatedVideoThumb::showPicture(const QImage &image)
{
    m_image = image;
    if (m_placeholder) {
        m_placeholder->setGeometry(rect());
        m_placeholder->setVisible(m_image.isNull());
    }
    update();
}

void RotatedVideoThumb::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reload();
}

void RotatedVideoThumb::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_placeholder)
        m_placeholder->setGeometry(rect());
}

void RotatedVideoThumb::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    // With the origin in the middle, the picture turns about the widget's centre.
    painter.translate(rect().center() + QPointF(0.5, 0.5));
    painter.rotate(90.0 * m_turns);
    // Cover the view: a quarter turn swaps the sides the picture has to fill.
    const QSizeF box = m_turns % 2 ? QSizeF(height(), width()) : QSizeF(size());
    // For a 160 x 90 widget and one turn the box is 90 x 160; a 320 x 180 picture grows to about
    // 284 x 160, and the clip cuts what sticks out after turning.
    const QSizeF drawn = QSizeF(m_image.size()).scaled(box, Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), m_image);
}
