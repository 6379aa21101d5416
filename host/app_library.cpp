/*
 * Loads the application library and looks up its C entry points by name, failing as a whole if a
 * required one is missing.
 */
#include "app_library.h"

#include <QDir>

bool AppLibrary::load(const QString &programDir)
{
    // The name has no suffix because QLibrary tries the platform's own, such as .so.
    m_library.setFileName(QDir(programDir).filePath(QStringLiteral("data/palvo_app")));
    if (!m_library.load()) {
        m_error = m_library.errorString();
        return false;
    }
    registerPlugin = reinterpret_cast<PalvoRegisterPluginFn>(m_library.resolve("palvoRegisterPlugin"));
    appMain = reinterpret_cast<PalvoAppMainFn>(m_library.resolve("palvoAppMain"));
    preload = reinterpret_cast<PalvoPreloadFn>(m_library.resolve("palvoPreload"));
    if (!registerPlugin || !appMain) {
        m_error = QStringLiteral("%1 lacks its entry points").arg(m_library.fileName());
        // Cleared together, so a library with only one required entry point leaves no pointer to
        // call.
        registerPlugin = nullptr;
        appMain = nullptr;
        preload = nullptr;
        return false;
    }
    return true;
}
