#include "gl_share.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// QtGui's own setter for the context it would otherwise have made at start; it
// has no public declaration.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

void ensureSharedGlContext()
{
    if (QOpenGLContext::globalShareContext() || !QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        return;
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
}
