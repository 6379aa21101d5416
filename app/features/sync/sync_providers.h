#pragma once

// The sync feature's services in the account scope.

#include "model/download_policy.h"
#include "model/library_repair.h"
#include "model/sync_engine.h"
#include "model/sync_push_service.h"
#include "model/sync_transfers.h"

#include "core/db/app_database.h"
#include "core/scope/scope.h"

class StreamingPlayback;
class ThumbnailSync;
class UploadService;
class VideoCacheServer;

// The file stages of the tick and the recordings stage.
extern const Provider<SyncTransfers> syncTransfersProvider;
extern const Provider<RecordingSync> recordingSyncProvider;
extern const Provider<UploadService> uploadServiceProvider;
extern const Provider<ThumbnailSync> thumbnailSyncProvider;
// The started loopback cache server; ask with peek() to use it only when it runs.
extern const Provider<VideoCacheServer> videoCacheServerProvider;
extern const Provider<StreamingPlayback> streamingPlaybackProvider;

extern const Provider<SyncEngine> syncEngineProvider;
extern const Provider<SyncPushService> syncPushServiceProvider;
extern const Provider<LibraryRepair> libraryRepairProvider;
