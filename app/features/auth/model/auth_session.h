#pragma once

#include "core/result.h"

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
    // Reads a stored object; the error names the first required text that is missing.
    static Result<AuthSession, QString> fromJson(const QJsonObject &json);
    // Also fails on text that is no JSON object.
    static Result<AuthSession, QString> fromJsonText(const QString &text);

    friend bool operator==(const AuthSession &, const AuthSession &) = default;
};
