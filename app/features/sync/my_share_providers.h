#pragma once

// The per-video sync states in the account scope.

#include "features/library/model/video_sync_state.h"

#include "core/db/app_database.h"
#include "core/scope/scope.h"

// The sync states of single videos, for rows and sheets that show one.
inline const Provider<VideoSyncStates> videoSyncStateProvider{
    [](Scope &s) { return std::make_unique<VideoSyncStates>(s.get(appDatabaseProvider)); }};
