// The software picture against the mpv player, same clip, same window size, in the
// same run (run under an X server with no GPU): frames shown, CPU time, and the UI
// thread's longest stall while the program plays. The clips are made with ffmpeg
// here: 1080p at 30 frames a second and 2160p at 60.
#include "support/smoke.h"
#include "core/platform/mpv/mpv_media_player.h"
#include "core/time/clock.h"
#include "core/time/stall_monitor.h"
#include "features/player/view/mpv_video_widget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <clocale>
#include <memory>

namespace {

// The player page's picture on a 1920x1080 screen.
constexpr int kWidth = 1627;
// 915 * 16 / 9 is 1626.7, so the window has the clips' 16:9 shape to the nearest pixel.
constexpr int kHeight = 915;

// An empty path means that the clip could not be made; the benchmarks check for it before they
// play.
struct Clip
{
    QString path;
    // Worked out as seconds * fps, not counted in the file.
    int frames = 0;
};

// What the mpv player managed on a clip, kept as the reference for the software picture.
struct Anchor
{
    double shown = 0;
    double cpuSeconds = 0;
};

// Created on first use and removed with its contents when the program exits; the clips and the mpv
// script live here.
QTemporaryDir &clipFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// True only if the program ended by itself with exit code 0 within ten minutes; one that cannot be
// started also gives false. out is filled on success only, and with standard output alone.
bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// One second encoded, played over in a loop: the decoder's work per frame is the same.
Clip makeClip(int height, int fps)
{
    // Keyed by height alone, so a height must go with one frame rate: 1080 with 30 and 2160 with
    // 60. A failed clip is kept too, so ffmpeg is not tried again for it.
    static QMap<int, Clip> made;
    if (made.contains(height))
        return made.value(height);
    const int seconds = benchAmount(10, 1);
    const QString one = clipFolder().filePath(QStringLiteral("%1p-1s.mp4").arg(height));
    const QString clip = clipFolder().filePath(QStringLiteral("%1p%2.mp4").arg(height).arg(fps));
    // The width follows from the height in whole numbers: 1080 * 16 / 9 is 1920, and 2160 gives
    // 3840.
    const QString source = QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=1").arg(height * 16 / 9).arg(height).arg(fps);
    const QStringList quiet{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")};
    Clip c;
    // The second command needs the first one's file. -stream_loop counts the extra plays, so 10
    // seconds asks for 9 repeats, and -c copy joins them without encoding again.
    if (run(QStringLiteral("ffmpeg"), quiet + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                                                          QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                                          QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                                          QStringLiteral("-g"), QString::number(fps), one})
        && run(QStringLiteral("ffmpeg"), quiet + QStringList{QStringLiteral("-stream_loop"), QString::number(seconds - 1),
                                                             QStringLiteral("-i"), one, QStringLiteral("-c"), QStringLiteral("copy"), clip}))
        c = Clip{clip, seconds * fps};
    made.insert(height, c);
    return c;
}

// The mpv player drawing in software into an X window of the same size.
std::optional<Anchor> playInMpv(const Clip &clip)
{
    const QString script = clipFolder().filePath(QStringLiteral("count.lua"));
    if (!QFile::exists(script)) {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly))
            return std::nullopt;
        // The script remembers the latest drop count, skipping nil, and prints it when mpv shuts
        // down. It writes to io.stdout itself, so --really-quiet does not silence it. The file is
        // closed at the end of this block, before mpv reads it.
        f.write("local drops = 0\n"
                "mp.observe_property('frame-drop-count', 'number', function(_, v) if v then drops = v end end)\n"
                "mp.register_event('shutdown', function() io.stdout:write(string.format('DROPS %d\\n', drops)) end)\n");
    }
    // The shell's times: the CPU its child used.
    const QString command = QStringLiteral("mpv --no-config --vo=x11 --ao=null --hwdec=no --geometry=%1x%2 "
                                           "--keepaspect-window=no --really-quiet --script='%3' '%4'; times")
                                .arg(kWidth).arg(kHeight).arg(script, clip.path);
    QByteArray out;
    // The shell's exit code is that of times, its last command, so a failed mpv is not noticed
    // here but by the missing DROPS line below.
    if (!run(QStringLiteral("sh"), {QStringLiteral("-c"), command}, &out))
        return std::nullopt;
    const QRegularExpressionMatch drops = QRegularExpression(QStringLiteral("DROPS (\\d+)")).match(QString::fromUtf8(out));
    // times prints the shell's own line first and its children's second; the anchor at the end of
    // the text picks the second. User and system time follow each other: "1m2.50s 0m3.25s" adds up
    // to 65.75 seconds.
    const QRegularExpressionMatch times =
        QRegularExpression(QStringLiteral("\\n(\\d+)m([\\d.]+)s (\\d+)m([\\d.]+)s\\s*$")).match(QString::fromUtf8(out));
    if (!drops.hasMatch() || !times.hasMatch())
        return std::nullopt;
    Anchor a;
    // With 300 frames and 4 drops, 296 were shown.
    a.shown = clip.frames - drops.captured(1).toDouble();
    // Covers mpv's whole life, start-up included, whereas BM_SoftwarePicture counts CPU from
    // play() on.
    a.cpuSeconds = times.captured(1).toDouble() * 60 + times.captured(2).toDouble() + times.captured(3).toDouble() * 60
                   + times.captured(4).toDouble();
    return a;
}

