/*
 * Decides whether the video picture goes through OpenGL or libmpv's software path, asking cheap
 * questions first and the driver last. here() gathers platform, environment and device facts,
 * gpuOpenGlPossible() judges them, and only if they allow it does openGlByDefault() set up the
 * shared context and read its renderer name. The two cached answers sit in function-local statics,
 * so changing the environment or the application attribute after the first call has no effect.
 */
#include "picture_renderer.h"

#include "core/log.h"
#include "core/platform/gl_share.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace PictureRenderer {

namespace {

bool gpuDeviceHere()
{
#ifdef Q_OS_LINUX
    // Mesa reaches a GPU through a DRM render node; the vendor driver without its
    // DRM module through its own control device.
    const QStringList nodes =
        QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files);
    return !nodes.isEmpty() || QFileInfo::exists(QStringLiteral("/dev/nvidiactl"));
#else
    return true;
#endif
}

// The offscreen and minimal platforms give QOpenGLWidget no usable context.
bool platformWithoutOpenGl(const QString &platform)
{
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

QByteArray rendererOf(QOpenGLContext *context)
{
    QOffscreenSurface surface;
    surface.setFormat(context->format());
    surface.create();
    // An empty name matches no software rasterizer, so openGlByDefault() still picks OpenGL when
    // the context cannot be made current here.
    if (!surface.isValid() || !context->makeCurrent(&surface))
        return {};
    const auto *name = context->functions()->glGetString(GL_RENDERER);
    // The driver owns the string, so it is copied while the context is still current.
    QByteArray renderer = name ? QByteArray(reinterpret_cast<const char *>(name)) : QByteArray();
    context->doneCurrent();
    return renderer;
}

} // namespace

Facts here()
{
    Facts f;
    f.platform = QGuiApplication::platformName();
    f.alwaysSoftware = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    f.softwareOpenGlAsked = QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL);
    f.gpuDevice = gpuDeviceHere();
    return f;
}

bool gpuOpenGlPossible(const Facts &f)
{
    if (platformWithoutOpenGl(f.platform))
        return false;
    // Mesa's own reading of the variable.
    const QByteArray forced = f.alwaysSoftware.trimmed().toLower();
    // Trimming and lower-casing make " TRUE " count too. An unset variable reads as empty and
    // falls through to the device check.
    if (forced == "1" || forced == "true" || forced == "yes" || forced == "y")
        return false;
    return !f.softwareOpenGlAsked && f.gpuDevice;
}

bool isSoftwareRasterizer(const QByteArray &glRenderer)
{
    const QByteArray r = glRenderer.toLower();
    return r.contains("llvmpipe") || r.contains("softpipe") || r.contains("swrast");
}

bool openGlAvailable()
{
    static const bool available = [] {
        if (platformWithoutOpenGl(QGuiApplication::platformName()))
            return false;
        // Must come before the next line, which only reports whether a shared context exists.
        ensureSharedGlContext();
        return QOpenGLContext::globalShareContext() != nullptr;
    }();
    return available;
}

bool openGlByDefault()
{
    static const bool useGl = [] {
        if (!gpuOpenGlPossible(here())) {
            palvoLog("MpvVideoWidget", QStringLiteral("no GPU for OpenGL here: the picture is drawn in software"));
            return false;
        }
        // Past this point the global share context is known to exist, so rendererOf() gets a real
        // pointer.
        if (!openGlAvailable())
            return false;
        const QByteArray renderer = rendererOf(QOpenGLContext::globalShareContext());
        if (isSoftwareRasterizer(renderer)) {
            palvoLog("MpvVideoWidget", QStringLiteral("OpenGL is %1 here: the picture is drawn in software")
                                           .arg(QString::fromLatin1(renderer)));
            return false;
        }
        return true;
    }();
    return useGl;
}

} // namespace PictureRenderer
