#pragma once

#include "core/db/rows.h"
#include "features/sync/model/video_sync_state.h"

#include <functional>

class QWidget;

// The per-video sync status dialog, closed by its buttons or a tap outside it.
class VideoSyncStatusModal
{
public:
    VideoSyncStatusModal() = delete;
    // Opens over `context`'s window; `closed` runs when it closes.
    static QWidget *show(QWidget *context, VideoSyncState state, const Video &video,
                         std::function<void()> closed = {});
};
