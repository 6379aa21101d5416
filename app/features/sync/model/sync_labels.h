#pragma once

#include "core/network/network_cost.h"
#include "features/sync/model/download_policy.h"
#include "features/sync/model/sync_activity.h"

#include <QDateTime>
#include <QString>

#include <optional>

class AppLocalizations;

// One line for what the engine does: receiving, uploading, converting, busy,
// synced, or how many wait to be sent.
QString syncActivityLabel(const AppLocalizations &texts, const SyncActivity &activity);
// The download's ratio while one runs, else the upload's; none: indeterminate.
std::optional<double> syncProgressRatio(const SyncActivity &activity);
QString syncFaultLabel(const AppLocalizations &texts, SyncFault fault);
// The age of `time` at `now`, cut to whole minutes, hours or days.
QString syncAgoLabel(const AppLocalizations &texts, const QDateTime &time, const QDateTime &now);
// Why downloads wait; none when they may run. No cost value yet counts as unknown.
std::optional<QString> syncHoldReason(const AppLocalizations &texts, DownloadPolicy policy,
                                      std::optional<NetworkCost> cost);
