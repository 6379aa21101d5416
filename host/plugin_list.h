#pragma once

#include "core/platform/host_plugins.h"

#include <array>

// The platform plug-ins in the order the host registers them: app links first,
// so the launch link is in place before anything can react, window manager last.
inline constexpr std::array<const char *, 16> kPluginList = {
    HostPlugin::AppLinks,      HostPlugin::Camera,         HostPlugin::FileDrop,
    HostPlugin::FileSelector,  HostPlugin::WebView,        HostPlugin::VideoLibraries,
    HostPlugin::VideoOutput,   HostPlugin::Permissions,    HostPlugin::AudioRecorder,
    HostPlugin::ScreenInfo,    HostPlugin::Sharing,        HostPlugin::SpeechToText,
    HostPlugin::SqliteLibraries, HostPlugin::UrlLauncher,  HostPlugin::VolumeControl,
    HostPlugin::WindowManager,
};
