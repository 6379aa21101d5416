// The first camera listing of a process, as the settings page or the player
// asks for it: the longest time the UI thread's loop stood still meanwhile,
// against the same monitor over an idle loop in the same run. The media
// backend warms once per process, so each listing benchmark runs in a process of
// its own, beside the idle loop; without a filter the program starts one per listing:
//   --benchmark_filter='BM_IdleLoop|BM_FirstListingThroughTheCamera'  (the program's way)
//   --benchmark_filter='BM_IdleLoop|BM_FirstListingOnTheUiThread'     (the device list read directly)
// Goal: "ratio" (longest stall over the idle loop's) of the program's way within 2x.
#include "support/smoke.h"
#include "support/stall_report.h"

#include "core/platform/camera.h"
#include "core/time/clock.h"
#include "core/time/stall_monitor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QProcess>

#include <benchmark/benchmark.h>

namespace {

QtClock *g_clock = nullptr;
bool g_listed = false;
double s_idleLongestMs = 0;

void report(benchmark::State &state, const StallMonitor &monitor, bool isBaseline)
{
    reportStallsAgainstIdle(state, monitor, s_idleLongestMs, isBaseline);
}

void spinFor(qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(ms - t.elapsed()) + 1);
}

void BM_IdleLoop(benchmark::State &state)
{
    StallMonitor monitor(*g_clock);
    for (auto _ : state)
        spinFor(benchSmokeRun() ? 50 : 1000);
    report(state, monitor, true);
}
BENCHMARK(BM_IdleLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

template<typename List>
void firstListing(benchmark::State &state, List &&list)
{
    if (g_listed) {
        state.SkipWithError("the backend is warm already: run one listing benchmark at a time");
        return;
    }
    g_listed = true;
    StallMonitor monitor(*g_clock);
    for (auto _ : state) {
        list();
        spinFor(20); // the turn after the answer
    }
    report(state, monitor, false);
}

void BM_FirstListingThroughTheCamera(benchmark::State &state)
{
    firstListing(state, [] {
        QtCamera camera;
        QFuture<QList<CameraDescription>> listing = camera.availableCameras();
        while (!listing.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        benchmark::DoNotOptimize(listing.result().size());
    });
}
BENCHMARK(BM_FirstListingThroughTheCamera)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FirstListingOnTheUiThread(benchmark::State &state)
{
    firstListing(state, [] {
        // The loop has to turn once for the monitor to see where the call began.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(QMediaDevices::videoInputs().size());
    });
}
BENCHMARK(BM_FirstListingOnTheUiThread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Runs this program once per listing benchmark, with the caller's other arguments.
int runEachListingAlone(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    int status = 0;
    for (const char *listing : {"BM_FirstListingThroughTheCamera", "BM_FirstListingOnTheUiThread"}) {
        const QString filter = QStringLiteral("--benchmark_filter=^(BM_IdleLoop|%1)/").arg(QLatin1String(listing));
        if (QProcess::execute(QCoreApplication::applicationFilePath(), args + QStringList{filter}) != 0)
            status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    bool filtered = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        filtered = filtered || arg.startsWith("--benchmark_filter") || arg.startsWith("--benchmark_list_tests");
    }
    if (!filtered)
        return runEachListingAlone(argc, argv);
    QtClock clock;
    g_clock = &clock;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
