/*
 * Appends the autoplay switch to the engine's environment variable, keeping the switches already
 * there; a repeated call changes nothing.
 */
#include "web_view.h"

#include <QByteArray>
#include <QtGlobal>

namespace WebView {

void prepareEngineFlags()
{
    static const QByteArray autoplay = "--autoplay-policy=no-user-gesture-required";
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains(autoplay))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + autoplay);
}

} // namespace WebView
