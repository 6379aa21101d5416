#pragma once

#include "cloud_open.h"
#include "live_guard.h"
#include "player_state.h"

#include "core/db/rows.h"

#include <QString>

#include <functional>
#include <optional>

class MediaPlayer;
class PlayerStore;
struct PlayerLinks;

// Opens queue entries, one at a time: each open takes a ticket, reads the entry's
// stored row, then opens its source in the engine it is given: the local file, the
// video site's id, or for a cloud video a stream or the fetched file. A local file
// the queue names is read by the media player beside the row's read, held before
// it plays until the row tells where it starts. A wait that returns for an older
// ticket, or after stop(), does nothing. UI thread only.
class EntryOpener
{
public:
    // The entry's row (none: never played) arrived for the newest open.
    using RowRead = std::function<void(const std::optional<VideoState> &row)>;
    // What shows as the entry's error; none clears it.
    using ShowError = std::function<void(std::optional<PlaybackError>)>;

    EntryOpener(PlayerStore &store, const PlayerLinks &links, ShowError showError);

    // A new ticket; the row is read for video, and rowRead runs unless a newer open
    // came first. A local file starts opening in `media` meanwhile.
    void open(const Video &video, MediaPlayer &media, RowRead rowRead);
    // The open entry's row read again under its ticket, when it changed in the
    // database; rowRead runs unless another open came first.
    void reread(qint64 videoId, RowRead rowRead);
    // From rowRead: the video's source into engine, at start (from 1 ms on) and rate.
    void openSource(const Video &video, MediaPlayer &engine, std::optional<qint64> start, double rate);

    // Leaving the player: the stream under way settles and nothing runs later.
    void stop();

private:
    // The local file opening beside the row's read, under its ticket.
    struct Early
    {
        quint64 ticket = 0;
        MediaPlayer *media = nullptr;
        QString path;
        bool rowRead = false;
        std::optional<QString> failure; // before the entry showed
    };

    void openFailed(const QString &source, const QString &error, bool isAddress);
    void openIn(MediaPlayer &engine, const QString &source, std::optional<qint64> start, double rate, bool isAddress);
    bool current(quint64 ticket) const { return !m_guard.stopped() && ticket == m_ticket; }

    PlayerStore &m_store;
    ShowError m_showError;
    CloudOpen m_cloud;
    quint64 m_ticket = 0;
    std::optional<Early> m_early;
    LiveGuard m_guard;
};
