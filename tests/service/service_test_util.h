#pragma once

#include "service_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <sqlite3.h>

// Small helpers shared by the service tests.
namespace ServiceTest {

inline QJsonObject change(const QString &type, const QString &id, const QString &updatedAt,
                          const QJsonObject &payload = {})
{
    QJsonObject c{{"type", type}, {"id", id}, {"updatedAt", updatedAt}, {"deviceUid", "body-device"}};
    if (!payload.isEmpty())
        c["payload"] = payload;
    return c;
}

inline ServiceFixture::Reply push(ServiceFixture &svc, const QString &token, const QJsonArray &changes)
{
    return svc.post("/api/sync/changes", QJsonObject{{"changes", changes}}, token);
}

inline QJsonObject snapshot(ServiceFixture &svc, const QString &token)
{
    return svc.get("/api/sync/snapshot", token).json();
}

inline qint64 version(ServiceFixture &svc, const QString &token)
{
    return svc.get("/api/sync/version", token).json().value("version").toInteger(-1);
}

// The entry of a snapshot array whose `key` equals `id`, or an empty object.
inline QJsonObject entry(const QJsonObject &snap, const QString &array, const QString &id,
                         const QString &key = "id")
{
    for (const auto &v : snap.value(array).toArray())
        if (v.toObject().value(key).toString() == id)
            return v.toObject();
    return {};
}

// One text value from the service's SQLite file, read beside the running service.
inline QString storeValue(const ServiceFixture &svc, const QString &sql, const QString &arg = {})
{
    sqlite3 *db = nullptr;
    QString out;
    const QByteArray file = (svc.storeDir() + "/service.sqlite").toUtf8();
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        const QByteArray q = sql.toUtf8(), a = arg.toUtf8();
        if (sqlite3_prepare_v2(db, q.constData(), -1, &st, nullptr) == SQLITE_OK) {
            if (!arg.isNull())
                sqlite3_bind_text(st, 1, a.constData(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

} // namespace ServiceTest
