/*
 * Takes a comparable snapshot of PlayerState, so that two states can be tested for a difference
 * that matters to the page. of() copies the chosen fields, and the defaulted operator== compares
 * them all.
 */
#pragma once

#include "features/player/model/player_state.h"

#include <optional>

// The fields of the player state the page shows; position reports leave it equal.
struct PageShown
{
    std::optional<Video> video;
    // Only the count is kept: replacing queue entries without changing their number does not show
    // here.
    int queueLength = 0;
    bool isPlaying = false;
    bool isResting = false;
    int restRemaining = 0;
    bool mirrored = false;
    int rotation = 0;
    double speed = 1.0;
    AbRange abRange;
    std::optional<int> abCountdown;
    std::optional<int> videoWidth, videoHeight;
    double volume = 100;
    qint64 duration = 0;
    bool metronomeEnabled = false;
    int metronomeBpm = 120;
    bool metronomeBeat = false;
    LoopMode loopMode = LoopMode::all;
    int restSeconds = 0;
    bool isAudioOnly = false;
    bool ytContentActive = true;
    std::optional<PlaybackError> playbackError;
    bool operator==(const PageShown &) const = default;

    static PageShown of(const PlayerState &s)
    {
        // The values are matched to the fields by position, so a field added or moved above must
        // be added or moved here too.
        return PageShown{s.video,        int(s.queue.size()), s.isPlaying,        s.isResting,      s.restRemaining,
                         s.mirrored,     s.rotation,          s.speed,            s.abRange,        s.abCountdown,
                         s.videoWidth,   s.videoHeight,       s.volume,           s.duration,       s.metronomeEnabled,
                         s.metronomeBpm, s.metronomeBeat,     s.loopMode,         s.restSeconds,    s.isAudioOnly,
                         s.ytContentActive, s.playbackError};
    }
};
