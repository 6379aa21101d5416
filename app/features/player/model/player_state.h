#pragma once

#include "features/settings/model/setting_enums.h" // LoopMode: stored as a setting

#include "core/db/rows.h"

#include <QList>
#include <QString>

#include <optional>

struct AbRange
{
    std::optional<qint64> a; // ms
    std::optional<qint64> b; // ms

    bool isActive() const { return a && b && *a < *b; }
    bool operator==(const AbRange &) const = default;
};

enum class PlaybackError { openFailed, fileMissing, notDownloadedYet, fetching };


// The player's one state record, replaced as a whole on every change.
struct PlayerState
{
    std::optional<Video> video;
    QList<Video> queue;
    int currentIndex = 0;
    bool isPlaying = false;
    qint64 position = 0; // ms
    qint64 duration = 0; // ms, 0 while unknown
    double speed = 1.0;
    bool mirrored = false;
    int rotation = 0;
    LoopMode loopMode = LoopMode::all;
    AbRange abRange;
    int restSeconds = 0;
    bool isResting = false;
    int restRemaining = 0;
    double volume = 100.0;
    bool metronomeEnabled = false;
    int metronomeBpm = 120;
    bool metronomeBeat = false;
    int metronomeOffsetMs = 0;
    std::optional<int> abCountdown;
    std::optional<int> videoWidth;
    std::optional<int> videoHeight;
    bool isAudioOnly = false;
    bool ytContentActive = true;
    std::optional<PlaybackError> playbackError;

    bool isYoutube() const { return video && video->kind == QLatin1String("youtube_embed"); }
    bool operator==(const PlayerState &) const = default;
};

// The entry at index as it opens, from its stored row or, without one, the row the
// database would make: picture, speed, the range (dropped unless A < B), the
// position at A, the metronome's settings within their bounds; no error shown.
void openEntry(PlayerState &s, const Video &video, int index, const std::optional<VideoState> &row);
// The parts of a stored state that the family's devices share: the picture, the
// A-B range and the metronome.
void takeSharedState(PlayerState &s, const VideoState &stored);
