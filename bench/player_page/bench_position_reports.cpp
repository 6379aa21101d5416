// Position reports with the whole player page shown against the same reports
// reaching only a seek bar: the page must not rebuild for them.
#include "support/baseline_ratio.h"
#include "features/player/player_fakes.h"
#include "shell/routes/player_route.h"
#include "features/player/view/player_page.h"
#include "features/player/view/seek_bar.h"
#include "shell/app_test_support.h"

#include "core/scope/scope.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kReports = 1000;

// A controller over the fake engine with one open local video, playing.
struct Player
{
    PlayerFixture f;
    PlayerController *controller = nullptr; // the fixture's, or the page's once handed over
    qint64 next = 0;

    Player()
    {
        f.addLocal(1, QStringLiteral("/bench/clip.mp4"));
        controller = &f.make();
    }
    void start()
    {
        controller->loadSession(std::nullopt, 1);
        f.timers.runPosted();
        f.media->finishOpen();
        f.media->reportDuration(600'000);
        f.media->reportPlaying(true);
    }
    void reports()
    {
        for (int i = 0; i < kReports; ++i)
            f.media->reportPosition(next += 40);
        QCoreApplication::processEvents(); // the repaints they asked for
        if (next > 590'000)
            next = 0;
    }
};

double g_baseline = 0;

void BM_SeekBarOnly(benchmark::State &state)
{
    Player p;
    AbRepeatSeekBar bar;
    bar.resize(1280, 32);
    QObject::connect(p.controller, &PlayerController::changed, &bar, [&bar](const PlayerState &s) {
        bar.setTimes(s.position, s.duration, s.abRange.a, s.abRange.b);
    });
    bar.show();
    if (!QTest::qWaitForWindowExposed(&bar)) {
        state.SkipWithError("no window");
        return;
    }
    p.start();
    measureAgainstBaseline(state, g_baseline, true, [&] { p.reports(); }, true);
}

void BM_FullPage(benchmark::State &state)
{
    Player p;
    Scope scope;
    PlayerPageDeps d;
    d.views = playerPageViews(scope);
    d.controller = std::move(p.f.controller);
    d.timers = &p.f.timers;
    auto page = std::make_unique<PlayerPage>(1, std::nullopt, std::move(d));
    page->resize(1280, 720);
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get())) {
        state.SkipWithError("no window");
        return;
    }
    p.start();
    measureAgainstBaseline(state, g_baseline, false, [&] { p.reports(); }, true);
}

} // namespace

BENCHMARK(BM_SeekBarOnly)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FullPage)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The page opens the account's database (the caption's notes): over the
    // folders and preferences the program would have installed.
    QTemporaryDir root;
    installTestPlatform(root.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
