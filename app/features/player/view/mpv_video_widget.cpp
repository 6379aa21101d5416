#include "mpv_video_widget.h"

#include "core/log.h"
#include "core/media/mpv_library.h"
#include "core/platform/mpv/mpv_media_player.h"
#include "features/player/view/mpv_gl_surface.h"
#include "features/player/view/mpv_sw_renderer.h"
#include "features/player/view/picture_layout.h"
#include "features/player/view/picture_renderer.h"

#include <QPainter>
#include <QRegion>
#include <QtMath>
#include <QResizeEvent>

PictureTransform PictureTransform::compute(const QSizeF &box, const QSize &videoSize, int rotation, bool mirrored,
                                           PictureFill fill)
{
    PictureTransform t;
    const double aspect = videoSize.width() > 0 && videoSize.height() > 0
                              ? double(videoSize.width()) / double(videoSize.height())
                              : 16.0 / 9.0;
    const int turns = ((rotation % 4) + 4) % 4;
    const bool sideways = turns % 2 == 1;
    const double shownAspect = sideways ? 1.0 / aspect : aspect;
    t.shown = fill == PictureFill::cover ? PictureLayout::cover(shownAspect, box.width(), box.height())
                                         : PictureLayout::fit(shownAspect, box.width(), box.height());
    t.frame = sideways ? QSizeF(t.shown.height(), t.shown.width()) : t.shown.size();
    // Turn about the centre first, then mirror the turned picture.
    t.toBox.translate(t.shown.center().x(), t.shown.center().y());
    if (mirrored)
        t.toBox.scale(-1, 1);
    t.toBox.rotate(90.0 * turns);
    t.toBox.translate(-t.frame.width() / 2, -t.frame.height() / 2);
    return t;
}

QRect PictureTransform::onPixels(const QTransform &device) const
{
    const QRectF r = device.mapRect(shown);
    const int left = qRound(r.left()), top = qRound(r.top());
    return QRect(left, top, qRound(r.right()) - left, qRound(r.bottom()) - top);
}

MpvVideoWidget::MpvVideoWidget(MpvMediaPlayer *player, QWidget *parent, Renderer renderer)
    : QWidget(parent), m_player(player)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (player) {
        connect(player, &MediaPlayer::widthChanged, this,
                [this](int w) { setVideoSize(QSize(w, m_videoSize.height())); });
        connect(player, &MediaPlayer::heightChanged, this,
                [this](int h) { setVideoSize(QSize(m_videoSize.width(), h)); });
        connect(player, &MpvMediaPlayer::streamTurnsChanged, this, &MpvVideoWidget::setStreamTurns);
        m_streamTurns = player->streamTurns();
    }
    const bool gl = renderer == Renderer::openGL ? PictureRenderer::openGlAvailable()
                    : renderer == Renderer::automatic ? PictureRenderer::openGlByDefault()
                                                      : false;
    if (gl) {
        m_gl = new MpvGlSurface(player, [this] { return transform(); }, this);
        connect(m_gl, &MpvGlSurface::frameShown, this, &MpvVideoWidget::frameShown);
        m_gl->setGeometry(rect());
    } else {
        startSoftwareRenderer();
    }
}

MpvVideoWidget::~MpvVideoWidget()
{
    delete m_sw; // its thread frees the context and ends on its own
    m_sw = nullptr;
    if (m_swPending && m_player)
        m_player->rendererReady(); // never drawn: let the player go on without a picture
}

PictureTransform MpvVideoWidget::transform() const
{
    // libmpv draws the stream as stored; its own turn comes first, then the family's.
    const QSize stored = m_streamTurns % 2 ? m_videoSize.transposed() : m_videoSize;
    return PictureTransform::compute(size(), stored, m_streamTurns + m_rotation, m_mirrored, m_fill);
}

QImage MpvVideoWidget::grabFrame()
{
    if (m_gl)
        return m_gl->grabFramebuffer();
    return grab().toImage();
}

void MpvVideoWidget::changed()
{
    if (m_gl) {
        m_gl->update();
        return;
    }
    retarget();
    update();
}

void MpvVideoWidget::setRotation(int quarterTurns)
{
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (turns == m_rotation)
        return;
    m_rotation = turns;
    changed();
}

void MpvVideoWidget::setMirrored(bool mirrored)
{
    if (mirrored == m_mirrored)
        return;
    m_mirrored = mirrored;
    changed();
}

void MpvVideoWidget::setFill(PictureFill fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    changed();
}

void MpvVideoWidget::setVideoSize(QSize size)
{
    if (size == m_videoSize)
        return;
    m_videoSize = size;
    changed();
}

void MpvVideoWidget::setStreamTurns(int turns)
{
    if (turns == m_streamTurns)
        return;
    m_streamTurns = turns;
    changed();
}

