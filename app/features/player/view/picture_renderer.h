#pragma once

#include <QByteArray>
#include <QString>

// Which of libmpv's render APIs the video view uses by default. OpenGL pays only
// on a GPU: a QOpenGLWidget makes the toolkit compose the whole window through
// OpenGL, which on a software rasterizer costs more than libmpv's own software
// renderer, and the driver and its shader compiler load on the first video.
namespace PictureRenderer {

// What is known before any OpenGL context is made.
struct Facts
{
    QString platform;             // the toolkit's platform plugin
    QByteArray alwaysSoftware;    // LIBGL_ALWAYS_SOFTWARE
    bool softwareOpenGlAsked = false; // Qt::AA_UseSoftwareOpenGL
    bool gpuDevice = true;        // a GPU render node or the vendor driver's device
};

Facts here();

// False where no OpenGL context can be made or OpenGL can only be a software rasterizer.
bool gpuOpenGlPossible(const Facts &facts);

// An OpenGL renderer string that names one of Mesa's software rasterizers.
bool isSoftwareRasterizer(const QByteArray &glRenderer);

// Whether OpenGL can draw the picture at all here (made on first use, then kept).
bool openGlAvailable();

// The default choice for this process (made on first use, then kept): OpenGL only
// where it runs on a GPU. Never makes a context only to find out; it reads the
// renderer of the shared context that the OpenGL path needs anyway.
bool openGlByDefault();

} // namespace PictureRenderer
