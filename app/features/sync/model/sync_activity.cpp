/*
 * Sorts an HTTP status into a fault the views can name, and turns byte counters into progress
 * fractions.
 */
#include "sync_activity.h"

#include <algorithm>

SyncFault syncFaultFromStatus(int status)
{
    if (status == 0)
        return SyncFault::offline;
    if (status == 401)
        return SyncFault::signedOut;
    return status < 500 ? SyncFault::other : SyncFault::server;
}

const char *syncFaultName(SyncFault fault)
{
    switch (fault) {
    case SyncFault::offline:
        return "offline";
    case SyncFault::signedOut:
        return "signedOut";
    case SyncFault::server:
        return "server";
    case SyncFault::other:
        break;
    }
    return "other";
}

namespace {
std::optional<double> ratio(qint64 done, qint64 total)
{
    // A total of 0 or less gives no ratio, which also rules out a division by zero.
    if (total < 1)
        return std::nullopt;
    // The casts keep the fraction: 1 of 4 gives 0.25, and 5 of 4 is capped at 1.0.
    return std::clamp(double(done) / double(total), 0.0, 1.0);
}
} // namespace

std::optional<double> SyncActivity::uploadRatio() const { return ratio(uploadBytesSent, uploadBytesTotal); }
std::optional<double> SyncActivity::downloadRatio() const { return ratio(downloadBytesReceived, downloadBytesTotal); }
