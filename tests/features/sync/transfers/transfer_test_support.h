#pragma once

// Shared by the transfer tests: one device against the local service, a
// source file uploaded through the real upload service, and the blob
// requests the service logged.

#include "../model/sync_test_support.h"

#include "core/db/app_database.h"
#include "core/media/media_paths.h"
#include "features/sync/sync_providers.h"
#include "features/sync/transfers/cloud_files.h"
#include "features/sync/transfers/upload_service.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

inline QByteArray randomBytes(qint64 length, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

inline QByteArray sha256(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool putBytes(const QString &path, const QByteArray &bytes)
{
    CloudFiles::ensureFolderOf(path);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Logged requests to a path prefix, with their headers.
inline QList<QJsonObject> loggedRequests(ServiceFixture &service, const QString &pathPrefix)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : service.requestLog())
        if (v.toObject().value("path").toString().startsWith(pathPrefix))
            out.append(v.toObject());
    return out;
}

// A local video whose file goes up through UploadService; its cloud id.
inline QString uploadSource(SyncDeviceHarness &device, const QString &path, const QByteArray &bytes,
                            const QString &title = "source")
{
    if (!putBytes(path, bytes))
        return {};
    if (!device.exec(QStringLiteral("INSERT INTO videos (title, kind, file_path, sync_state) VALUES ('%1', 'local', '%2', 'pending')")
                         .arg(title, path)))
        return {};
    const QString id = device.sql("SELECT id FROM videos WHERE file_path = ?", {path});
    Video v;
    v.id = id.toLongLong();
    v.title = title;
    v.kind = "local";
    v.filePath = path;
    UploadService &uploads = device.scope().get(uploadServiceProvider);
    if (!awaitFuture(uploads.upload(v), 60000).success)
        return {};
    return device.sql("SELECT cloud_video_id FROM videos WHERE id = ?", {v.id});
}

// A cloud-only row for a stored video; its local id.
inline qint64 cloudRow(SyncDeviceHarness &device, const QString &cloudId, qint64 bytes, qint64 lightBytes = 0)
{
    device.exec(QStringLiteral("INSERT INTO videos (title, kind, cloud_video_id, sync_state, cloud_bytes, cloud_light_bytes) "
                               "VALUES ('cloud', 'local', '%1', 'synced', %2, %3)")
                    .arg(cloudId)
                    .arg(bytes)
                    .arg(lightBytes > 0 ? QString::number(lightBytes) : QStringLiteral("NULL")));
    return device.sql("SELECT id FROM videos WHERE cloud_video_id = ? AND file_path IS NULL", {cloudId}).toLongLong();
}
