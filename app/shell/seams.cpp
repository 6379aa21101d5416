#include "seams.h"

#include "core/db/app_database.h"
#include "core/log.h"
#include "features/library/library_providers.h"
#include "features/library/model/library_repository.h"
#include "features/sync/sync_providers.h"
#include "features/teacher/model/share_intake_repository.h"

std::optional<QString> ShareTokenSeam::extractToken(const QString &text) const
{
    return ShareIntakeRepository::extractToken(text);
}

namespace {

class AccountSync : public SyncSeam
{
public:
    explicit AccountSync(Scope &scope) : m_scope(scope) {}
    QFuture<void> runLibraryRepairOnce() override { return m_scope.get(libraryRepairProvider).runOnce(); }
    QFuture<void> loadDownloadSettings() override
    {
        SyncEngine &engine = m_scope.get(syncEngineProvider);
        return ::loadDownloadSettings(m_scope.get(appDatabaseProvider), m_scope.get(downloadSettingsProvider),
                                      engine.speed(), &engine);
    }
    void setHooks(Hooks hooks) override
    {
        SyncEngine &engine = m_scope.get(syncEngineProvider);
        SyncPushService &push = m_scope.get(syncPushServiceProvider);
        DownloadSettings &settings = m_scope.get(downloadSettingsProvider);
        LibraryRepository &library = m_scope.get(libraryRepositoryProvider);
        engine.downloadPolicyReader = [&settings] { return settings.policy; };
        engine.downloadQualityReader = [&settings] { return settings.quality; };
        if (hooks.connectionCost)
            engine.networkCostReader = std::move(hooks.connectionCost);
        engine.initialPush = [&push] { return push.pushInitialStateIfNeeded(); };
        engine.metadataPush = [&push] { return push.pushPendingMetadata(); };
        // The library takes the path first.
        engine.thumbnailRequester = [&library](qint64 videoId, const QString &filePath) {
            library.enqueueThumbnail(filePath, videoId);
        };
    }
    QFuture<bool> start() override { return m_scope.get(syncEngineProvider).start(); }
    QFuture<void> onResumed() override { return m_scope.get(syncEngineProvider).onResumed(); }

private:
    Scope &m_scope;
};

} // namespace

std::unique_ptr<SyncSeam> makeSyncSeam(Scope &scope) { return std::make_unique<AccountSync>(scope); }

QFuture<void> WriteDrainSeam::drain()
{
    AppDatabase *db = AppDatabase::current();
    if (!db || db->isClosed())
        return QtFuture::makeReadyFuture();
    // The queue is first in, first out: an empty job finishes after every earlier one.
    return db->run([](SqlSession &) { return true; }).then([](auto) {});
}
