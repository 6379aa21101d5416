/*
 * Turns a session into the JSON text it is stored as and back. Writing encodes one value at a time
 * to keep the field order; reading goes from text to document to object to fields, and a failure
 * at any stage comes back as an error text in place of a session.
 */
#include "auth_session.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
QByteArray jsonValueText(const QJsonValue &value)
{
    // A JSON document holds an array or object, so the bare value is wrapped in an array and the
    // two brackets are cut off again: ["x"] becomes "x", quoted and escaped.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}
} // namespace

QByteArray AuthSession::toJson() const
{
    // QJsonObject sorts its keys, so the object is written by hand.
    const std::pair<const char *, QJsonValue> fields[] = {
        {"userUid", userUid},
        {"deviceUid", deviceUid},
        {"token", token},
        {"email", email ? QJsonValue(*email) : QJsonValue(QJsonValue::Null)},
        {"provider", provider},
        {"emailVerified", emailVerified},
    };
    QByteArray out = "{";
    for (const auto &[key, value] : fields) {
        // The size is 1 while the text is just the opening brace, so the first field gets no
        // comma.
        if (out.size() > 1)
            out += ',';
        out += '"' + QByteArray(key) + "\":" + jsonValueText(value);
    }
    return out + '}';
}

Result<AuthSession, QString> AuthSession::fromJson(const QJsonObject &json)
{
    AuthSession session;
    // These three are required, but just their type is checked: an empty text passes.
    for (const auto &[key, field] : {std::pair{"userUid", &session.userUid}, std::pair{"deviceUid", &session.deviceUid},
                                     std::pair{"token", &session.token}}) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isString())
            return QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key));
        *field = value.toString();
    }
    // The null that toJson writes for a missing address is no string, so it reads back as no
    // address.
    if (const QJsonValue email = json.value(QLatin1String("email")); email.isString())
        session.email = email.toString();
    if (const QJsonValue provider = json.value(QLatin1String("provider")); provider.isString())
        session.provider = provider.toString();
    session.emailVerified = json.value(QLatin1String("emailVerified")).toBool(false);
    return session;
}

Result<AuthSession, QString> AuthSession::fromJsonText(const QString &text)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError)
        return parse.errorString();
    if (!doc.isObject())
        return QStringLiteral("not an object");
    return fromJson(doc.object());
}
