#pragma once

#include <QOpenGLWidget>
#include <QPointer>

#include <functional>
#include <memory>

class MpvMediaPlayer;
class QOpenGLFramebufferObject;
class QOpenGLTextureBlitter;
struct mpv_render_context;
struct PictureTransform;

// libmpv's OpenGL render API into an intermediate framebuffer, blitted turned and
// mirrored into the widget. The render context follows the GL context: it is made
// in initializeGL and freed when that context goes away, so a re-parented widget
// (initializeGL again) keeps drawing. UI thread only.
class MpvGlSurface : public QOpenGLWidget
{
    Q_OBJECT

public:
    using TransformFn = std::function<PictureTransform()>;

    MpvGlSurface(MpvMediaPlayer *player, TransformFn transform, QWidget *parent);
    ~MpvGlSurface() override;

Q_SIGNALS:
    void frameShown();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    static void onUpdate(void *self);
    void createRenderContext();
    void freeRenderContext();

    QPointer<MpvMediaPlayer> m_player;
    TransformFn m_transform;
    mpv_render_context *m_render = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    std::unique_ptr<QOpenGLTextureBlitter> m_blitter;
    QMetaObject::Connection m_contextGone;
    bool m_hasFrame = false; // libmpv has delivered a frame since the context was made
};
