// Thumbnails of 20 fake-recorded 720p clips against ffmpeg taking the same
// frame (-ss 0.3 -frames:v 1) from each. Goal: within 3x.
#include "support/baseline_ratio.h"
#include "support/smoke.h"

#include "features/camera/model/recording_chunks.h"
#include "features/library/model/mpv_frame_grabber.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

double s_baseline = 0;

// False when the program cannot start, runs longer than a minute or exits with an error. With
// -nostdin it never waits for input, and -y lets a later round overwrite the pictures of an
// earlier one.
bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// The clips are recorded once, at the first call of clips(), and stay the same for both
// benchmarks.
struct Clips
{
    QTemporaryDir dir;
    QStringList paths;
    Clips()
    {
        const int count = benchAmount(20, 2);
        for (int i = 0; i < count; ++i) {
            const QString path = dir.filePath(QStringLiteral("rec_%1.mp4").arg(i));
            // As the fake camera records a take.
            ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-t", "2", "-c:v", "libx264", "-preset",
                    "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", path});
            paths << path;
        }
    }
    // Removes the picture beside each clip, as rec_0.mp4.jpg for rec_0.mp4, so that no round
    // begins with the files of the one before. The baseline's pictures end in .ff.jpg and are left
    // alone.
    void clearThumbnails() const
    {
        for (const QString &p : paths)
            QFile::remove(p + ".jpg");
    }
};

Clips &clips()
{
    static Clips c;
    return c;
}

void BM_FfmpegFrames(benchmark::State &state)
{
    measureAgainstBaseline(state, s_baseline, true, [] {
        // One ffmpeg process per clip, each finished before the next starts.
        for (const QString &p : clips().paths)
            ffmpeg({"-ss", "0.3", "-i", p, "-frames:v", "1", "-s", "192x108", p + ".ff.jpg"});
    });
}
BENCHMARK(BM_FfmpegFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ChunkThumbnails(benchmark::State &state)
{
    ChunkThumbnails thumbs(makeMpvFrameGrabber);
    measureAgainstBaseline(state, s_baseline, false, [&] {
        clips().clearThumbnails();
        // All thumbnails are asked for before the first is waited on, so the measured time is that
        // of the whole batch.
        QList<QFuture<std::optional<QString>>> answers;
        for (const QString &p : clips().paths)
            answers << thumbs.get(p);
        for (auto &f : answers) {
            // Turns the event loop while waiting, so that answers which need this thread can
            // arrive; blocking on the future would hold them up.
            while (!f.isFinished())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (!f.result())
                state.SkipWithError("no thumbnail");
        }
    });
}
BENCHMARK(BM_ChunkThumbnails)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
