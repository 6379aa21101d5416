// Drawing turned and mirrored frames against drawing them as they are, through the
// real OpenGL render path (run under an X server).
#include "support/baseline_ratio.h"
#include "support/smoke.h"
#include "core/platform/mpv/mpv_media_player.h"
#include "features/player/view/mpv_video_widget.h"
#include "test_clips.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <clocale>
#include <memory>

namespace {

// Times grabbing frames from an OpenGL video view whose picture is turned and mirrored, relative
// to the same grabs with no transform. One Rig holds a player and its view, opened on a clip and
// paused, and is shared by both benchmarks. Each goes through frames(), which sets the transform
// and passes the grab loop with g_baseline to measureAgainstBaseline. The untransformed run is
// registered first because it is the baseline.
struct Rig
{
    MpvMediaPlayer player{{QStringLiteral("vo=libmpv"), QStringLiteral("ao=null"), QStringLiteral("hwdec=no")}};
    std::unique_ptr<MpvVideoWidget> view;
    bool ready = false;

    Rig()
    {
        view = std::make_unique<MpvVideoWidget>(&player, nullptr, MpvVideoWidget::Renderer::openGL);
        view->resize(1280, 720);
        view->show();
        // Leaves ready false, which frames() turns into a skipped benchmark.
        if (!QTest::qWaitForWindowExposed(view.get()))
            return;
        // Made before open() so that a frame shown early is still counted.
        QSignalSpy shown(view.get(), &MpvVideoWidget::frameShown);
        bool opened = false;
        player.open(TestClips::quadrants(), 0, [&](const QString &error) {
            opened = error.isEmpty();
            player.pause();
        });
        ready = QTest::qWaitFor([&] { return opened && !view->videoSize().isEmpty() && !shown.isEmpty(); }, 15000);
    }
    ~Rig() { view.reset(); }
};

std::unique_ptr<Rig> g_rig; // made on first use, gone before the application

Rig &rig()
{
    if (!g_rig)
        g_rig = std::make_unique<Rig>();
    return *g_rig;
}

double g_baseline = 0;

void frames(benchmark::State &state, int rotation, bool mirrored, bool isBaseline)
{
    Rig &r = rig();
    if (!r.ready || !r.view->usesOpenGL()) {
        state.SkipWithError("no OpenGL picture here");
        return;
    }
    // Both are set on each call, since the shared view keeps what the previous benchmark set.
    r.view->setRotation(rotation);
    r.view->setMirrored(mirrored);
    measureAgainstBaseline(state, g_baseline, isBaseline, [&] {
        for (int i = 0, n = benchAmount(300, 10); i < n; ++i)
            benchmark::DoNotOptimize(r.view->grabFrame());
    }, true);
}

void BM_Untransformed(benchmark::State &state) { frames(state, 0, false, true); }
void BM_QuarterTurnMirrored(benchmark::State &state) { frames(state, 1, true, false); }

} // namespace

BENCHMARK(BM_Untransformed)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_QuarterTurnMirrored)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // After QApplication, whose constructor takes the locale from the environment on Unix; libmpv
    // needs C numerics.
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_rig.reset();
    return 0;
}
