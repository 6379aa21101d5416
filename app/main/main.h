#pragma once

#include <QtGlobal>

class QWidget;

#if defined(PALVO_APP_LIBRARY)
#define PALVO_APP_EXPORT Q_DECL_EXPORT
#else
#define PALVO_APP_EXPORT Q_DECL_IMPORT
#endif

// The two entry points the host resolves after loading the application library.
extern "C" {
// Registers the platform implementations for the host's top-level window.
PALVO_APP_EXPORT void palvoRegisterPlugins(QWidget *window);
// Starts the application inside the host's view. The host's arguments are not
// passed: launch links arrive through AppLinks.
PALVO_APP_EXPORT void palvoAppMain(QWidget *view);
}
