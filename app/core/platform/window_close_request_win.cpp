/*
 * Recognises WM_CLOSE addressed to the given window. The event type is checked first, because it
 * tells that `message` points to a MSG.
 */
#include "window_close_request.h"

#include <windows.h>

WindowCloseRequests::WindowCloseRequests() = default;

bool WindowCloseRequests::isCloseRequest(const QByteArray &eventType, void *message, WId window) const
{
    if (!message || !window || eventType != "windows_generic_MSG")
        return false;
    const auto *msg = static_cast<const MSG *>(message);
    return msg->message == WM_CLOSE && msg->hwnd == reinterpret_cast<HWND>(window);
}
