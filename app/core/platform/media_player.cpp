/*
 * Default held open: keeps one request, then replays it through the engine's open() and setRate().
 */
#include "media_player.h"

#include <utility>

void MediaPlayer::openHeld(const QString &source, OpenDone done)
{
    m_held = Held{source, std::move(done)};
}

void MediaPlayer::startHeld(std::optional<qint64> startMs, double rate)
{
    // Emptied before open(), so a done callback that holds a new open keeps it.
    std::optional<Held> held = std::exchange(m_held, std::nullopt);
    if (!held)
        return;
    open(held->source, startMs, std::move(held->done));
    setRate(rate);
}
