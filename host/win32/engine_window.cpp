/*
 * Hosts the engine view inside a native window and passes messages between them. Creation builds
 * the view at the client size, registers the plug-ins and only then attaches the child and asks
 * for a redraw. From then until destruction the view is offered each message before the host's own
 * handling. A one-shot timer shows the window if nothing else has.
 */
#include "engine_window.h"

#include "plugin_list.h"

EngineWindow::EngineWindow(EngineFactory factory) : m_factory(std::move(factory)) {}

EngineWindow::~EngineWindow()
{
    m_view.reset();
}

bool EngineWindow::OnCreated()
{
    if (!Win32Window::OnCreated())
        return false;
    const RECT r = ClientArea();
    m_view = m_factory ? m_factory(r.right - r.left, r.bottom - r.top) : nullptr;
    // Either a missing factory, a null view or a view without a native window makes creation fail,
    // before any plug-in is registered.
    if (!m_view || !m_view->NativeWindow())
        return false;
    RegisterPluginList();
    AttachChild(m_view->NativeWindow());
    // The application shows the window when it is ready; should it not, the
    // host shows it so that a failed start is still visible.
    SetTimer(Handle(), kRevealTimer, kRevealFallbackMs, nullptr);
    m_view->ForceRedraw();
    return true;
}

void EngineWindow::OnDestroying()
{
    m_view.reset();
}

void EngineWindow::RegisterPluginList()
{
    for (const char *name : kPluginList)
        m_view->RegisterPlugin(name);
}

LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages also arrive before the view is created and after it is released, so it may be null
    // here.
    if (m_view) {
        if (const std::optional<LRESULT> result = m_view->OfferMessage(window, message, wparam, lparam))
            return *result;
    }
    switch (message) {
    case WM_FONTCHANGE:
        if (m_view)
            m_view->ReloadSystemFonts();
        break;
    case WM_SHOWWINDOW:
        if (wparam)
            m_everShown = true;
        break;
    case WM_TIMER:
        if (wparam == kRevealTimer) {
            // A timer set with SetTimer repeats until killed, and the fallback must run only once.
            KillTimer(window, kRevealTimer);
            if (!m_everShown)
                ShowNormal();
            return 0;
        }
        break;
    default:
        break;
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}
