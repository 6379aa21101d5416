#pragma once

#include "app_links.h"
#include "audio_recorder.h"
#include "camera.h"
#include "file_selector.h"
#include "preferences.h"
#include "screen_info.h"
#include "standard_folders.h"
#include "unused_services.h"
#include "url_launcher.h"
#include "wake_lock.h"
#include "window_service.h"

#include <memory>

class QWidget;

// The platform implementations the host registers once at start. Later issues add
// the camera, audio recorder, web view and video output here.
struct PlatformServices
{
    std::unique_ptr<WindowService> window;
    std::unique_ptr<AppLinks> appLinks;
    std::unique_ptr<FileSelector> fileSelector;
    std::unique_ptr<UrlLauncher> urlLauncher;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<StandardFolders> folders;
    std::unique_ptr<WakeLock> wakeLock;
    std::unique_ptr<ScreenInfo> screen;
    std::unique_ptr<Sharing> sharing;
    std::unique_ptr<Permissions> permissions;
    std::unique_ptr<SpeechToText> speechToText;
    std::unique_ptr<VolumeControl> volumeControl;
    std::unique_ptr<Camera> camera;
    std::unique_ptr<AudioRecorder> audioRecorder;

    // The Qt implementations, driving the given top-level window.
    static std::unique_ptr<PlatformServices> qt(QWidget *window);
};

// Process-wide handle of the registered platform services (the host's plug-in
// registrar). Lives until the process ends or a test replaces it.
//
// Asking for a service that is not installed (no registry, or a registry
// without it) is a wiring fault with no fallback: it ends the process with a
// message naming the service, never by dereferencing null.
class Platform
{
public:
    static void install(std::unique_ptr<PlatformServices> services);
    static bool isInstalled();
    static PlatformServices &services();

    static WindowService &window() { return require(&PlatformServices::window, "window"); }
    static AppLinks &appLinks() { return require(&PlatformServices::appLinks, "appLinks"); }
    static FileSelector &fileSelector() { return require(&PlatformServices::fileSelector, "fileSelector"); }
    static UrlLauncher &urlLauncher() { return require(&PlatformServices::urlLauncher, "urlLauncher"); }
    static Preferences &preferences() { return require(&PlatformServices::preferences, "preferences"); }
    static StandardFolders &folders() { return require(&PlatformServices::folders, "folders"); }
    static WakeLock &wakeLock() { return require(&PlatformServices::wakeLock, "wakeLock"); }
    static ScreenInfo &screen() { return require(&PlatformServices::screen, "screen"); }
    static Camera &camera() { return require(&PlatformServices::camera, "camera"); }
    static AudioRecorder &audioRecorder() { return require(&PlatformServices::audioRecorder, "audioRecorder"); }

private:
    static PlatformServices *installed();
    [[noreturn]] static void missing(const char *service);

    template<typename T>
    static T &require(std::unique_ptr<T> PlatformServices::*member, const char *service)
    {
        PlatformServices *s = installed();
        if (!s || !(s->*member))
            missing(service);
        return *(s->*member);
    }
};
