#pragma once

#include "player_state.h"

#include "core/db/rows.h"

#include <QList>

#include <optional>

// The queue's arithmetic: which entries it holds and where each move lands. No
// state of its own; the controller keeps the queue and its index in PlayerState.
namespace PlayQueue {

// A queue and the index that opens first.
struct Start
{
    QList<Video> queue;
    int index = 0;
    bool operator==(const Start &) const = default;
};

std::optional<int> indexOf(const QList<Video> &queue, qint64 videoId);

// The playlist's queue from the video when the video is in it; none otherwise (the
// video then plays alone, see alone()).
std::optional<Start> fromPlaylist(const QList<Video> &rows, qint64 videoId);
// A video outside the playlist: alone when it exists, else the fallback from 0.
Start alone(const std::optional<Video> &video, const QList<Video> &fallback);

// The moves wrap whatever the loop mode; none for an empty queue.
std::optional<int> next(int index, int size);
std::optional<int> previous(int index, int size);
// The entry after the one at index has ended; none stops there.
std::optional<int> afterEnd(int index, int size, LoopMode mode);
// Whether a jump to index opens an entry: inside the queue, and not the one
// already open.
bool jumpOpens(int index, int current, int size, bool hasOpenEntry);

} // namespace PlayQueue
