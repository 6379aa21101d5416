// A second device's first sync of a family of 2,000 videos (the real service,
// the snapshot merge and the transfer stages) while its library page is shown:
// - BM_IdleLoop: the stall monitor over the same page, idle (the machine's floor).
// - BM_FirstSync: the first sync and the ticks after it until the transfer
//   stages have nothing left; "ratio" is its longest stall over the idle loop's.
//   Goal: the longest stall within 100 ms. "rows_handed": rows the database
//   passed to the UI thread meanwhile.
// - BM_IdleTickAfter: the idle ticks afterwards; "rows_handed" per tick.
// The first device is a sync_device process that registered the family and
// pushed its videos.
#include "support/smoke.h"
#include "support/stall_report.h"

#include "service_fixture.h"
#include "sync_device_harness.h"
#include "sync_device_process.h"

#include "core/db/app_database.h"
#include "core/i18n/l10n.h"
#include "core/labels/label_modes.h"
#include "core/platform/platform.h"
#include "core/platform/preferences.h"
#include "core/platform/standard_folders.h"
#include "core/time/clock.h"
#include "core/time/stall_monitor.h"
#include "features/library/view/library_page.h"
#include "shell/routes/library_routes.h"
#include "features/profiles/profile_providers.h"
#include "features/settings/settings_providers.h"
#include "shell/routes/settings_route.h"
#include "features/sync/model/sync_engine.h"
#include "features/sync/model/sync_push_service.h"
#include "shell/startup_settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

const int kVideos = benchAmount(2000, 50);
const QString kEmail = QStringLiteral("first-sync@example.com");
const QString kPassword = QStringLiteral("abc12345");
constexpr int kHangMs = 300000;

struct World
{
    std::unique_ptr<ServiceFixture> service;
    QTemporaryDir homes;
    std::unique_ptr<SyncDeviceProcess> first;
    std::unique_ptr<SyncDeviceHarness> second;
    QtClock clock; // the monitor's: the harness's own clock only moves when told
    std::unique_ptr<QWidget> root;
    bool synced = false;
};

World *g = nullptr;

void spinFor(qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(ms - t.elapsed()) + 1);
}

double s_idleLongestMs = 0;

void BM_IdleLoop(benchmark::State &state)
{
    StallMonitor monitor(g->clock);
    for (auto _ : state)
        spinFor(200);
    reportStallsAgainstIdle(state, monitor, s_idleLongestMs, true);
}
BENCHMARK(BM_IdleLoop)->Unit(benchmark::kMillisecond)->Iterations(benchSmokeRun() ? 2 : 10)->UseRealTime();

void BM_FirstSync(benchmark::State &state)
{
    if (g->synced) {
        state.SkipWithError("a device syncs for the first time once: run this benchmark once per process");
        return;
    }
    g->synced = true;
    SyncDeviceHarness &device = *g->second;
    AppDatabase &db = device.db();
    const qint64 rowsBefore = db.rowsHanded();
    StallMonitor monitor(g->clock);
    for (auto _ : state) {
        SyncEngine &engine = device.engine();
        SyncPushService &push = device.push();
        engine.initialPush = [&push] { return push.pushInitialStateIfNeeded(); };
        engine.metadataPush = [&push] { return push.pushPendingMetadata(); };
        engine.outboxPush = [&push] { return push.pushOutbox(); };
        const QFuture<bool> started = engine.start();
        if (!SyncDeviceHarness::spinUntil([&] { return started.isFinished(); }, kHangMs) || !started.result()) {
            state.SkipWithError("the first sync did not finish");
            return;
        }
        // The transfer stages ask for the videos' thumbnails, eight at a time,
        // until they know the service has none.
        for (int i = 0; i < kVideos / 8 + 2; ++i)
            device.tickByTimer();
    }
    if (device.sql(QStringLiteral("SELECT COUNT(*) FROM videos WHERE cloud_video_id IS NOT NULL")) != QString::number(kVideos))
        state.SkipWithError("the second device did not get every video");
    reportStallsAgainstIdle(state, monitor, s_idleLongestMs, false);
    state.counters["rows_handed"] = double(db.rowsHanded() - rowsBefore);
}
BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_IdleTickAfter(benchmark::State &state)
{
    SyncDeviceHarness &device = *g->second;
    const qint64 rowsBefore = device.db().rowsHanded();
    StallMonitor monitor(g->clock);
    for (auto _ : state)
        device.tickByTimer();
    reportStallsAgainstIdle(state, monitor, s_idleLongestMs, false);
    state.counters["rows_handed"] = double(device.db().rowsHanded() - rowsBefore) / double(state.iterations());
}
BENCHMARK(BM_IdleTickAfter)->Unit(benchmark::kMillisecond)->Iterations(benchSmokeRun() ? 2 : 20)->UseRealTime();

