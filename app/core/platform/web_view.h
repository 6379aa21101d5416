#pragma once

#include <QString>

class QWebEngineProfile;

// The embedded web engine's process-wide set-up.
namespace WebView {

// Adds the engine switches the app needs to QTWEBENGINE_CHROMIUM_FLAGS; call it
// before the web engine starts (before the first profile or view exists).
void prepareEngineFlags();

// In the web library: the one profile of the video-site page, kept in `dataFolder` (created on first
// use, shared by every later view, destroyed with the application). Scripts run,
// media starts without a gesture.
QWebEngineProfile *videoSiteProfile(const QString &dataFolder);

} // namespace WebView
