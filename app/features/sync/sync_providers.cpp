#include "sync_providers.h"

#include "core/db/app_database.h"
#include "core/time/clock.h"
#include "features/auth/model/auth_repository.h"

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
