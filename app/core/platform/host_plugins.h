#pragma once

// Plain C++: the Windows host, which includes no Qt header, uses these too.

// Names under which the host registers the platform implementations.
namespace HostPlugin {
inline constexpr char AppLinks[] = "app_links";
inline constexpr char Camera[] = "camera";
inline constexpr char FileDrop[] = "file_drop";
inline constexpr char FileSelector[] = "file_selector";
inline constexpr char WebView[] = "web_view";
inline constexpr char VideoLibraries[] = "video_libraries";
inline constexpr char VideoOutput[] = "video_output";
inline constexpr char Permissions[] = "permissions";
inline constexpr char AudioRecorder[] = "audio_recorder";
inline constexpr char ScreenInfo[] = "screen_info";
inline constexpr char Sharing[] = "sharing";
inline constexpr char SpeechToText[] = "speech_to_text";
inline constexpr char SqliteLibraries[] = "sqlite_libraries";
inline constexpr char UrlLauncher[] = "url_launcher";
inline constexpr char VolumeControl[] = "volume_control";
inline constexpr char WindowManager[] = "window_manager";
} // namespace HostPlugin
