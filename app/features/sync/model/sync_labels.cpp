/*
 * Turns the engine's activity counts, faults, timestamps and download settings into the localized
 * lines and the progress value a view can show. No function here keeps state: the current time and
 * the network cost come in as arguments, so a caller asks again when they change. Where several
 * conditions hold at once, the order of the checks decides which line wins.
 */
#include "sync_labels.h"

#include "core/i18n/display_names.h"
#include "l10n/app_localizations.h"

#include <cmath>

namespace {
QString syncPercentPart(const std::optional<double> &ratio)
{
    if (!ratio)
        return {};
    // Rounded to a whole percent: 0.456 reads as 46, and 0.996 already as 100.
    return QStringLiteral(" (%1%)").arg(qRound64(*ratio * 100.0));
}
} // namespace

QString syncActivityLabel(const AppLocalizations &t, const SyncActivity &a)
{
    if (a.downloadTotal > 0)
        return t.sy1(QString::number(a.downloadIndex), QString::number(a.downloadTotal),
                     syncPercentPart(a.downloadRatio()));
    if (a.uploadingTotal > 0)
        return t.sy2(QString::number(a.uploadingIndex), QString::number(a.uploadingTotal),
                     syncPercentPart(a.uploadRatio()));
    if (a.processing > 0)
        return t.sy3(QString::number(a.processing));
    if (a.busy)
        return t.sy4();
    if (a.pendingUploads < 1)
        return t.sy7();
    return countedText(t, a.pendingUploads, &AppLocalizations::sy6one, &AppLocalizations::sy6);
}

std::optional<double> syncProgressRatio(const SyncActivity &a)
{
    // Same precedence as the activity line, so the bar follows the transfer that line names.
    if (a.downloadTotal >= 1)
        return a.downloadRatio();
    if (a.uploadingTotal >= 1)
        return a.uploadRatio();
    return std::nullopt;
}

QString syncFaultLabel(const AppLocalizations &t, SyncFault fault)
{
    switch (fault) {
    case SyncFault::offline: return t.sy14();
    case SyncFault::signedOut: return t.sy16();
    case SyncFault::server: return t.sy17();
    case SyncFault::other: break;
    }
    return t.sy18();
}

QString syncAgoLabel(const AppLocalizations &t, const QDateTime &time, const QDateTime &now)
{
    // A time later than `now` gives a negative count and takes the first branch.
    const qint64 seconds = time.secsTo(now);
    if (seconds < 60)
        return t.sy27();
    if (seconds < 3600)
        return t.sy28(QString::number(seconds / 60));
    // Tested before the hours: 90,000 s gives 1 day, 7,200 s falls through to 2 hours.
    if (seconds >= 86400)
        return countedText(t, seconds / 86400, &AppLocalizations::sy30one, &AppLocalizations::sy30);
    return t.sy29(QString::number(seconds / 3600));
}

std::optional<QString> syncHoldReason(const AppLocalizations &t, DownloadPolicy policy,
                                      std::optional<NetworkCost> cost)
{
    const NetworkCost known = cost.value_or(NetworkCost::unknown);
    switch (policy) {
    case DownloadPolicy::onDemand: return t.dl4();
    case DownloadPolicy::unmeteredOnly:
        if (known == NetworkCost::unmetered)
            return std::nullopt;
        return t.dl16();
    case DownloadPolicy::always:
        // Any known cost passes under this policy.
        if (known == NetworkCost::unknown)
            return t.dl16();
        return std::nullopt;
    }
    return std::nullopt;
}
