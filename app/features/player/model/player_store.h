#pragma once

#include "player_state.h"

#include "core/db/db_result.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <variant>

// Every answer is the database's own result: the value, or the error it failed with.
template<typename T>
using PlayerStoreDone = std::function<void(const DbResult<T> &)>;
using PlayerStoreWritten = PlayerStoreDone<std::monostate>;

// The video-state write: the seven columns the player owns (not the metronome's).
struct VideoStateWrite
{
    qint64 videoId = 0;
    bool mirrored = false;
    int rotation = 0;
    double lastSpeed = 1.0;
    qint64 lastPositionMs = 0;
    std::optional<qint64> abStartMs;
    std::optional<qint64> abEndMs;
    // Off: only speed and position are written, so that a state another device
    // set meanwhile stays.
    bool shared = true;
};

struct MetronomeWrite
{
    qint64 videoId = 0;
    bool enabled = false;
    int bpm = 120;
    int offsetMs = 0;
};

// What the player reads and writes in the account's database. Calls are queued to
// the database worker; every `done` runs later on the UI thread, in call order.
class PlayerStore
{
public:
    virtual ~PlayerStore() = default;

    virtual void getSetting(const QString &key, PlayerStoreDone<std::optional<QString>> done) = 0;
    virtual void setSetting(const QString &key, const QString &value, PlayerStoreWritten done) = 0;
    virtual void video(qint64 id, PlayerStoreDone<std::optional<Video>> done) = 0;
    // The playlist's memberships joined with their videos, by sort order, then video
    // id; a video listed twice comes twice.
    virtual void playlistVideos(qint64 playlistId, PlayerStoreDone<QList<Video>> done) = 0;
    virtual void videoState(qint64 videoId, PlayerStoreDone<std::optional<VideoState>> done) = 0;
    // Insert or update keyed by video id; only the given columns are written.
    virtual void upsertVideoState(const VideoStateWrite &row, PlayerStoreWritten done) = 0;
    virtual void upsertMetronome(const MetronomeWrite &row, PlayerStoreWritten done) = 0;
    virtual void setFavorite(qint64 videoId, bool favorite, const QDateTime &updatedAt, PlayerStoreWritten done) = 0;
    virtual void setDurationMs(qint64 videoId, qint64 durationMs, PlayerStoreWritten done) = 0;
};

// Reads the keys, all asked at once; the first failure is the answer.
void readSettings(PlayerStore &store, const QStringList &keys, PlayerStoreDone<QList<std::optional<QString>>> done);
// Writes the pairs one after another; the first failure ends the writes.
void writeSettings(PlayerStore &store, const QList<std::pair<QString, QString>> &pairs, PlayerStoreWritten done);
// The player's log line for a failed call: "<operation> failed: <error>".
void logPlayerFailure(const QString &operation, const QString &error);
