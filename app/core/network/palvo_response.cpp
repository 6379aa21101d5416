/*
 * Reads two optional things out of a received answer: a JSON object from the body and the
 * modification date from the headers.
 */
#include "palvo_response.h"

#include <QJsonDocument>

std::optional<QJsonObject> PalvoResponse::asJsonMap() const
{
    if (body.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    // The parser wants UTF-8 bytes, so the decoded text is encoded again. A valid array such as
    // "[1]" still gives none.
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QString> PalvoResponse::lastModified() const
{
    // The map is case-sensitive, so the usual capitalised spelling is tried after the lower-case
    // one.
    for (const char *name : {"last-modified", "Last-Modified"}) {
        const auto it = headers.constFind(QLatin1String(name));
        if (it != headers.constEnd())
            return it.value();
    }
    return std::nullopt;
}
