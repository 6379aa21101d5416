/*
 * Maps a video and its sync state to the icon, colour, texts and playable flag that views show. It
 * keeps no state; the checks run from kind to local file to state, and the first match returns.
 */
#include "sync_presentation.h"

#include "core/i18n/l10n.h"

namespace {
const QColor kSyncGrey700(0xFF616161);
const QColor kSyncLightBlue700(0xFF0288D1);
const QColor kSyncRed400(0xFFEF5350);
const QColor kSyncBlueGrey(0xFF607D8B);
const QColor kSyncOrange700(0xFFF57C00);
} // namespace

SyncPresentation SyncPresentation::of(const AppLocalizations &t, const Video &video, VideoSyncState state)
{
    using S = VideoSyncState;
    // This kind counts as playable without looking at filePath, and all states but synced share
    // one look.
    if (video.kind == QLatin1String("youtube_embed")) {
        if (state != S::synced)
            return {PalvoIcon::cloudUpload, kSyncGrey700, t.ui17(), t.ui25(), t.ui24(), true};
        return {PalvoIcon::cloudDone, kSyncLightBlue700, t.ui22(), t.ui22(), t.ui26(), true};
    }
    const bool hasFile = video.filePath && !video.filePath->isEmpty();
    // A missing path and an empty one are treated alike. Without a file even a synced video gets
    // the download look.
    if (!hasFile) {
        if (state == S::metaOnly)
            return {PalvoIcon::cloudOff, kSyncRed400, t.ui9(), t.ui8(), t.ui7(), false};
        return {PalvoIcon::download, kSyncLightBlue700, t.ui3(), t.ui2(), t.ui1(), false};
    }
    switch (state) {
    case S::metaOnly: return {PalvoIcon::cloudOff, kSyncBlueGrey, t.ui12(), t.ui11(), t.ui10(), true};
    case S::syncing: return {PalvoIcon::cloudSync, kSyncOrange700, t.ui20(), t.ui19(), t.ui18(), true};
    case S::notSynced: return {PalvoIcon::cloudUpload, kSyncGrey700, t.ui17(), t.ui16(), t.ui15(), true};
    // Leaves the switch for the shared return below.
    case S::synced: break;
    }
    return {PalvoIcon::cloudDone, kSyncLightBlue700, t.ui22(), t.ui22(), t.ui21(), true};
}
