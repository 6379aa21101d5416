/*
 * Holds the process's one set of platform services and builds the Qt-backed set. An install must
 * come before the first access, and a later install destroys the earlier set, so references
 * obtained from it end there.
 */
#include "platform.h"

#include "core/soft_assert.h"

#include <QtGlobal>

namespace {
std::unique_ptr<PlatformServices> g_services;
}

std::unique_ptr<PlatformServices> PlatformServices::qt(QWidget *window)
{
    auto s = std::make_unique<PlatformServices>();
    // Without a window this slot stays null, and Platform::window() then ends the process.
    // Sharing, permissions, speechToText and volumeControl stay null in either case.
    if (window)
        s->window = std::make_unique<QtWindowService>(window);
    s->appLinks = std::make_unique<AppLinks>();
    s->fileSelector = std::make_unique<QtFileSelector>(window);
    s->urlLauncher = std::make_unique<QtUrlLauncher>();
    s->preferences = std::make_unique<QtPreferences>();
    s->folders = std::make_unique<QtStandardFolders>();
    s->wakeLock = std::make_unique<DesktopWakeLock>();
    s->screen = std::make_unique<QtScreenInfo>();
    s->camera = std::make_unique<QtCamera>();
    s->audioRecorder = std::make_unique<QtAudioRecorder>();
    return s;
}

void Platform::install(std::unique_ptr<PlatformServices> services)
{
    g_services = std::move(services);
}

bool Platform::isInstalled()
{
    return g_services != nullptr;
}

PlatformServices &Platform::services()
{
    if (!g_services)
        missing(nullptr);
    return *g_services;
}

PlatformServices *Platform::installed()
{
    return g_services.get();
}

void Platform::missing(const char *service)
{
    // services() passes a null name only when the registry is empty, so the message after this
    // block has a name to print.
    if (!g_services) {
        qFatal("[Platform] no platform services are installed, yet %s was asked for: install them first "
               "(the host does at start, a test or benchmark with Platform::install)",
               service ? service : "the registry");
    }
    qFatal("[Platform] the installed platform services have no %s, yet it was asked for", service);
}
