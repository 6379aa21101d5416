/*
 * Recognises a window manager's close message on X11 by comparing its atoms with two looked up at
 * construction. Without an X11 connection the atoms stay zero and no event matches.
 */
#include "window_close_request.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

quint32 existingAtom(xcb_connection_t *connection, const char *name)
{
    // The 1 asks for an existing atom only, so an unknown name yields XCB_ATOM_NONE instead of
    // being created.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const quint32 atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

WindowCloseRequests::WindowCloseRequests()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    m_protocols = existingAtom(connection, "WM_PROTOCOLS");
    m_deleteWindow = existingAtom(connection, "WM_DELETE_WINDOW");
}

bool WindowCloseRequests::isCloseRequest(const QByteArray &eventType, void *message, WId window) const
{
    if (m_protocols == XCB_ATOM_NONE || !message || !window || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client: 161 & 0x7f is 33, a client message.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    // WM_PROTOCOLS messages also carry other requests, such as taking focus; the first data word
    // tells them apart.
    return client->window == window && client->format == 32 && client->type == m_protocols
           && client->data.data32[0] == m_deleteWindow;
}