// The family on the service, through the first device.
bool prepareFirstDevice()
{
    g->first = std::make_unique<SyncDeviceProcess>(g->service->baseUrl().toString(), g->homes.filePath(QStringLiteral("a")),
                                                   QStringLiteral("bench-first-sync-a"));
    if (!g->first->start())
        return false;
    const QJsonObject reg{{"cmd", "register"}, {"email", kEmail}, {"password", kPassword}};
    if (!g->first->ok(reg))
        return false;
    QStringList rows;
    for (int i = 0; i < kVideos; ++i)
        rows.append(QStringLiteral("('Video %1', 'local', 'h%1', %2)").arg(i).arg(i * 1000));
    if (!g->first->ok({{"cmd", "exec"}, {"sql", "INSERT INTO videos (title, kind, content_hash, duration_ms) VALUES " + rows.join(',')}}))
        return false;
    if (!g->first->ok({{"cmd", "start"}}, kHangMs))
        return false;
    for (int i = 0; i < 5; ++i) {
        if (g->first->sql(QStringLiteral("SELECT COUNT(*) FROM videos WHERE cloud_video_id IS NOT NULL")) == QString::number(kVideos))
            return true;
        if (!g->first->ok({{"cmd", "tick"}}, kHangMs))
            return false;
    }
    return false;
}

// The second device signed in, its library page shown.
bool prepareSecondDevice()
{
    const QString home = g->homes.filePath(QStringLiteral("b"));
    QDir().mkpath(home);
    SyncDeviceHarness::Options options;
    options.root = home;
    options.deviceId = QStringLiteral("bench-first-sync-b");
    g->second = std::make_unique<SyncDeviceHarness>(g->service->baseUrl().toString(), options);
    if (!g->second->signInWithEmail(kEmail, kPassword))
        return false;
    auto services = std::make_unique<PlatformServices>();
    services->folders = std::make_unique<FixedStandardFolders>(home);
    services->preferences = std::make_unique<MemoryPreferences>();
    Platform::install(std::move(services));
    Scope &scope = g->second->scope();
    installAppServices(scope);
    g->root = std::make_unique<QWidget>();
    QWidget *root = g->root.get();
    installLocalizations(root, &scope.get(appLocaleProvider));
    installLabelModes(root, &scope.get(rubyModeProvider), &scope.get(isAdultModeProvider));
    installSettingsAnimations(root, scope);
    auto *column = new QVBoxLayout(root);
    LibraryPageServices pageServices = libraryPageServices(scope);
    pageServices.kickSync = {}; // the benchmark runs the sync itself
    column->addWidget(new LibraryPage(std::move(pageServices), root));
    root->resize(1000, 900);
    root->show();
    spinFor(500); // the page's first queries answered
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    World world;
    g = &world;
    world.service = std::make_unique<ServiceFixture>();
    if (!world.service->isRunning()) {
        std::fprintf(stderr, "palvo-service did not start: %s\n", qPrintable(world.service->errorText()));
        return 1;
    }
    if (!prepareFirstDevice()) {
        std::fputs("the first device did not push the family's videos\n", stderr);
        return 1;
    }
    if (!prepareSecondDevice()) {
        std::fputs("the second device did not sign in\n", stderr);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world.root.reset();
    world.second.reset();
    world.first.reset();
    world.service.reset();
    return 0;
}
