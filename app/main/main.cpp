#include "main.h"

#include "core/platform/platform.h"

#include <QVBoxLayout>
#include <QWidget>

#include <clocale>

void palvoRegisterPlugins(QWidget *window)
{
    Platform::install(PlatformServices::qt(window));
}

void palvoAppMain(QWidget *view)
{
    // libmpv needs the C numeric locale, after the QApplication has set its own.
    std::setlocale(LC_NUMERIC, "C");
    if (!view->layout())
        new QVBoxLayout(view);
}
