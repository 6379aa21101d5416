/*
 * Gives three of the start-up's seams their working bodies: share tokens, account sync and the
 * wait for queued database writes. AccountSync keeps just the scope and a flag, and fetches the
 * sync engine and its helpers at each call. setHooks() gives the engine its callbacks, and start()
 * adds two signal handlers before the first start, so call setHooks() first if the engine is to
 * have them from the beginning.
 */
#include "seams.h"

#include "core/db/app_database.h"
#include "core/log.h"
#include "features/library/library_providers.h"
#include "features/library/model/library_repository.h"
#include "features/player/model/player_controller.h"
#include "features/profiles/profile_providers.h"
#include "features/sync/sync_providers.h"
#include "features/teacher/model/share_intake_repository.h"

#include <utility>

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
        // The leading :: below is needed: inside the class the plain name would find this member
        // and not the free function.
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
        // The reference is kept and the policy read at each call, so a later change is seen
        // without setting the hooks again.
        engine.downloadPolicyReader = [&settings] { return settings.policy; };
        engine.downloadQualityReader = [&settings] { return settings.quality; };
        // An empty hook leaves the engine's reader as it is; calling a std::function without a
        // target would throw.
        if (hooks.connectionCost)
            engine.networkCostReader = std::move(hooks.connectionCost);
        engine.initialPush = [&push] { return push.pushInitialStateIfNeeded(); };
        engine.metadataPush = [&push] { return push.pushPendingMetadata(); };
        engine.outboxPush = [&push] { return push.pushOutbox(); };
        // The library takes the path first.
        engine.thumbnailRequester = [&library](qint64 videoId, const QString &filePath) {
            library.enqueueThumbnail(filePath, videoId);
        };
    }
    QFuture<bool> start() override
    {
        SyncEngine &engine = m_scope.get(syncEngineProvider);
        // The first call gets the old value false and connects; later ones get true and go
        // straight to the start. Connecting again would run each handler twice per signal.
        if (std::exchange(m_watching, true))
            return engine.start();
        // A pull that dropped the profile in use moved the stored active
        // profile to the family's; the device follows it at once.
        QObject::connect(&engine, &SyncEngine::seedProfilesDropped, &engine, [this, &engine](const QList<qint64> &ids) {
            ActiveProfileState &active = m_scope.get(activeProfileProvider);
            // With profile 7 in use, dropped ids {3, 5} change nothing, while {3, 7} lead on to
            // reading the stored id.
            if (!active.value() || !ids.contains(*active.value()))
                return;
            m_scope.get(appDatabaseProvider)
                .getSetting(SettingKeys::activeProfileId.name())
                .then(&engine, [&active](const DbResult<std::optional<QString>> &stored) {
                    // A failed read is passed on as no stored value.
                    active.set(SettingKeys::activeProfileId.read(stored.ok() ? stored.value() : std::optional<QString>()));
                });
        });
        // An open player shows what another device set for its video.
        QObject::connect(&engine, &SyncEngine::videoStatesArrived, &engine, [this](const QSet<qint64> &ids) {
            if (PlayerController *player = m_scope.get(currentPlayerProvider).get())
                player->reloadVideoStates(ids);
        });
        return engine.start();
    }
    QFuture<void> onResumed() override { return m_scope.get(syncEngineProvider).onResumed(); }

private:
    Scope &m_scope;
    bool m_watching = false; // a second start (a browser sign-in) keeps the first watch
};

} // namespace

std::unique_ptr<SyncSeam> makeSyncSeam(Scope &scope) { return std::make_unique<AccountSync>(scope); }

QFuture<void> WriteDrainSeam::drain()
{
    AppDatabase *db = AppDatabase::current();
    // Without an open database there is no queue to wait for, so the future is ready at once.
    if (!db || db->isClosed())
        return QtFuture::makeReadyFuture();
    // The queue is first in, first out: an empty job finishes after every earlier one.
    return db->run([](SqlSession &) { return true; }).then([](auto) {});
}
