/*
 * Hosts a top-level window whose client area is filled by one attached child, and ties the HWND to
 * its C++ object. CreateNativeWindow hands the object to Windows, WindowProcedure stores it in the
 * window's user data at WM_NCCREATE, and later messages go from there to HandleMessage. A window
 * ends by a user's close or by DestroyNativeWindow, and both paths clear that user data. Two
 * file-wide variables track the shared window class, which is unregistered with the last object.
 */
#include "win32_window.h"

#include "title_bar_theme_win.h"

namespace {
// Counts Win32Window objects, not open windows: an object whose window was closed still keeps the
// class registered.
int g_liveWindows = 0;
bool g_classRegistered = false;
constexpr int kIconResource = 101;

void EnableNonClientScaling(HWND window)
{
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using Enable = BOOL(WINAPI *)(HWND);
    if (auto enable = reinterpret_cast<Enable>(reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
        enable(window);
    FreeLibrary(user32);
}
} // namespace

WindowRect ScaledWindowRect(POINT origin, SIZE size, UINT dpi)
{
    // At 144 DPI the scale is 1.5: a size of 1280 x 720 becomes 1920 x 1080, and an x of -7
    // becomes -10.
    const double scale = double(dpi) / 96.0;
    return {int(origin.x * scale), int(origin.y * scale), int(size.cx * scale), int(size.cy * scale)};
}

Win32Window::Win32Window()
{
    ++g_liveWindows;
}

Win32Window::~Win32Window()
{
    // Counted down first, so that for the last object the call below sees zero and unregisters the
    // class.
    --g_liveWindows;
    DestroyNativeWindow();
}

UINT Win32Window::MonitorDpi(POINT point)
{
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    HMODULE shcore = LoadLibraryW(L"Shcore.dll");
    UINT dpiX = 96, dpiY = 96;
    if (shcore) {
        using GetDpi = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
        auto get = reinterpret_cast<GetDpi>(reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
        // A missing export or a failed call falls back to 96, as a missing Shcore.dll does.
        if (!get || get(monitor, 0 /* effective DPI */, &dpiX, &dpiY) != S_OK)
            dpiX = 96;
        FreeLibrary(shcore);
    }
    return dpiX ? dpiX : 96;
}

bool Win32Window::CreateNativeWindow(const std::wstring &title, POINT origin, SIZE size)
{
    DestroyNativeWindow();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!g_classRegistered) {
        WNDCLASSW wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = WindowProcedure;
        wc.hInstance = instance;
        wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = kHostWindowClass;
        RegisterClassW(&wc);
        g_classRegistered = true;
    }
    const WindowRect r = ScaledWindowRect(origin, size, MonitorDpi(origin));
    // WM_NCCREATE arrives inside this call, so m_window is set before it returns.
    HWND window = CreateWindowExW(0, kHostWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, r.x, r.y, r.width,
                                  r.height, nullptr, nullptr, instance, this);
    if (!window)
        return false;
    ApplyTitleBarTheme(window);
    return OnCreated();
}

void Win32Window::DestroyNativeWindow()
{
    // Runs even when no window exists, and after a user's close with m_window already null, so
    // overrides must bear both.
    OnDestroying();
    if (m_window) {
        HWND window = m_window;
        m_window = nullptr;
        // With the user data cleared, the WM_DESTROY sent by DestroyWindow goes to DefWindowProcW:
        // no quit message is posted and OnDestroying does not run twice.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    if (g_liveWindows == 0 && g_classRegistered) {
        UnregisterClassW(kHostWindowClass, GetModuleHandleW(nullptr));
        g_classRegistered = false;
    }
}

RECT Win32Window::ClientArea() const
{
    RECT r{};
    GetClientRect(m_window, &r);
    return r;
}

void Win32Window::AttachChild(HWND child)
{
    m_child = child;
    // Reparented before the move, since a child's position counts from its parent's client area.
    SetParent(child, m_window);
    const RECT r = ClientArea();
    MoveWindow(child, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    SetFocus(child);
}

bool Win32Window::ShowNormal()
{
    // ShowWindow returns the earlier visibility, not success: the first show of a hidden window
    // gives false.
    return ShowWindow(m_window, SW_SHOWNORMAL) != 0;
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientScaling(window);
        self->m_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CLOSE:
        SetPropW(window, kClosingProperty, reinterpret_cast<HANDLE>(1));
        return DefWindowProcW(window, message, wparam, lparam);
    case WM_DESTROY:
        RemovePropW(window, kClosingProperty);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // Windows is already destroying this window; the null handle keeps DestroyNativeWindow
        // from destroying it again.
        m_window = nullptr;
        DestroyNativeWindow();
        if (m_quitWhenClosed)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        const RECT *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_child) {
            const RECT r = ClientArea();
            MoveWindow(m_child, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // DefWindowProcW would give the focus to the host window itself.
        if (m_child)
            SetFocus(m_child);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}
