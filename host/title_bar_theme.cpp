/*
 * Carries the desktop portal's colour scheme over to an X11 property on the window. The start
 * subscribes to changes and sends one asynchronous read; both answers end in the same apply step,
 * which turns the value into a variant name, writes the property and reports the result by signal.
 * A failed read takes that path too, as an invalid value, so listeners still hear that it was
 * handled.
 */
#include "title_bar_theme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // The 0 asks the server to create the atom if it does not exist yet. Waiting for the reply
    // costs a round trip, and a missing reply yields XCB_ATOM_NONE.
    const auto cookie = xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}
} // namespace

TitleBarTheme::TitleBarTheme(QDBusConnection bus, QWidget *window, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_window(window)
{
}

void TitleBarTheme::start()
{
    if (!m_bus.isConnected())
        return;
    // The slot's argument type must be known before the connection is made.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing before the read is sent means that a change arriving while the read is under way
    // is not missed.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(portal_settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kGroup << kKey;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        apply(reply.isError() ? QVariant() : reply.value().variant());
    });
}

QString TitleBarTheme::variantFor(const QVariant &colorScheme)
{
    // Read wraps the value in one more variant than the change signal does.
    QVariant value = colorScheme;
    // Unwraps to any depth, so a uint 1 inside two QDBusVariants and one inside a single wrapper
    // both end as "dark".
    while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // The type must be exactly uint: a signed 1 or a string gives the empty result instead of
    // being converted.
    if (value.metaType() != QMetaType::fromType<uint>())
        return {};
    switch (value.toUInt()) {
    case 1:
        return QStringLiteral("dark");
    case 0: // no preference
    case 2:
        return QStringLiteral("light");
    default:
        return {};
    }
}

void TitleBarTheme::portal_settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    // The signal reports changes of other portal settings as well, so both group and key have to
    // match.
    if (group == kGroup && key == kKey)
        apply(value.variant());
}

void TitleBarTheme::apply(const QVariant &colorScheme)
{
    const QString variant = variantFor(colorScheme);
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The window pointer turns null once the widget is destroyed, which can happen before a late
    // reply arrives; the X11 interface is null on other platforms such as Wayland.
    if (variant.isEmpty() || !m_window || !x11 || !x11->connection()) {
        Q_EMIT settled(QString());
        return;
    }
    xcb_connection_t *c = x11->connection();
    const QByteArray value = variant.toUtf8();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(m_window->winId()),
                        atom(c, "_GTK_THEME_VARIANT"), atom(c, "UTF8_STRING"), 8,
                        uint32_t(value.size()), value.constData());
    // xcb only queues the request; without the flush the property could wait in the buffer until
    // something else is sent.
    xcb_flush(c);
    Q_EMIT settled(variant);
}
