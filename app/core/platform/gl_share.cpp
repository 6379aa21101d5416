#include "gl_share.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// QtGui's own setter for the context it would otherwise have made at start; it
// has no public declaration.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

void ensureSharedGlContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) {
        // The toolkit warns that the request comes after the application object;
        // the warning is about the context it would have made itself, made here.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        qInstallMessageHandler(previous);
    }
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
}
