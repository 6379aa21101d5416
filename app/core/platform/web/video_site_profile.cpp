#include "core/platform/web_view.h"

#include "core/log.h"
#include "core/platform/gl_share.h"

#include <QCoreApplication>
#include <QDir>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {
constexpr char kVideoSiteProfileLogTag[] = "YtEmbed";
} // namespace

namespace WebView {

QWebEngineProfile *videoSiteProfile(const QString &dataFolder)
{
    static QWebEngineProfile *profile = nullptr;
    if (profile)
        return profile;
    if (!dataFolder.isEmpty() && !QDir().mkpath(dataFolder))
        palvoLog(kVideoSiteProfileLogTag, QStringLiteral("WebViewEnvironment failed: cannot create ") + dataFolder);
    ensureSharedGlContext();
    // A named profile keeps its data on disk; parented to the application so it
    // outlives every page that uses it.
    profile = new QWebEngineProfile(QStringLiteral("webview2_yt"), QCoreApplication::instance());
    if (!dataFolder.isEmpty()) {
        profile->setPersistentStoragePath(dataFolder);
        profile->setCachePath(dataFolder + QLatin1String("/cache"));
    }
    QWebEngineSettings *s = profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    return profile;
}

} // namespace WebView
