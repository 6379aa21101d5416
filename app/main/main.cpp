#include "main.h"

#include "core/platform/host_context.h"
#include "core/platform/platform.h"

#include <QUrl>
#include <QWidget>

#include <clocale>
#include <cstring>

namespace {

PlatformServices &services()
{
    if (!Platform::isInstalled())
        Platform::install(std::make_unique<PlatformServices>());
    return Platform::services();
}

void registerAppLinks(HostContext *host)
{
    auto links = std::make_unique<AppLinks>();
    if (!host->launchLink().isEmpty())
        links->setInitialLink(QUrl(host->launchLink()));
    AppLinks *raw = links.get();
    host->subscribeHandedOverLinks([raw](const QString &link) { raw->deliver(QUrl(link)); });
    services().appLinks = std::move(links);
}

} // namespace

bool palvoRegisterPlugin(const char *name, HostContext *host)
{
    if (!name || !host)
        return false;
    const auto is = [name](const char *candidate) { return std::strcmp(name, candidate) == 0; };
    PlatformServices &s = services();
    if (is(HostPlugin::AppLinks))
        registerAppLinks(host);
    else if (is(HostPlugin::FileSelector))
        s.fileSelector = std::make_unique<QtFileSelector>(host->window());
    else if (is(HostPlugin::ScreenInfo))
        s.screen = std::make_unique<QtScreenInfo>();
    else if (is(HostPlugin::UrlLauncher))
        s.urlLauncher = std::make_unique<QtUrlLauncher>();
    else if (is(HostPlugin::WindowManager))
        s.window = std::make_unique<QtWindowService>(host->window());
    else if (is(HostPlugin::Sharing))
        s.sharing = std::make_unique<Sharing>();
    else if (is(HostPlugin::Permissions))
        s.permissions = std::make_unique<Permissions>();
    else if (is(HostPlugin::SpeechToText))
        s.speechToText = std::make_unique<SpeechToText>();
    else if (is(HostPlugin::VolumeControl))
        s.volumeControl = std::make_unique<VolumeControl>();
    // These kinds are set up by their own subsystems where they are used
    // (widgets, loaders); the host only has to have offered them.
    else if (!(is(HostPlugin::Camera) || is(HostPlugin::FileDrop) || is(HostPlugin::WebView)
               || is(HostPlugin::VideoLibraries) || is(HostPlugin::VideoOutput)
               || is(HostPlugin::AudioRecorder) || is(HostPlugin::SqliteLibraries)))
        return false;
    return true;
}

QWidget *palvoAppMain(HostContext *host, int argc, const char *const *argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    if (!host || !host->window())
        return nullptr;
    // libmpv needs the C numeric locale, after the QApplication has set its own.
    std::setlocale(LC_NUMERIC, "C");
    PlatformServices &s = services();
    if (!s.preferences)
        s.preferences = std::make_unique<QtPreferences>();
    if (!s.folders)
        s.folders = std::make_unique<QtStandardFolders>();
    if (!s.wakeLock)
        s.wakeLock = std::make_unique<DesktopWakeLock>();
    // The application's own start (running mutex, URL scheme, window sizing and
    // reveal, root view) replaces this placeholder content.
    return new QWidget;
}
