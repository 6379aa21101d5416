/*
 * Works out queue positions from the values passed in: building a start queue, finding a video,
 * and stepping forward, back or past an ended entry. An optional result of none means that there
 * is nowhere to go.
 */
#include "play_queue.h"

namespace PlayQueue {

std::optional<int> indexOf(const QList<Video> &queue, qint64 videoId)
{
    for (int i = 0; i < queue.size(); ++i)
        if (queue[i].id == videoId)
            return i;
    return std::nullopt;
}

std::optional<Start> fromPlaylist(const QList<Video> &rows, qint64 videoId)
{
    QList<Video> queue = withoutRepeats(rows);
    // Looked up after repeats are dropped, so the index fits the shortened queue.
    const std::optional<int> index = indexOf(queue, videoId);
    if (!index)
        return std::nullopt;
    return Start{std::move(queue), *index};
}

Start alone(const std::optional<Video> &video, const QList<Video> &fallback)
{
    if (video)
        return Start{{*video}, 0};
    return Start{fallback, 0};
}

std::optional<int> next(int index, int size)
{
    if (size <= 0)
        return std::nullopt;
    return (index + 1) % size;
}

std::optional<int> previous(int index, int size)
{
    if (size <= 0)
        return std::nullopt;
    // In a queue of 4, index 2 gives 1 and index 0 wraps to 3.
    return index > 0 ? index - 1 : size - 1;
}

std::optional<int> afterEnd(int index, int size, LoopMode mode)
{
    if (size <= 0)
        return std::nullopt;
    switch (mode) {
    case LoopMode::all:
        return (index + 1) % size;
    case LoopMode::one:
        return index;
    case LoopMode::none:
        break;
    }
    // In a queue of 4, index 2 gives 3, and index 3 gives none.
    if (index + 1 < size)
        return index + 1;
    return std::nullopt;
}

bool jumpOpens(int index, int current, int size, bool hasOpenEntry)
{
    if (index < 0 || index >= size)
        return false;
    return index != current || !hasOpenEntry;
}

} // namespace PlayQueue
