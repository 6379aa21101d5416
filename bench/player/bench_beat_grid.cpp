// Beat display drift: the anchored grid against a chained 250 ms single-shot timer,
// both running in the same event loop at once. Goal: the grid's drift at the last
// beat is at most a fifth of the chained timer's.
#include "features/metronome/model/beat_grid.h"
#include "support/smoke.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kIntervalUs = 250'000; // 240 bpm

void BM_BeatGridDrift(benchmark::State &state)
{
    const int kBeats = benchAmount(400, 8);
    for (auto _ : state) {
        QtClock timers;
        QEventLoop loop;
        int gridBeats = 0, chainedBeats = 0;
        qint64 gridLastUs = 0, chainedLastUs = 0;
        const qint64 startUs = timers.nowUs();

        BeatGrid grid(timers, [&] {
            if (gridBeats++ == kBeats)
                gridLastUs = timers.nowUs();
        });
        std::function<void()> chain = [&] {
            if (++chainedBeats == kBeats) {
                chainedLastUs = timers.nowUs();
                return;
            }
            QTimer::singleShot(250, Qt::PreciseTimer, chain);
        };
        QTimer::singleShot(250, Qt::PreciseTimer, chain);
        grid.start(240);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (gridLastUs && chainedLastUs)
                loop.quit();
        });
        poll.start(50);
        loop.exec();
        grid.stop();

        const double gridDriftMs = double(gridLastUs - (startUs + kBeats * kIntervalUs)) / 1000.0;
        const double chainedDriftMs = double(chainedLastUs - (startUs + kBeats * kIntervalUs)) / 1000.0;
        state.counters["grid_drift_ms"] = gridDriftMs;
        state.counters["chained_drift_ms"] = chainedDriftMs;
        state.counters["drift_ratio"] = chainedDriftMs != 0 ? std::abs(gridDriftMs) / std::abs(chainedDriftMs) : 0;
    }
}
BENCHMARK(BM_BeatGridDrift)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
