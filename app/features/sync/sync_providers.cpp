#include "sync_providers.h"

#include "core/db/app_database.h"
#include "core/time/clock.h"
#include "features/auth/model/auth_repository.h"
#include "transfers/recording_sync.h"
#include "transfers/sync_transfer_stages.h"
#include "transfers/upload_service.h"

const Provider<SyncEngine> syncEngineProvider{[](Scope &scope) {
    return std::make_unique<SyncEngine>(scope.get(authRepositoryProvider), scope.get(appDatabaseProvider),
                                        scope.get(clockProvider), scope.get(syncTransfersProvider),
                                        scope.get(recordingSyncProvider));
}};

const Provider<SyncPushService> syncPushServiceProvider{[](Scope &scope) {
    return std::make_unique<SyncPushService>(scope.get(appDatabaseProvider), scope.get(syncEngineProvider),
                                             scope.get(authRepositoryProvider));
}};

const Provider<LibraryRepair> libraryRepairProvider{
    [](Scope &scope) { return std::make_unique<LibraryRepair>(scope.get(appDatabaseProvider)); }};

const Provider<UploadService> uploadServiceProvider{[](Scope &scope) {
    return std::make_unique<UploadService>(scope.get(authRepositoryProvider), scope.get(appDatabaseProvider),
                                           scope.get(clockProvider));
}};

const Provider<ThumbnailSync> thumbnailSyncProvider{[](Scope &scope) {
    return std::make_unique<ThumbnailSync>(scope.get(authRepositoryProvider), scope.get(appDatabaseProvider),
                                           scope.get(uploadServiceProvider));
}};

const Provider<SyncTransfers> syncTransfersProvider{[](Scope &scope) {
    return std::make_unique<SyncTransferStages>(scope.get(authRepositoryProvider), scope.get(appDatabaseProvider),
                                                scope.get(clockProvider), scope.get(uploadServiceProvider),
                                                scope.get(thumbnailSyncProvider));
}};

const Provider<RecordingSync> recordingSyncProvider{[](Scope &scope) {
    return std::make_unique<RecordingClipSync>(scope.get(authRepositoryProvider), scope.get(appDatabaseProvider),
                                               scope.get(uploadServiceProvider));
}};
