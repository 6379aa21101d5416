#pragma once

// The memberships the service can be told of: their playlist and their video
// both have a cloud id. Database worker.

#include "core/db/query.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct CloudMembership
{
    qint64 videoId = 0;
    QString playlistCloudId; // may be empty; the video's never is
    QString videoCloudId;
    qint64 sortOrder = 0;
    QString updatedAt; // the row's own stamp; empty when it never had one

    // With the row's own stamp, else `fallback`.
    QJsonObject upsert(const std::optional<QString> &fallback = std::nullopt) const;
};

namespace CloudMemberships {
QList<CloudMembership> all(SqlSession &s);
QList<CloudMembership> ofVideo(SqlSession &s, qint64 videoId);
// In the playlist's order, ties by video id.
QList<CloudMembership> ofPlaylist(SqlSession &s, qint64 playlistId);
} // namespace CloudMemberships
