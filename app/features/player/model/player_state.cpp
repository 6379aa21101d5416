/*
 * Fills the player's state record from a video and its stored row. Opening an entry builds a
 * default row when none is stored, then passes it through the same checks as a shared state
 * applied by itself.
 */
#include "player_state.h"

#include "features/metronome/model/tap_sync.h"

#include "core/media/media_types.h"

void openEntry(PlayerState &s, const Video &video, int index, const std::optional<VideoState> &stored)
{
    VideoState fresh;
    fresh.videoId = video.id;
    fresh.lastSpeed = 1.0;
    fresh.metronomeBpm = 120;
    const VideoState row = stored.value_or(fresh);
    s.video = video;
    s.currentIndex = index;
    s.isAudioOnly = video.kind == QLatin1String("local") && video.filePath && isAudioPath(*video.filePath);
    takeSharedState(s, row);
    s.speed = row.lastSpeed;
    // Must follow takeSharedState, which sets the range: a stored A of 5000 with B at 4000 is
    // dropped, so the position becomes 0.
    s.position = s.abRange.a.value_or(0);
    s.metronomeBeat = false;
    s.playbackError.reset();
}

void takeSharedState(PlayerState &s, const VideoState &row)
{
    AbRange range{row.abStartMs, row.abEndMs};
    if (range.a && range.b && !(*range.a < *range.b))
        range = AbRange{};
    s.mirrored = row.mirrored;
    // A C++ remainder keeps the sign, so 4 is added before the second one: -1 becomes 3, and 5
    // becomes 1.
    s.rotation = int(((row.rotation % 4) + 4) % 4);
    s.abRange = range;
    s.metronomeEnabled = row.metronomeEnabled;
    s.metronomeBpm = int(qBound<qint64>(qint64(kMinBpm), row.metronomeBpm, qint64(kMaxBpm)));
    s.metronomeOffsetMs = int(qBound<qint64>(qint64(0), row.metronomeOffsetMs, kMaxOffsetMs));
}
