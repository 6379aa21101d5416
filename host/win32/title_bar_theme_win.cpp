/*
 * Sets a window's dark title bar from the user's app theme in the registry, with the reader and
 * the setter passed in so that either can be replaced.
 */
#include "title_bar_theme_win.h"

std::optional<DWORD> ReadAppsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The type filter makes a value that is not a DWORD fail like a missing one.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void SetDarkModeAttribute(HWND window, DWORD attribute, BOOL dark)
{
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    if (!dwm)
        return;
    using SetAttribute = HRESULT(WINAPI *)(HWND, DWORD, LPCVOID, DWORD);
    // The function is looked up at run time, so a system without it skips the call.
    if (auto set = reinterpret_cast<SetAttribute>(reinterpret_cast<void *>(GetProcAddress(dwm, "DwmSetWindowAttribute"))))
        set(window, attribute, &dark, sizeof(dark));
    FreeLibrary(dwm);
}

void ApplyTitleBarTheme(HWND window, const LightThemeReader &read, const DarkModeSetter &set)
{
    // The setting says "light" while the attribute says "dark", so the value is inverted: 0 sets
    // TRUE, 1 sets FALSE.
    const std::optional<DWORD> light = read();
    if (!light)
        return;
    set(window, kImmersiveDarkModeAttribute, *light == 0 ? TRUE : FALSE);
}
