#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

// One answer of the web service. Status 0: no answer came (the body and the
// headers are then empty). Header names are lower case.
struct PalvoResponse
{
    int status = 0;
    QString body;
    QMap<QString, QString> headers;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    // The body when it is a JSON object; none for an empty, invalid or other JSON body.
    std::optional<QJsonObject> asJsonMap() const;
    std::optional<QString> lastModified() const;
};
