#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

class QDBusVariant;
class QWidget;

// Follows the desktop's light or dark preference (the desktop portal's
// appearance setting) in the window's title bar. Without a portal, or with a
// value it cannot read, the window keeps the system default.
class TitleBarTheme : public QObject
{
    Q_OBJECT
public:
    TitleBarTheme(QDBusConnection bus, QWidget *window, QObject *parent = nullptr);

    // Reads the current value (asynchronously) and follows later changes.
    void start();

    // "dark" or "light" for a portal colour-scheme value; empty when unknown.
    static QString variantFor(const QVariant &colorScheme);

Q_SIGNALS:
    // After each read or change was handled: the variant set on the window,
    // or empty when it was left as it was.
    void settled(const QString &variant);

private Q_SLOTS:
    void portal_settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void apply(const QVariant &colorScheme);

    QDBusConnection m_bus;
    QPointer<QWidget> m_window;
};
