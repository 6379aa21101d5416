/*
 * Holds a screen-saver inhibition over the session bus while enabled, identified by the cookie
 * that Inhibit returned.
 */
#include "wake_lock.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace {
QDBusInterface *screenSaver()
{
    static QDBusInterface *iface = nullptr;
    // The interface is created once and kept; while there is no bus, each call tries again.
    if (!iface && QDBusConnection::sessionBus().isConnected()) {
        iface = new QDBusInterface(QStringLiteral("org.freedesktop.ScreenSaver"),
                                   QStringLiteral("/org/freedesktop/ScreenSaver"),
                                   QStringLiteral("org.freedesktop.ScreenSaver"),
                                   QDBusConnection::sessionBus());
    }
    return iface && iface->isValid() ? iface : nullptr;
}
} // namespace

DesktopWakeLock::~DesktopWakeLock()
{
    setEnabled(false);
}

void DesktopWakeLock::setEnabled(bool on)
{
    // A second Inhibit would overwrite the cookie of the first, which could then no longer be
    // released.
    if (on == m_enabled)
        return;
    m_enabled = on;
    QDBusInterface *iface = screenSaver();
    if (!iface)
        return;
    if (on) {
        const QDBusReply<unsigned> reply =
            iface->call(QStringLiteral("Inhibit"), QStringLiteral("Palvo"), QStringLiteral("Playing a video"));
        // Zero means nothing is held, so disabling after a failed Inhibit sends no UnInhibit.
        m_cookie = reply.isValid() ? reply.value() : 0;
    } else if (m_cookie) {
        iface->call(QStringLiteral("UnInhibit"), m_cookie);
        m_cookie = 0;
    }
}