void MpvVideoWidget::resizeEvent(QResizeEvent *event)
{
    if (m_gl)
        m_gl->setGeometry(QRect(QPoint(), event->size()));
    else
        retarget();
    QWidget::resizeEvent(event);
}

void MpvVideoWidget::startSoftwareRenderer()
{
    if (!MpvLibrary::api() || !m_player || !m_player->isValid())
        return;
    // The renderer's thread makes its context (several milliseconds: libmpv sets up
    // its software drawing and fonts) while the page goes on building; the player
    // sends nothing before the context exists, as libmpv needs it before a file opens.
    m_player->holdForRenderer();
    m_swPending = true;
    m_player->whenStarted(this, [this](mpv_handle *handle) {
        if (!handle) {
            m_swPending = false;
            m_player->rendererReady();
            return;
        }
        m_sw = new MpvSoftwareRenderer(handle, m_player->keepAlive(), this);
        connect(m_sw, &MpvSoftwareRenderer::ready, this, [this] {
            m_swPending = false;
            if (m_player)
                m_player->rendererReady(); // with a picture, or without one if that failed
        });
        connect(m_sw, &MpvSoftwareRenderer::frameDrawn, this, qOverload<>(&QWidget::update));
        retarget();
    });
}

// The renderer draws at the picture's size in pixels, turned and mirrored, so
// painting is a plain copy.
void MpvVideoWidget::retarget()
{
    if (!m_sw)
        return;
    // Where the backing store puts this widget; the paint event corrects it.
    const qreal dpr = devicePixelRatioF();
    const QPointF at = mapTo(window(), QPointF()) * dpr;
    retarget(transform().onPixels(QTransform(dpr, 0, 0, dpr, at.x(), at.y())));
}

void MpvVideoWidget::retarget(const QRect &pixels)
{
    if (m_sw)
        m_sw->setTarget({pixels.size(), (m_streamTurns + m_rotation) % 4, m_mirrored});
}

namespace {

// Maps an unturned frame of size `unturned` onto its turned and mirrored box at the origin.
QTransform orientation(const QSizeF &unturned, int turns, bool mirrored)
{
    const QSizeF shown = turns % 2 ? unturned.transposed() : unturned;
    QTransform m;
    m.translate(shown.width() / 2, shown.height() / 2);
    if (mirrored)
        m.scale(-1, 1);
    m.rotate(90.0 * turns);
    m.translate(-unturned.width() / 2, -unturned.height() / 2);
    return m;
}

// A frame drawn as `drawn` shown as `wanted` at `pixels`: its own turn undone,
// stretched to the new size, turned anew.
QTransform restretch(const MpvSoftwareRenderer::Target &drawn, const MpvSoftwareRenderer::Target &wanted,
                     const QRect &pixels)
{
    const QSizeF before = drawn.turns % 2 ? drawn.pixels.transposed() : drawn.pixels;
    const QSizeF after = wanted.turns % 2 ? wanted.pixels.transposed() : wanted.pixels;
    if (before.isEmpty())
        return QTransform();
    return orientation(before, drawn.turns, drawn.mirrored).inverted()
        * QTransform::fromScale(after.width() / before.width(), after.height() / before.height())
        * orientation(after, wanted.turns, wanted.mirrored) * QTransform::fromTranslate(pixels.left(), pixels.top());
}

} // namespace

void MpvVideoWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const MpvSoftwareRenderer::Frame frame = m_sw ? m_sw->frame() : MpvSoftwareRenderer::Frame{};
    if (frame.image.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // In device pixels from here on, so nothing below is scaled by the painter.
    const QTransform device = painter.deviceTransform();
    const QRect pixels = transform().onPixels(device);
    retarget(pixels); // the screen's pixel ratio or the place in the window may have changed
    painter.setWorldTransform(device.inverted());
    // Black only beside the picture: each frame is copied whole over its own part.
    const QRegion beside = QRegion(device.mapRect(QRectF(rect())).toAlignedRect()).subtracted(QRegion(pixels));
    for (const QRect &band : beside)
        painter.fillRect(band, Qt::black);
    const MpvSoftwareRenderer::Target wanted{pixels.size(), (m_streamTurns + m_rotation) % 4, m_mirrored};
    if (frame.target == wanted) {
        painter.drawImage(pixels.topLeft(), frame.image);
        m_drawn = {pixels, frame.image.size(), true};
    } else {
        // Drawn for the size or turn before a change: stretched and turned until the next.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipRect(pixels);
        painter.setWorldTransform(restretch(frame.target, wanted, pixels), true);
        painter.drawImage(QPointF(), frame.image);
        m_drawn = {pixels, frame.image.size(), false};
    }
    if (frame.image.cacheKey() != m_shownKey) {
        m_shownKey = frame.image.cacheKey();
        Q_EMIT frameShown();
    }
}
