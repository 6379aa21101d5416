#pragma once

#include <windows.h>

#include <string>

inline constexpr wchar_t kHostWindowClass[] = L"APP_HOST_WINDOW";
// Set on the host window once its close began: a later launch hands nothing to it.
inline constexpr wchar_t kClosingProperty[] = L"PalvoClosing";

struct WindowRect
{
    int x, y, width, height;
    bool operator==(const WindowRect &) const = default;
};

// origin and size in 96-DPI units, scaled to dpi, each product cut toward zero.
WindowRect ScaledWindowRect(POINT origin, SIZE size, UINT dpi);

// A top-level window with one child (the content) that fills its client area.
// Lives on the thread that created it; not copyable.
class Win32Window
{
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Created hidden, scaled to the DPI of the monitor at origin.
    bool CreateNativeWindow(const std::wstring &title, POINT origin, SIZE size);
    void DestroyNativeWindow();
    RECT ClientArea() const;
    void AttachChild(HWND child);
    bool ShowNormal();
    void SetQuitWhenClosed(bool quit) { m_quitWhenClosed = quit; }
    HWND Handle() const { return m_window; }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static UINT MonitorDpi(POINT point);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnCreated() { return true; }
    virtual void OnDestroying() {}

private:
    bool m_quitWhenClosed = false;
    HWND m_window = nullptr;
    HWND m_child = nullptr;
};
