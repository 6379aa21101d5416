// The host program: opens the window and hands it to the application library.
#include "main/main.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    // The embedded web view and the OpenGL video view share contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Palvo"));
    QApplication::setOrganizationName(QStringLiteral("Palvo"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Palvo"));
    window.resize(1280, 720);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new QWidget(&window);
    layout->addWidget(view);

    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/palvo_app")));
    if (!library.load()) {
        std::fprintf(stderr, "[Host] cannot load the application: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    auto registerPlugins = reinterpret_cast<decltype(&palvoRegisterPlugins)>(library.resolve("palvoRegisterPlugins"));
    auto appMain = reinterpret_cast<decltype(&palvoAppMain)>(library.resolve("palvoAppMain"));
    if (!registerPlugins || !appMain) {
        std::fprintf(stderr, "[Host] the application library lacks its entry points\n");
        return 1;
    }
    registerPlugins(&window);
    appMain(view);
    window.show();
    return app.exec();
}
