#pragma once

#include "player_state.h"
#include "player_store.h"

#include "core/db/rows.h"

#include <QString>

#include <functional>
#include <optional>

struct PlayerLinks;

// Opens a cloud video that is not on this device yet: at a stream address when
// the streaming service gives one (and the cache fills meanwhile), else by
// fetching the file now. The light copy is chosen from the download quality,
// the network cost and the measured link speed. UI thread only.
class CloudOpen
{
public:
    struct Hooks
    {
        // False once the entry is no longer the open one (or its player is gone);
        // nothing runs after that.
        std::function<bool()> current;
        std::function<void(std::optional<PlaybackError>)> showError;
        // A stream address or the fetched file.
        std::function<void(const QString &source)> open;
    };

    CloudOpen(PlayerStore &store, const PlayerLinks &links) : m_store(store), m_links(links) {}

    void open(const Video &video, Hooks hooks);
    // The stream under way, if any, settles (leaving the player).
    void settle();

private:
    void fetch(const Video &video, bool light, const Hooks &hooks);

    PlayerStore &m_store;
    const PlayerLinks &m_links;
    std::optional<Video> m_streamed;
};
