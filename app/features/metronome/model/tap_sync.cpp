/*
 * Works out a tempo and an offset from a list of tap positions.
 */
#include "tap_sync.h"

#include <QtGlobal>

#include <cmath>

std::optional<TapSyncResult> tapSyncResult(const QList<qint64> &tapsMs)
{
    if (tapsMs.size() < 2)
        return std::nullopt;
    // The taps between the first and last cancel out: 1000, 1480 and 2000 give 1000 / 2 = 500 ms,
    // so 120 bpm at offset 1000.
    const double mean = double(tapsMs.last() - tapsMs.first()) / double(tapsMs.size() - 1);
    if (!(mean > 0))
        return std::nullopt;
    const int bpm = int(qBound<qint64>(qint64(kMinBpm), std::llround(60000.0 / mean), qint64(kMaxBpm)));
    const int offset = int(qBound<qint64>(qint64(0), tapsMs.first(), kMaxOffsetMs));
    return TapSyncResult{bpm, offset};
}
