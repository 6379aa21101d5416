#pragma once

#include "core/db/rows.h"
#include "core/icons/palvo_icon.h"
#include "features/library/model/video_sync_state.h"

#include <QColor>
#include <QString>

class AppLocalizations;

// What the library and the status dialog show for one video in one state.
struct SyncPresentation
{
    PalvoIcon icon = PalvoIcon::cloudUpload;
    QColor color;
    QString label;
    QString title;
    QString explanation;
    bool playsHere = true;

    // Decided by kind, local file and state; the first matching case applies.
    static SyncPresentation of(const AppLocalizations &texts, const Video &video, VideoSyncState state);
    bool operator==(const SyncPresentation &) const = default;
};
