/*
 * Wires the sync services together: each provider's lambda builds one object and takes what it
 * depends on from the same scope, so asking for the engine also brings in the two stage objects
 * and the upload service beneath them. The upload, cache server and playback providers go further
 * and install callbacks that reach back into the scope or the session later, at call time. Those
 * callbacks hold references, so they may run only while the scope lives.
 */
#include "sync_providers.h"

#include "core/db/app_database.h"
#include "core/time/clock.h"
#include "features/auth/model/auth_repository.h"
#include "transfers/recording_sync.h"
#include "transfers/streaming_playback.h"
#include "transfers/video_cache_server.h"
#include "core/network/palvo_api.h"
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
    auto uploads = std::make_unique<UploadService>(scope.get(authRepositoryProvider), scope.get(appDatabaseProvider),
                                                   scope.get(clockProvider));
    // peek() yields null when no cache server exists, so releasing a stream never starts one just
    // to tell it to let go.
    uploads->releaseStream = [&scope](const QString &cloudVideoId) {
        if (VideoCacheServer *server = scope.peek(videoCacheServerProvider))
            server->release(cloudVideoId);
    };
    return uploads;
}};

const Provider<ThumbnailSync> thumbnailSyncProvider{[](Scope &scope) {
    return std::make_unique<ThumbnailSync>(scope.get(authRepositoryProvider), scope.get(appDatabaseProvider),
                                           scope.get(uploadServiceProvider));
}};

// Handed out as the SyncTransfers interface, whose base methods do nothing; the engine reaches the
// real stages through virtual calls alone.
const Provider<SyncTransfers> syncTransfersProvider{[](Scope &scope) {
    return std::make_unique<SyncTransferStages>(scope.get(authRepositoryProvider), scope.get(appDatabaseProvider),
                                                scope.get(clockProvider), scope.get(uploadServiceProvider),
                                                scope.get(thumbnailSyncProvider));
}};

const Provider<RecordingSync> recordingSyncProvider{[](Scope &scope) {
    return std::make_unique<RecordingClipSync>(scope.get(authRepositoryProvider), scope.get(appDatabaseProvider),
                                               scope.get(uploadServiceProvider));
}};

const Provider<VideoCacheServer> videoCacheServerProvider{[](Scope &scope) {
    auto server = std::make_unique<VideoCacheServer>(scope.get(clockProvider));
    server->start();
    AuthRepository &auth = scope.get(authRepositoryProvider);
    server->refresh = [&auth](const QString &cloudVideoId, bool light) -> QFuture<std::optional<QString>> {
        // Signed out, the answer is an empty optional at once and no request is made.
        if (!auth.session())
            return QtFuture::makeReadyFuture(std::optional<QString>());
        // The continuation captures this pointer to keep the client alive until the answer has
        // been read.
        std::shared_ptr<PalvoApiClient> client = auth.apiWithToken();
        return client->getJson(PalvoApi::videoUrl(cloudVideoId, light)).then([client](const PalvoResponse &response) {
            // A failed response, a body that is no JSON object and a missing or non-text url all
            // end as nullopt. A success carrying {"url": ""} does too, so a caller never receives
            // an empty address.
            const std::optional<QJsonObject> body = response.isSuccess() ? response.asJsonMap() : std::nullopt;
            const QString url = body ? body->value(QLatin1String("url")).toString() : QString();
            return url.isEmpty() ? std::optional<QString>() : std::optional(url);
        });
    };
    return server;
}};

const Provider<StreamingPlayback> streamingPlaybackProvider{[](Scope &scope) {
    // Both callbacks put off the lookup, so building the playback service does not start the cache
    // server. The first creates it on demand, the second returns null unless it already exists.
    return std::make_unique<StreamingPlayback>(
        scope.get(authRepositoryProvider), scope.get(appDatabaseProvider), scope.get(clockProvider),
        [&scope] { return &scope.get(videoCacheServerProvider); },
        [&scope] { return scope.peek(videoCacheServerProvider); });
}};
