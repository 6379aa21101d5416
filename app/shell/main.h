#pragma once

#include <QtGlobal>

class HostContext;
class QWidget;

#if defined(PALVO_APP_LIBRARY)
#define PALVO_APP_EXPORT Q_DECL_EXPORT
#else
#define PALVO_APP_EXPORT Q_DECL_IMPORT
#endif

// The two entry points the host resolves after loading the application library.
extern "C" {
// Registers the platform implementation of one plug-in kind (names in
// HostPlugin). False for a name this library does not know.
PALVO_APP_EXPORT bool palvoRegisterPlugin(const char *name, HostContext *host);
// Starts the application. argv holds the arguments after the program name as
// UTF-8 (the application ignores them: links arrive through AppLinks). Returns
// the content widget for the host window, or null when the start failed.
PALVO_APP_EXPORT QWidget *palvoAppMain(HostContext *host, int argc, const char *const *argv);
// Opens the libraries the start will need, with nothing shown or reported, so a
// launch can do it on a helper thread while it still waits; palvoAppMain then
// uses the outcome (a missing media engine still stops the start there).
PALVO_APP_EXPORT void palvoPreload();
}

// The C signatures, for the host's resolve().
using PalvoRegisterPluginFn = bool (*)(const char *, HostContext *);
using PalvoAppMainFn = QWidget *(*)(HostContext *, int, const char *const *);
using PalvoPreloadFn = void (*)();
