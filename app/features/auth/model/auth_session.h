#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The device's signed-in state at the web service. Immutable value.
struct AuthSession
{
    QString userUid;
    QString deviceUid;
    QString token;
    std::optional<QString> email;
    QString provider = QStringLiteral("anonymous"); // "anonymous", "email", "unknown" or the service's id
    bool emailVerified = false;

    bool isAnonymous() const { return provider == QLatin1String("anonymous"); }

    // Keys in this order, every key present.
    QByteArray toJson() const;
    // Reads a stored object; none with *error set when a required text is missing.
    static std::optional<AuthSession> fromJson(const QJsonObject &json, QString *error = nullptr);
    static std::optional<AuthSession> fromJsonText(const QString &text, QString *error = nullptr);

    friend bool operator==(const AuthSession &, const AuthSession &) = default;
};
