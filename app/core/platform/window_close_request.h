#pragma once

#include <QByteArray>
#include <QtGui/qwindowdefs.h>

// Recognises the window system's request to close a window: its title bar's
// close button, or a window manager's close. Qt drops such a request for a
// window that a modal dialog blocks, so whoever must still act on it asks here.
class WindowCloseRequests
{
public:
    // Reads what it needs from the window system once; recognises nothing where
    // the platform gives no native events.
    WindowCloseRequests();

    bool isCloseRequest(const QByteArray &eventType, void *message, WId window) const;

private:
    quint32 m_protocols = 0;
    quint32 m_deleteWindow = 0;
};
