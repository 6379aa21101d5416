#include "mpv_video_widget.h"

#include "core/log.h"
#include "core/media/mpv_library.h"
#include "core/platform/mpv/mpv_media_player.h"
#include "features/player/view/mpv_gl_surface.h"
#include "features/player/view/picture_layout.h"
#include "features/player/view/picture_renderer.h"

#include <QPainter>
#include <QtConcurrent>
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

MpvVideoWidget::MpvVideoWidget(MpvMediaPlayer *player, QWidget *parent, Renderer renderer)
    : QWidget(parent), m_player(player)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (player) {
        connect(player, &MediaPlayer::widthChanged, this,
                [this](int w) { setVideoSize(QSize(w, m_videoSize.height())); });
        connect(player, &MediaPlayer::heightChanged, this,
                [this](int h) { setVideoSize(QSize(m_videoSize.width(), h)); });
    }
    const bool gl = renderer == Renderer::openGL ? PictureRenderer::openGlAvailable()
                    : renderer == Renderer::automatic ? PictureRenderer::openGlByDefault()
                                                      : false;
    if (gl) {
        m_gl = new MpvGlSurface(player, [this] { return transform(); }, this);
        connect(m_gl, &MpvGlSurface::frameShown, this, &MpvVideoWidget::frameShown);
        m_gl->setGeometry(rect());
    } else {
        createSoftwareContext();
    }
}

MpvVideoWidget::~MpvVideoWidget()
{
    freeSoftwareContext();
}

PictureTransform MpvVideoWidget::transform() const
{
    return PictureTransform::compute(size(), m_videoSize, m_rotation, m_mirrored, m_fill);
}

QImage MpvVideoWidget::grabFrame()
{
    if (m_gl)
        return m_gl->grabFramebuffer();
    return grab().toImage();
}

void MpvVideoWidget::setRotation(int quarterTurns)
{
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (turns == m_rotation)
        return;
    m_rotation = turns;
    m_gl ? m_gl->update() : update();
}

void MpvVideoWidget::setMirrored(bool mirrored)
{
    if (mirrored == m_mirrored)
        return;
    m_mirrored = mirrored;
    m_gl ? m_gl->update() : update();
}

void MpvVideoWidget::setFill(PictureFill fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    m_gl ? m_gl->update() : update();
}

void MpvVideoWidget::setVideoSize(QSize size)
{
    if (size == m_videoSize)
        return;
    m_videoSize = size;
    m_gl ? m_gl->update() : update();
}

void MpvVideoWidget::resizeEvent(QResizeEvent *event)
{
    if (m_gl)
        m_gl->setGeometry(QRect(QPoint(), event->size()));
    QWidget::resizeEvent(event);
}

void MpvVideoWidget::createSoftwareContext()
{
    const MpvApi *api = MpvLibrary::api();
    if (!api || !m_player || !m_player->isValid())
        return;
    // Making it takes several milliseconds (libmpv sets up its software drawing and
    // fonts); the page goes on building meanwhile, and the player sends nothing
    // before the context exists, as libmpv needs it before a file opens.
    m_player->holdForRenderer();
    m_swPending = true;
    connect(&m_swMaking, &QFutureWatcherBase::finished, this, [this] {
        if (m_swPending)
            adoptSoftwareContext(m_swMaking.result());
    });
    m_player->whenStarted(this, [this, api](mpv_handle *handle) {
        if (!handle)
            return adoptSoftwareContext(nullptr);
        m_swMaking.setFuture(QtConcurrent::task([api, handle]() -> mpv_render_context * {
                                 mpv_render_param params[] = {
                                     {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
                                     {MPV_RENDER_PARAM_INVALID, nullptr},
                                 };
                                 mpv_render_context *context = nullptr;
                                 if (const int rc = api->render_context_create(&context, handle, params); rc < 0) {
                                     palvoLog("MpvVideoWidget", QStringLiteral("software renderer unavailable: ")
                                                                    + QString::fromUtf8(api->error_string(rc)));
                                     return nullptr;
                                 }
                                 return context;
                             })
                                 .withPriority(MpvMediaPlayer::kPoolPriority)
                                 .spawn());
    });
}

void MpvVideoWidget::adoptSoftwareContext(mpv_render_context *context)
{
    m_swPending = false;
    m_sw = context;
    if (m_sw)
        MpvLibrary::api()->render_context_set_update_callback(m_sw, &MpvVideoWidget::onSoftwareUpdate, this);
    if (m_player)
        m_player->rendererReady(); // with a picture, or without one if that failed
}

void MpvVideoWidget::freeSoftwareContext()
{
    if (m_swPending) {
        // Gone before the context arrived: take it here, so it is freed before the player.
        m_swPending = false;
        m_swMaking.waitForFinished();
        // No future yet while the player was still starting.
        m_sw = m_swMaking.future().resultCount() > 0 ? m_swMaking.result() : nullptr;
        if (m_player)
            m_player->rendererReady(); // never drawn: let the player go on without a picture
    }
    if (!m_sw)
        return;
    const MpvApi *api = MpvLibrary::api();
    api->render_context_set_update_callback(m_sw, nullptr, nullptr);
    api->render_context_free(m_sw);
    m_sw = nullptr;
}

void MpvVideoWidget::onSoftwareUpdate(void *self)
{
    // libmpv's thread: only hand over to the UI thread.
    auto *widget = static_cast<MpvVideoWidget *>(self);
    QMetaObject::invokeMethod(widget, [widget] {
        if (widget->m_sw
            && (MpvLibrary::api()->render_context_update(widget->m_sw) & MPV_RENDER_UPDATE_FRAME)) {
            widget->m_swHasFrame = true;
            widget->update();
        }
    }, Qt::QueuedConnection);
}

void MpvVideoWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Drawn before the size is known: libmpv keeps the aspect inside the frame, and
    // waits for this render before it tells the size.
    if (!m_sw || !m_swHasFrame)
        return;
    const PictureTransform t = transform();
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (t.frame * dpr).toSize();
    if (pixels.isEmpty())
        return;
    if (m_swFrame.size() != pixels)
        m_swFrame = QImage(pixels, QImage::Format_RGB32);
    int size[2] = {pixels.width(), pixels.height()};
    size_t stride = size_t(m_swFrame.bytesPerLine());
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("bgr0")},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, m_swFrame.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (MpvLibrary::api()->render_context_render(m_sw, params) < 0)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(t.toBox);
    painter.drawImage(QRectF(QPointF(), t.frame), m_swFrame);
    Q_EMIT frameShown();
}
