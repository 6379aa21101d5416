#include "mpv_gl_surface.h"

#include "core/log.h"
#include "core/media/mpv_library.h"
#include "core/platform/mpv/mpv_media_player.h"
#include "features/player/view/mpv_video_widget.h"

#include <mpv/render_gl.h>

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>

namespace {

void *procAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

} // namespace

MpvGlSurface::MpvGlSurface(MpvMediaPlayer *player, TransformFn transform, QWidget *parent)
    : QOpenGLWidget(parent), m_player(player), m_transform(std::move(transform))
{
    // Taps and pointer moves belong to the picture area around us.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_player)
        m_player->holdForRenderer();
}

MpvGlSurface::~MpvGlSurface()
{
    // The base class destroys the context after this object is gone: its signal
    // must not call back into us.
    disconnect(m_contextGone);
    if (m_player)
        m_player->rendererReady(); // never shown: let the player go on without a picture
    if (m_render || m_fbo || m_blitter) {
        makeCurrent();
        freeRenderContext();
        doneCurrent();
    }
}

void MpvGlSurface::freeRenderContext()
{
    if (m_render) {
        const MpvApi *api = MpvLibrary::api();
        api->render_context_set_update_callback(m_render, nullptr, nullptr);
        api->render_context_free(m_render);
        m_render = nullptr;
    }
    m_fbo.reset();
    if (m_blitter)
        m_blitter->destroy();
    m_blitter.reset();
    m_hasFrame = false;
}

void MpvGlSurface::initializeGL()
{
    // A new context (the widget moved to another window): start over in it.
    disconnect(m_contextGone);
    freeRenderContext();
    m_contextGone = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        freeRenderContext();
        doneCurrent();
    });
    m_blitter = std::make_unique<QOpenGLTextureBlitter>();
    m_blitter->create();

    if (!m_player)
        return;
    if (m_player->handle() || !m_player->isValid()) {
        createRenderContext();
        m_player->rendererReady(); // with a picture, or without one if that failed
        return;
    }
    // The player is still starting: the context is made once it is there.
    m_player->whenStarted(this, [this](mpv_handle *) {
        if (!m_blitter)
            return; // the context went meanwhile
        makeCurrent();
        createRenderContext();
        doneCurrent();
        m_player->rendererReady();
    });
}

void MpvGlSurface::createRenderContext()
{
    const MpvApi *api = MpvLibrary::api();
    if (!api || !m_player || !m_player->handle())
        return;
    mpv_opengl_init_params gl{&procAddress, nullptr};
    int advanced = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (const int rc = api->render_context_create(&m_render, m_player->handle(), params); rc < 0) {
        palvoLog("MpvVideoWidget", QStringLiteral("OpenGL renderer unavailable: ")
                                       + QString::fromUtf8(api->error_string(rc)));
        m_render = nullptr;
        return;
    }
    api->render_context_set_update_callback(m_render, &MpvGlSurface::onUpdate, this);
}

void MpvGlSurface::onUpdate(void *self)
{
    // libmpv's thread: only hand over to the UI thread.
    auto *surface = static_cast<MpvGlSurface *>(self);
    QMetaObject::invokeMethod(surface, [surface] {
        if (!surface->m_render)
            return;
        if (MpvLibrary::api()->render_context_update(surface->m_render) & MPV_RENDER_UPDATE_FRAME) {
            surface->m_hasFrame = true;
            surface->update();
        }
    }, Qt::QueuedConnection);
}

void MpvGlSurface::paintGL()
{
    QOpenGLFunctions *f = context()->functions();
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    if (!m_render || !m_hasFrame)
        return;
    const PictureTransform t = m_transform();
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (t.frame * dpr).toSize();
    if (pixels.isEmpty())
        return;
    if (!m_fbo || m_fbo->size() != pixels)
        m_fbo = std::make_unique<QOpenGLFramebufferObject>(pixels);

    mpv_opengl_fbo target{int(m_fbo->handle()), pixels.width(), pixels.height(), 0};
    int flip = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flip},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    MpvLibrary::api()->render_context_render(m_render, params);

    f->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    f->glViewport(0, 0, int(width() * dpr), int(height() * dpr));
    f->glDisable(GL_BLEND);
    // Blitter quad (-1..1, y up) -> frame pixels -> widget points -> clip space.
    const double fw = t.frame.width(), fh = t.frame.height();
    const QTransform quadToFrame(fw / 2, 0, 0, -fh / 2, fw / 2, fh / 2);
    const QTransform widgetToClip(2.0 / width(), 0, 0, -2.0 / height(), -1, 1);
    m_blitter->bind();
    m_blitter->blit(m_fbo->texture(), QMatrix4x4(quadToFrame * t.toBox * widgetToClip),
                    QOpenGLTextureBlitter::OriginBottomLeft);
    m_blitter->release();
    Q_EMIT frameShown();
}
