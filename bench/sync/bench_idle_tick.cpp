// An idle tick over 2,000 synced videos while the service's version stays the
// same, against one bare version request plus a read of every video row in the
// same run. The tick must send exactly one request (GET /api/sync/version);
// goal: within 3x ("ratio" of BM_IdleTick).
#include "support/smoke.h"
#include "service_fixture.h"
#include "sync_device_harness.h"

#include "features/auth/model/auth_repository.h"
#include "features/sync/model/sync_engine.h"
#include "features/sync/model/sync_push_service.h"
#include "core/db/app_database.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

const int kVideos = benchAmount(2000, 100);

std::unique_ptr<ServiceFixture> g_service;
std::unique_ptr<SyncDeviceHarness> g_device;
sqlite3 *g_bare = nullptr;
QString g_token;
double s_baseline = 0;

QStringList loggedRequests()
{
    QStringList out;
    for (const QJsonValue &v : g_service->requestLog()) {
        const QJsonObject r = v.toObject();
        if (!r.value("path").toString().startsWith("/api/test/"))
            out.append(r.value("method").toString() + ' ' + r.value("path").toString());
    }
    return out;
}

template<typename F>
double timed(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BareVersionGetAndSelect(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state)
        total += timed([] {
            if (g_service->get("/api/sync/version", g_token).status != 200)
                qFatal("version request failed");
            sqlite3_stmt *all = nullptr;
            sqlite3_prepare_v2(g_bare, "SELECT * FROM videos", -1, &all, nullptr);
            int rows = 0;
            while (sqlite3_step(all) == SQLITE_ROW)
                ++rows;
            sqlite3_finalize(all);
            benchmark::DoNotOptimize(rows);
        });
    s_baseline = total / double(state.iterations());
}

void BM_IdleTick(benchmark::State &state)
{
    double total = 0;
    QStringList last;
    const qint64 rowsBefore = g_device->db().rowsHanded();
    for (auto _ : state) {
        state.PauseTiming();
        g_service->post("/api/test/log/clear");
        state.ResumeTiming();
        total += timed([] { g_device->tickByTimer(); });
        state.PauseTiming();
        // The service logs a request once it answered it, so the list is complete here.
        last = loggedRequests();
        state.ResumeTiming();
    }
    if (last != QStringList{"GET /api/sync/version"})
        state.SkipWithError(qPrintable("an idle tick sent " + last.join(", ")));
    if (s_baseline > 0)
        state.counters["ratio"] = total / double(state.iterations()) / s_baseline;
    // What each tick handed from the database worker to the UI thread.
    state.counters["rows_handed"] = double(g_device->db().rowsHanded() - rowsBefore) / double(state.iterations());
}

BENCHMARK(BM_BareVersionGetAndSelect)->Unit(benchmark::kMillisecond)->MinTime(benchSmokeRun() ? 0.01 : 2.0);
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMillisecond)->MinTime(benchSmokeRun() ? 0.01 : 2.0);

// A device whose videos the service knows, ticked until a tick sends only
// the version request.
bool prepare()
{
    g_device = std::make_unique<SyncDeviceHarness>(g_service->baseUrl().toString());
    if (!g_device->bootstrap())
        return false;
    QStringList rows;
    for (int i = 0; i < kVideos; ++i)
        rows.append(QStringLiteral("('Video %1', 'local', 'h%1', %2)").arg(i).arg(i * 1000));
    if (!g_device->exec("INSERT INTO videos (title, kind, content_hash, duration_ms) VALUES " + rows.join(',')))
        return false;
    SyncEngine &engine = g_device->engine();
    SyncPushService &push = g_device->push();
    engine.initialPush = [&push] { return push.pushInitialStateIfNeeded(); };
    engine.metadataPush = [&push] { return push.pushPendingMetadata(); };
    const QFuture<bool> started = engine.start();
    if (!SyncDeviceHarness::spinUntil([&] { return started.isFinished(); }, 120000) || !started.result())
        return false;
    for (int i = 0; i < 3; ++i)
        g_device->tickByTimer();
    if (g_device->sql("SELECT COUNT(*) FROM videos WHERE cloud_video_id IS NOT NULL") != QString::number(kVideos))
        return false;
    // Not idle yet: each tick also asks for eight videos' thumbnails until it
    // knows that the service has none of them.
    bool idle = false;
    for (int i = 0; i < kVideos && !idle; ++i) {
        g_service->post("/api/test/log/clear");
        g_device->tickByTimer();
        idle = loggedRequests() == QStringList{"GET /api/sync/version"};
    }
    if (!idle)
        return false;
    g_token = g_device->auth().session()->token;
    const QString file = g_device->sql("PRAGMA database_list").split(';').first().section(',', 2);
    return sqlite3_open_v2(file.toUtf8().constData(), &g_bare, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_service = std::make_unique<ServiceFixture>();
    if (!g_service->isRunning()) {
        std::fprintf(stderr, "palvo-service did not start: %s\n", qPrintable(g_service->errorText()));
        return 1;
    }
    if (!prepare()) {
        std::fprintf(stderr, "the device did not reach an idle state\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqlite3_close(g_bare);
    g_device.reset();
    g_service.reset();
    return 0;
}
