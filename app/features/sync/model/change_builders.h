#pragma once

// The change message of one local edit, one namespace per table. Each runs on
// the database worker inside the edit's job: it reads the rows the edit names,
// gives them cloud ids where they have none and stamps them (the edited row
// too) with the message's time. None: nothing to send (a row is gone or has no cloud id
// yet, or its profile is one the seed hold keeps back).

#include "seed_hold.h"

#include "core/db/rows.h"
#include "features/player/model/player_seams.h"

#include <QDateTime>
#include <QJsonObject>

#include <optional>

class SqlSession;

using BuiltChange = std::optional<QJsonObject>;

namespace VideoChanges {
BuiltChange favorite(SqlSession &s, qint64 videoId, const QString &cloudId, bool isFavorite);
BuiltChange rename(SqlSession &s, qint64 videoId, const QString &cloudId, const QString &title);
// The shared keys a state edit sets; empty when it sets none of them.
QJsonObject statePayload(const PlayerPushService::VideoStateFields &fields);
QJsonObject abRangePayload(std::optional<qint64> abStartMs, std::optional<qint64> abEndMs);
// The state's row is stamped with the message's time: the pull then keeps
// the edit against an older state of the service.
BuiltChange state(SqlSession &s, qint64 videoId, const QJsonObject &payload);
} // namespace VideoChanges

namespace ProfileChanges {
BuiltChange upsert(SqlSession &s, const SeedHold &hold, const Profile &profile);
} // namespace ProfileChanges

namespace PlaylistChanges {
BuiltChange upsert(SqlSession &s, const SeedHold &hold, const Playlist &playlist);
BuiltChange videoAdded(SqlSession &s, const SeedHold &hold, qint64 playlistId, qint64 videoId, qint64 sortOrder);
BuiltChange videoRemoved(SqlSession &s, qint64 playlistId, qint64 videoId);
} // namespace PlaylistChanges

namespace NoteChanges {
BuiltChange upsert(SqlSession &s, const VideoNote &note);
} // namespace NoteChanges

namespace PracticeDayChanges {
BuiltChange upsert(SqlSession &s, const SeedHold &hold, qint64 profileId, const QDateTime &day, qint64 totalSeconds,
                   bool goalReached);
} // namespace PracticeDayChanges
