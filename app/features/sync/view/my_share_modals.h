#pragma once

#include "core/db/rows.h"
#include "features/library/model/video_sync_state.h"

#include <functional>

class AppDatabase;
class QWidget;

// The per-video sync status dialog, closed by its buttons or a tap outside it.
class VideoSyncStatusModal
{
public:
    VideoSyncStatusModal() = delete;
    // Opens over `context`'s window; `closed` runs when it closes. With `follow`,
    // it watches the video's row there and shows each state the row moves to.
    static QWidget *show(QWidget *context, VideoSyncState state, const Video &video, AppDatabase *follow = nullptr,
                         std::function<void()> closed = {});
};
