#pragma once

#include "live_guard.h"
#include "play_queue.h"
#include "player_state.h"

#include "core/db/db_result.h"

#include <QString>

#include <functional>
#include <optional>

class PlayerStore;
struct PlayerLinks;

// How a player session starts: it remembers what the active profile plays (when
// resuming is on), reads the player's settings and builds the queue from the
// playlist, or the video alone; and the queue read again after the playlist
// changed. A failed read ends the load, logged, with no answer; the last played
// entry is written after the answer, and a failed write is only logged. Each
// load builds from its own playlist, also while an earlier one is still under way.
// UI thread only.
class SessionLoader
{
public:
    struct Session
    {
        PlayQueue::Start start;
        int restSeconds = 0;
        double volume = 100.0;
        LoopMode loopMode = LoopMode::all;
    };

    SessionLoader(PlayerStore &store, const PlayerLinks &links) : m_store(store), m_links(links) {}

    void load(std::optional<qint64> playlistId, qint64 videoId, std::function<void(const Session &)> done);
    // The playlist's entries again, each at its first place.
    void reloadQueue(qint64 playlistId, std::function<void(const QList<Video> &)> done);
    // Leaving the player: answers still under way run nothing.
    void stop() { m_guard.stop(); }

    static QString lastPlayedVideoKey(qint64 profileId);
    static QString lastPlayedPlaylistKey(qint64 profileId);

    // The player's settings as stored (the session's queue stays empty).
    void readSettings(std::function<void(const DbResult<Session> &)> done);

private:
    using Done = std::function<void(const Session &)>;
    using Fail = std::function<void(const QString &error)>;
    void buildQueue(std::optional<qint64> playlistId, qint64 videoId, Fail fail, std::function<void(PlayQueue::Start)> done);

    PlayerStore &m_store;
    const PlayerLinks &m_links;
    LiveGuard m_guard;
};
