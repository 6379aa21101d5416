#pragma once

// The sync feature's services in the account scope.

#include "model/download_policy.h"
#include "model/library_repair.h"
#include "model/sync_engine.h"
#include "model/sync_push_service.h"
#include "model/sync_transfers.h"
#include "model/video_sync_state.h"

#include "core/db/app_database.h"
#include "core/scope/scope.h"

// Null forms until the transfer feature fills them.
inline const Provider<SyncTransfers> syncTransfersProvider{[](Scope &) { return std::make_unique<SyncTransfers>(); }};
inline const Provider<RecordingSync> recordingSyncProvider{[](Scope &) { return std::make_unique<RecordingSync>(); }};

extern const Provider<SyncEngine> syncEngineProvider;
extern const Provider<SyncPushService> syncPushServiceProvider;
extern const Provider<LibraryRepair> libraryRepairProvider;

// The sync states of single videos, for rows and sheets that show one.
inline const Provider<VideoSyncStates> videoSyncStateProvider{
    [](Scope &s) { return std::make_unique<VideoSyncStates>(s.get(appDatabaseProvider)); }};
