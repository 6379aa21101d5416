// Return from B to A on the practice clip (A 1.0 s, B 2.0 s), 20 returns: the
// controller with no rest against libmpv's own ab-loop, in the same run. Time is
// manual: from the first report at or past B to the first report in [A, A + 100 ms].
// Goals: median latency within 3x of ab-loop's; landing error within ab-loop's + 40 ms.
#include "core/platform/mpv/mpv_media_player.h"
#include "features/player/model/player_controller.h"

#include "player_fakes.h"
#include "support/smoke.h"
#include "test_clips.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <clocale>

namespace {

constexpr qint64 kA = 1000;
constexpr qint64 kB = 2000;

// Feeds position reports; measures each return.
struct ReturnMeter
{
    QElapsedTimer clock;
    std::optional<qint64> pastBUs;
    qint64 overshootMs = 0;
    struct Return
    {
        double seconds;
        qint64 overshootMs;
        qint64 landingErrorMs;
    };
    QList<Return> returns;

    std::optional<qint64> lastMs;
    qint64 lastUs = 0;

    void report(qint64 ms)
    {
        const qint64 nowUs = clock.nsecsElapsed() / 1000;
        if (!pastBUs && ms >= kB) {
            pastBUs = nowUs;
            overshootMs = ms - kB;
        } else if (!pastBUs && lastMs && *lastMs > kA + 500 && ms < *lastMs) {
            // libmpv's own loop jumps back before any frame at B is reported: count
            // from the last frame it showed before the jump.
            pastBUs = lastUs;
            overshootMs = 0;
        }
        if (pastBUs && ms >= kA && ms <= kA + 100) {
            returns << Return{double(nowUs - *pastBUs) / 1e6, overshootMs, ms - kA};
            pastBUs.reset();
        }
        lastMs = ms;
        lastUs = nowUs;
    }
};

struct Summary
{
    double medianMs = 0;
    double overshootMs = 0;
    double landingErrorMs = 0;
    bool ok = false;
};

Summary measure(MediaPlayer &media, const std::function<void()> &start, int count)
{
    ReturnMeter meter;
    meter.clock.start();
    QObject::connect(&media, &MediaPlayer::positionChanged, [&](qint64 ms) { meter.report(ms); });
    start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (meter.returns.size() >= count)
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(count * 3000, &loop, &QEventLoop::quit); // hang guard
    loop.exec();
    Summary out;
    if (meter.returns.size() < count)
        return out;
    std::vector<double> latencies;
    for (const auto &r : meter.returns) {
        latencies.push_back(r.seconds * 1000.0);
        out.overshootMs += double(r.overshootMs) / count;
        out.landingErrorMs += double(r.landingErrorMs) / count;
    }
    std::sort(latencies.begin(), latencies.end());
    out.medianMs = latencies[latencies.size() / 2];
    out.ok = true;
    return out;
}

void BM_AbReturn(benchmark::State &state)
{
    const int kReturns = benchAmount(20, 2);
    for (auto _ : state) {
        Summary baseline;
        {
            MpvMediaPlayer media({"vo=null", "ao=null", "ab-loop-a=1.0", "ab-loop-b=2.0"});
            baseline = measure(media, [&] { media.open(TestClips::practice6s(), kA, nullptr); }, kReturns);
        }
        Summary ours;
        {
            QtClock timers;
            FakeStore store;
            PlayerController controller(oneLocalVideo(store, timers,
                                                      std::make_unique<MpvMediaPlayer>(QStringList{"vo=null", "ao=null"}),
                                                      TestClips::practice6s(), kA, kB));
            ours = measure(*controller.mediaPlayer(), [&] { controller.loadSession(std::nullopt, 1); }, kReturns);
        }
        if (!baseline.ok || !ours.ok) {
            state.SkipWithError("returns did not happen");
            break;
        }
        state.counters["abloop_median_ms"] = baseline.medianMs;
        state.counters["controller_median_ms"] = ours.medianMs;
        state.counters["latency_ratio"] = baseline.medianMs > 0 ? ours.medianMs / baseline.medianMs : 0; // goal <= 3
        state.counters["abloop_overshoot_ms"] = baseline.overshootMs;
        state.counters["controller_overshoot_ms"] = ours.overshootMs;
        state.counters["abloop_landing_error_ms"] = baseline.landingErrorMs;
        state.counters["controller_landing_error_ms"] = ours.landingErrorMs;
        state.counters["landing_excess_ms"] = ours.landingErrorMs - baseline.landingErrorMs; // goal <= 40
    }
}
BENCHMARK(BM_AbReturn)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
