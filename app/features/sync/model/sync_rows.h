#pragma once

// Plain-SQL reads that the push and the merge share. Database worker.

#include "core/db/query.h"
#include "core/db/rows.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace SyncRows {

// The first row of `sql`, which ends in LIMIT 1: the text is the statement
// cache's key, so it is never built per call.
std::optional<QVariantMap> first(SqlSession &s, const QString &sql, const QVariantList &args = {});

// "SELECT <what video() reads> FROM videos "; the caller adds the rest.
QString videoSelect();
Video video(const QVariantMap &row);

// A playlist of the columns id, profile_id, name, color, sort_order,
// is_uncategorized and loop_checked; an absent one reads as 0.
Playlist playlist(const QVariantMap &row);

// "SELECT <a video's shared state> FROM video_states "; the caller adds the rest.
QString stateSelect();
// One video's whole state as one message.
QJsonObject stateChange(const QVariantMap &row, const QString &videoCloudId, const QString &stamp);
// A state message's payload that says what a new video has already.
bool isDefaultState(const QJsonObject &payload);

} // namespace SyncRows