// User and system time of all the process's threads together, so work done off the UI thread
// counts too.
double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The CPU the calling thread has used.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Filled by BM_MpvPlayer and read by BM_SoftwarePicture, by clip height.
QMap<int, Anchor> g_anchors;
// Stays 0 until BM_IdleLoop has run; the others then leave out stall_over_idle.
double g_idleLongestMs = 0;

// The UI thread's stalls on this machine with nothing to draw: the floor that the
// picture's stalls are read against.
void BM_IdleLoop(benchmark::State &state)
{
    for (auto _ : state) {
        QWidget window;
        window.resize(kWidth, kHeight);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            state.SkipWithError("no window");
            return;
        }
        QtClock clock;
        StallMonitor monitor(clock);
        // qWait keeps the event loop turning, so the monitor watches a live loop with nothing to
        // do.
        QTest::qWait(benchAmount(5000, 500));
        const StallMonitor::Report stalls = monitor.report();
        g_idleLongestMs = double(stalls.longestUs) / 1000.0;
        state.counters["longest_stall_ms"] = g_idleLongestMs;
        state.counters["p99_stall_ms"] = double(stalls.p99Us) / 1000.0;
    }
}

void BM_MpvPlayer(benchmark::State &state, int height, int fps)
{
    const Clip clip = makeClip(height, fps);
    if (clip.path.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    for (auto _ : state) {
        const std::optional<Anchor> a = playInMpv(clip);
        if (!a) {
            state.SkipWithError("the mpv player did not play the clip");
            return;
        }
        // Stored only after a good run; without it BM_SoftwarePicture reports no ratios for this
        // height.
        g_anchors.insert(height, *a);
        state.counters["shown"] = a->shown;
        state.counters["frames"] = clip.frames;
        state.counters["cpu_s"] = a->cpuSeconds;
    }
}

void BM_SoftwarePicture(benchmark::State &state, int height, int fps)
{
    const Clip clip = makeClip(height, fps);
    if (clip.path.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    for (auto _ : state) {
        // hwdec=no matches the mpv command line, so both sides decode on the CPU.
        MpvMediaPlayer player{{QStringLiteral("vo=libmpv"), QStringLiteral("ao=null"), QStringLiteral("hwdec=no")}};
        QWidget window;
        window.resize(kWidth, kHeight);
        // The window owns the view. It is declared after the player and so destroyed first, which
        // keeps the view from outliving the player on the early return below.
        auto *view = new MpvVideoWidget(&player, &window, MpvVideoWidget::Renderer::software);
        view->resize(kWidth, kHeight);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            state.SkipWithError("no window");
            return;
        }
        // Both spies are set up before open(), so the first frame cannot be missed.
        QSignalSpy shown(view, &MpvVideoWidget::frameShown);
        QSignalSpy ended(&player, &MediaPlayer::completedChanged);
        bool opened = false;
        // Pausing as soon as the clip is open holds it near its start while the meters are set up.
        // An error leaves opened false, and the wait below then runs out after 30 seconds.
        player.open(clip.path, 0, [&](const QString &error) {
            opened = error.isEmpty();
            player.pause();
        });
        if (!QTest::qWaitFor([&] { return opened && !shown.isEmpty(); }, 30000)) {
            state.SkipWithError("the clip did not open");
            delete view;
            return;
        }
        QtClock clock;
        // Started once the clip is open, so loading does not count as a stall.
        StallMonitor monitor(clock);
        const double cpuBefore = processCpuSeconds();
        const double uiCpuBefore = threadCpuSeconds();
        // Frames are counted from play() on; the one already on screen is added back below.
        shown.clear();
        player.play();
        const QDeadlineTimer hang(120000);
        // completedChanged carries a bool, so only a latest value of true means the end. The
        // two-minute limit stops a hung run, whose counters are still reported.
        while (!hang.hasExpired() && !(ended.count() > 0 && ended.constLast().at(0).toBool()))
            QTest::qWait(20);
        // The readings are taken before the view is deleted, so that taking it down is not
        // counted.
        const double cpu = processCpuSeconds() - cpuBefore;
        const double uiCpu = threadCpuSeconds() - uiCpuBefore;
        const StallMonitor::Report stalls = monitor.report();
        delete view; // before the player
        // The first frame was shown before playing (and may be drawn again as it starts).
        const double frames = std::min(double(shown.count() + 1), double(clip.frames));
        // For 300 frames, 299 signals since the clear make 300; if the first frame is drawn again,
        // 301 is cut back to 300.
        state.counters["shown"] = frames;
        state.counters["frames"] = clip.frames;
        state.counters["cpu_s"] = cpu;
        // The UI thread's own work per frame shown: what its stalls are made of
        // beyond waiting for a core.
        state.counters["ui_cpu_ms_per_frame"] = uiCpu * 1000.0 / frames;
        state.counters["longest_stall_ms"] = double(stalls.longestUs) / 1000.0;
        state.counters["p99_stall_ms"] = double(stalls.p99Us) / 1000.0;
        if (g_idleLongestMs > 0)
            state.counters["stall_over_idle"] = double(stalls.longestUs) / 1000.0 / g_idleLongestMs;
        // Missing when the mpv benchmark was filtered out or failed.
        if (g_anchors.contains(height)) {
            const Anchor a = g_anchors.value(height);
            state.counters["shown_ratio"] = a.shown > 0 ? frames / a.shown : 0;
            state.counters["cpu_ratio"] = a.cpuSeconds > 0 ? cpu / a.cpuSeconds : 0;
        }
    }
}

// Leaving the player while it plays (Back): the UI thread's longest stall from the
// view's and the player's end until the loop has turned for a while.
void BM_LeaveWhilePlaying(benchmark::State &state)
{
    const Clip clip = makeClip(1080, 30);
    if (clip.path.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    for (auto _ : state) {
        // Held by pointer so that it can be ended in the middle of the measurement.
        auto player = std::make_unique<MpvMediaPlayer>(
            QStringList{QStringLiteral("vo=libmpv"), QStringLiteral("ao=null"), QStringLiteral("hwdec=no")});
        QWidget window;
        window.resize(kWidth, kHeight);
        auto *view = new MpvVideoWidget(player.get(), &window, MpvVideoWidget::Renderer::software);
        view->resize(kWidth, kHeight);
        window.show();
        QSignalSpy shown(view, &MpvVideoWidget::frameShown);
        player->open(clip.path, 0, {});
        // More than ten frames shown means that playback is really under way before leaving.
        if (!QTest::qWaitFor([&] { return shown.count() > 10; }, 30000)) {
            state.SkipWithError("the clip did not play");
            delete view;
            return;
        }
        QtClock clock;
        StallMonitor monitor(clock);
        // The view goes first because it was built on the player's pointer. Both ends run on the
        // UI thread with the monitor already watching.
        delete view;
        player.reset();
        // Lets the loop turn again, so the time it was held up above, and any work left over from
        // it, falls within the report.
        QTest::qWait(benchAmount(1000, 200));
        const StallMonitor::Report stalls = monitor.report();
        state.counters["longest_stall_ms"] = double(stalls.longestUs) / 1000.0;
        if (g_idleLongestMs > 0)
            state.counters["stall_over_idle"] = double(stalls.longestUs) / 1000.0 / g_idleLongestMs;
    }
}

} // namespace

// The order matters: the idle floor comes first, and each mpv run comes before the software run of
// the same height that is compared with it. One iteration already plays a whole clip.
BENCHMARK(BM_IdleLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_MpvPlayer, 1080p30, 1080, 30)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SoftwarePicture, 1080p30, 1080, 30)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_MpvPlayer, 2160p60, 2160, 60)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SoftwarePicture, 2160p60, 2160, 60)->Unit(benchmark::kMillisecond)->Iterations(1);
// Each iteration overwrites the counters, so the last of the three is what gets reported.
BENCHMARK(BM_LeaveWhilePlaying)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // QApplication takes the locale from the environment, and libmpv needs "C" numbers, so this
    // comes after app and before any player.
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
