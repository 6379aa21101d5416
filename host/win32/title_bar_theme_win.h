#pragma once

#include <windows.h>

#include <functional>
#include <optional>

// Dark or light title bar after the user's app theme.
using LightThemeReader = std::function<std::optional<DWORD>()>;
using DarkModeSetter = std::function<void(HWND window, DWORD attribute, BOOL dark)>;

inline constexpr DWORD kImmersiveDarkModeAttribute = 20;

// "AppsUseLightTheme" under the current user's personalisation key.
std::optional<DWORD> ReadAppsUseLightTheme();
// Sets the window manager attribute through dwmapi.dll, when present.
void SetDarkModeAttribute(HWND window, DWORD attribute, BOOL dark);

// Unreadable value: the title bar keeps the system default (no call).
void ApplyTitleBarTheme(HWND window, const LightThemeReader &read = ReadAppsUseLightTheme,
                        const DarkModeSetter &set = SetDarkModeAttribute);
