// The program's composition with the sync feature: on a real scope with the
// application's services, each push and kick reaches the sync engine, and a
// library rename, a player favourite and a profile edit each reach the local
// service as one change.

#include "../features/sync/model/sync_test_support.h"
#include "app_test_support.h"

#include "core/db/account_db.h"
#include "core/time/clock.h"
#include "core/db/app_database.h"
#include "features/library/library_providers.h"
#include "features/library/model/library_repository.h"
#include "features/library/view/library_page.h"
#include "shell/routes/library_routes.h"
#include "features/player/player_links.h"
#include "features/profiles/model/profile_actions.h"
#include "features/sync/sync_providers.h"
#include "shell/page_table.h"
#include "shell/startup_settings.h"

#include <QTemporaryDir>

// The slots run in declared order and share one service and one scope, both made in initTestCase.
// State left by one test is there for the next, so the last test empties the request log before it
// counts.
class TestSyncWiring : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Declared before the scope, so it is destroyed after it: members go in reverse order.
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<Scope> m_scope;
    // Owned by the scope, which gets the unique_ptr. Null until the provider's factory runs, and
    // not to be used after cleanupTestCase resets the scope.
    FakeClock *m_clock = nullptr;

    // `atLeast` is a total over every type, not the count wanted for `type`: the profile check
    // passes 3 and still expects 1.
    int sent(const QString &type, int atLeast)
    {
        int n = 0;
        for (const QJsonValue &c : sentChanges(*m_service, atLeast))
            n += c.toObject().value("type").toString() == type;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = std::make_unique<ServiceFixture>();
        QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
        qputenv("PALVO_SERVICE_URL", m_service->baseUrl().toString().toUtf8());
        installTestPlatform(m_dir.path());
        PalvoAccountDb::currentUid.reset();
        m_scope = std::make_unique<Scope>();
        // The override is in place before the services are installed, so the scope hands them the
        // hand-driven clock.
        m_scope->override(clockProvider, [this](Scope &) {
            auto clock = std::make_unique<FakeClock>();
            m_clock = clock.get();
            return clock;
        });
        installAppServices(*m_scope);
        QVERIFY(await(m_scope->get(authRepositoryProvider).bootstrap()).has_value());
    }
    void cleanupTestCase()
    {
        // The scope is still null when initTestCase stopped early, as cleanup runs even then. The
        // database is closed while the scope that provides it is alive.
        if (m_scope)
            await(m_scope->get(appDatabaseProvider).close());
        m_scope.reset();
    }

    void theHooksLeadToTheScopesSync()
    {
        Scope &scope = *m_scope;
        SyncPushService *push = &scope.get(syncPushServiceProvider);
        // The push object is reached through three base types. Casting to the slot's own type
        // first compares like with like, since base parts of one object may have different
        // addresses.
        QCOMPARE(scope.get(libraryPushSlotProvider).service, static_cast<LibraryPushService *>(push));
        const PlayerLinks &links = scope.get(playerLinksProvider);
        QCOMPARE(linked(links.push), static_cast<PlayerPushService *>(push));
        QCOMPARE(linked(links.syncEngine), static_cast<PlayerSyncEngine *>(&scope.get(syncEngineProvider)));
        // Written through the settings and read back through the player's link, which shows that
        // both reach the same setting.
        saveDownloadQuality(scope.get(appDatabaseProvider), scope.get(downloadSettingsProvider), DownloadQuality::light);
        QCOMPARE(links.downloadQuality(), DownloadQuality::light);
        QVERIFY(links.networkCost);
        QCOMPARE(profileSelectorDeps(scope).push, static_cast<ProfilePushSink *>(push));
    }

    // One kick after the next turn of the loop; a page gone by then kicks nothing.
    void pagesKickOnceAfterTheirFrame()
    {
        SyncEngine &engine = m_scope->get(syncEngineProvider);
        const LibraryPageServices services = libraryPageServices(*m_scope);
        QVERIFY(services.kickSync);
        TickCounter ticks(engine);
        // This page dies before its kick's turn comes. If its kick still counted, the total below
        // could exceed one.
        auto gone = std::make_unique<QObject>();
        services.kickSync(gone.get());
        gone.reset();
        QObject page;
        services.kickSync(&page);
        QCoreApplication::processEvents();
        QCOMPARE(ticks.began, 0); // not within the page's own construction
        // Advancing by zero moves no time but fires timers already due, which is where the tick
        // begins.
        m_clock->advanceMs(0);
        QCOMPARE(ticks.began, 1);
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return !engine.activity.value().busy; }));
        // Once the engine is idle, a second advance would start any tick left waiting.
        m_clock->advanceMs(0);
        QCOMPARE(ticks.began, 1);
    }

    void editsReachTheService()
    {
        Scope &scope = *m_scope;
        AppDatabase &db = scope.get(appDatabaseProvider);
        const auto inserted = await(db.customInsert(
            "INSERT INTO videos (title, kind, cloud_video_id, sync_state) VALUES ('Warm-up', 'local', 'v-wire', 'synced')"));
        QVERIFY(inserted.ok());
        const qint64 id = inserted.value();
        // Emptied after the setup, so the totals 1, 2 and 3 below count from here.
        clearRequestLog(*m_service);

        QVERIFY(await(scope.get(libraryRepositoryProvider).renameVideo(id, "Cool-down")).ok());
        QCOMPARE(sent("video.rename", 1), 1);

        Video video;
        video.id = id;
        video.cloudVideoId = "v-wire";
        linked(scope.get(playerLinksProvider).push)->pushVideoFavorite(video, true);
        QCOMPARE(sent("video.favorite", 2), 1);

        const qint64 profileId =
            await(db.customSelect("SELECT id FROM profiles ORDER BY id LIMIT 1")).value().first().value("id").toLongLong();
        QObject context;
        bool saved = false;
        // The answer comes by callback, so the test spins until it arrives. Any result but `saved`
        // leaves the flag false.
        saveProfile(&context, db, profileSelectorDeps(scope).push, ProfileDraft{profileId, "Mia", 0xFF00FF00, "🎵"},
                    [&](ProfileSaveResult r) { saved = r == ProfileSaveResult::saved; });
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return saved; }));
        QCOMPARE(sent("profile.upsert", 3), 1);
        // The total over all types also catches an extra change of a type not asked for above.
        QCOMPARE(sentChanges(*m_service).size(), 3);
    }
};

QTEST_MAIN(TestSyncWiring)
#include "tst_sync_wiring.moc"
