#pragma once

#include <QList>

#include <optional>

struct TapSyncResult
{
    int bpm = 0;
    int offsetMs = 0;
    bool operator==(const TapSyncResult &) const = default;
};

// Tempo and first-beat offset from tap positions (ms, in tap order): the mean
// interval gives the tempo (held to 40..240), the first tap the offset. None for
// fewer than two taps or taps that span no time forward.
std::optional<TapSyncResult> tapSyncResult(const QList<qint64> &tapsMs);

// Metronome bounds shared by the controller and tap sync.
constexpr int kMinBpm = 40;
constexpr int kMaxBpm = 240;
constexpr qint64 kMaxOffsetMs = 2147483647;
