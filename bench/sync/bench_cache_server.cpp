// The loopback cache server streaming a 256 MiB video to plain socket clients.
// Cached: the whole video in one GET, and as 8 parallel ranges, each against
// reading the same file in 256 KiB blocks (goal: "ratio" at most 4, at least a
// quarter of its MB/s). Cold: one GET of the whole video while the server
// fetches it from the stand-in, against a direct range GET of the same bytes
// from the stand-in (goal: "ratio" at most 2). Baselines from the same run.
#include "support/baseline_ratio.h"
#include "support/bench_await.h"
#include "support/smoke.h"
#include "transfer_bench_support.h"

#include "core/time/clock.h"
#include "features/sync/transfers/cloud_files.h"
#include "features/sync/transfers/video_cache_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// Counted in MiB and shifted to bytes: 256 gives 268,435,456. The size has to stay a multiple of
// both kBlock and kParallel MiB-sized pieces, because the block reader and the parallel ranges
// each add up to exactly this number.
const qint64 kVideoBytes = qint64(benchAmount(256, 8)) << 20;
constexpr int kParallel = 8;
constexpr qint64 kBlock = 256 * 1024;

std::unique_ptr<ServiceFixture> g_service;
// Holds the files of both servers. main() does not reset it, so the folder outlives the servers
// that have files in it.
std::unique_ptr<QTemporaryDir> g_dir;
std::unique_ptr<QtClock> g_clock;
std::unique_ptr<VideoCacheServer> g_cached; // the whole video in its partial file
std::unique_ptr<VideoCacheServer> g_cold;   // the same video, nothing cached yet
QString g_cloudId;
QString g_signedUrl;
// The file behind g_cached, read directly by BM_RawBlockRead, so both sides of the ratio move the
// same bytes.
QString g_cachedPart;
QString g_coldTarget;
double s_rawRead = 0;
// Seconds per direct GET. It stays 0 until BM_DirectRangeGet has run, and BM_ColdStream then
// reports no ratio.
double s_directGet = 0;

// Runs `client(i)` on `count` threads while this thread serves the event loop.
template<typename F>
void clients(int count, F &&client)
{
    // Shared, because the queued call that finishes the promise keeps its own hold on it. `count`
    // must be at least 1: with no client nothing would finish it and the wait would not end.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    std::atomic<int> left{count};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            client(i);
            // The decrement is atomic, so exactly one thread sees 0, whichever order they end in.
            // It queues the finish to the application's thread instead of finishing from the
            // client thread.
            if (--left == 0)
                QMetaObject::invokeMethod(qApp, [promise] { promise->finish(); }, Qt::QueuedConnection);
        });
    // Wait in the event loop before joining. Joining first would block the thread that serves the
    // clients, and they would wait for their answers forever.
    benchAwait(promise->future());
    // The future only says that the last client returned; its thread may still be ending. The
    // joins also keep `client` and `left`, borrowed by reference, alive for long enough, and make
    // the clients' results readable by the caller.
    for (std::thread &t : threads)
        t.join();
}

// The video's address on `server`, its secret in it.
std::string cachePath(const VideoCacheServer &server) { return server.videoPath(g_cloudId).toStdString(); }

void BM_RawBlockRead(benchmark::State &state)
{
    std::vector<char> buf(kBlock);
    const QByteArray path = QFile::encodeName(g_cachedPart);
    measureAgainstBaseline(state, s_rawRead, true, [&] {
        // Opening and closing are part of the measured work. If the open fails, each pread returns
        // -1, so 1,024 blocks add up to -1,024 and the size check below reports it.
        const int fd = ::open(path.constData(), O_RDONLY);
        qint64 total = 0;
        for (qint64 off = 0; off < kVideoBytes; off += kBlock)
            total += ::pread(fd, buf.data(), kBlock, off);
        ::close(fd);
        if (total != kVideoBytes)
            state.SkipWithError("short read");
        // Nothing reads the buffer's contents, so this keeps the reads' result observable to the
        // optimizer.
        benchmark::DoNotOptimize(buf.data());
    }, true);
    state.SetBytesProcessed(state.iterations() * kVideoBytes);
}

void BM_CachedWhole(benchmark::State &state)
{
    measureAgainstBaseline(state, s_rawRead, false, [&] {
        RawAnswer answer;
        // No range is asked, hence the 200 expected below, where a range gets 206.
        clients(1, [&](int) { answer = rawGet(g_cached->port(), cachePath(*g_cached)); });
        if (answer.status != 200 || qint64(answer.body) != kVideoBytes)
            state.SkipWithError("the cached video did not come whole");
    });
    state.SetBytesProcessed(state.iterations() * kVideoBytes);
}

void BM_CachedParallelRanges(benchmark::State &state)
{
    // 32 MiB for the full size. Range ends are inclusive, so client 1 asks for bytes
    // 33554432-67108863 and client 2 starts at 67108864, without gap or overlap.
    const qint64 piece = kVideoBytes / kParallel;
    measureAgainstBaseline(state, s_rawRead, false, [&] {
        std::atomic<qint64> got{0};
        std::atomic<bool> bad{false};
        clients(kParallel, [&](int i) {
            const RawAnswer a = rawGet(g_cached->port(), cachePath(*g_cached),
                                       "bytes=" + std::to_string(i * piece) + "-" + std::to_string((i + 1) * piece - 1));
            bad = bad || a.status != 206;
            got += qint64(a.body);
        });
        if (bad || got != kVideoBytes)
            state.SkipWithError("a range did not come whole");
    });
    state.SetBytesProcessed(state.iterations() * kVideoBytes);
}

void BM_DirectRangeGet(benchmark::State &state)
{
    const std::string target = targetOf(QUrl(g_signedUrl));
    // The whole video asked as a range, 0 to 268435455 for the full size, so the expected status
    // is 206.
    const std::string range = "bytes=0-" + std::to_string(kVideoBytes - 1);
    measureAgainstBaseline(state, s_directGet, true, [&] {
        RawAnswer answer;
        clients(1, [&](int) { answer = rawGet(g_service->port(), target, range); });
        if (answer.status != 206 || qint64(answer.body) != kVideoBytes)
            state.SkipWithError("the direct range GET came short");
    }, true);
    state.SetBytesProcessed(state.iterations() * kVideoBytes);
}

// The cold entry starts over: nothing of the video on disk.
void forgetColdCopy()
{
    // The order matters: the server lets go of the video, its files are removed, and only then is
    // it registered again, since a part file present at registration counts as cached data. On the
    // first call, from prepare(), there are no files yet and the failed removals are ignored.
    g_cold->release(g_cloudId);
    QFile::remove(CloudFiles::partPath(g_coldTarget));
    QFile::remove(CloudFiles::spansPath(g_coldTarget));
    QFile::remove(CloudFiles::markerPath(g_coldTarget));
    if (!g_cold->registerVideo(g_cloudId, g_coldTarget, g_signedUrl, kVideoBytes, false))
        qFatal("the cold video could not be registered");
}

void BM_ColdStream(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        // Removing the old copy is kept out of the benchmark's time, and `start` is taken after
        // it, so the ratio leaves it out too.
        state.PauseTiming();
        forgetColdCopy();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        RawAnswer answer;
        clients(1, [&](int) { answer = rawGet(g_cold->port(), cachePath(*g_cold)); });
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (answer.status != 200 || qint64(answer.body) != kVideoBytes)
            state.SkipWithError("the cold stream came short");
    }
    // Both sides are mean seconds per GET: 6 s over 3 iterations against a direct 1.25 s gives
    // 1.6. The check avoids dividing by zero when a filter leaves out the direct GET.
    if (s_directGet > 0)
        state.counters["ratio"] = total / double(state.iterations()) / s_directGet;
    state.SetBytesProcessed(state.iterations() * kVideoBytes);
}

// Defined above the registrations because they read it during static initialization, which runs
// from top to bottom.
const double kMinTime = benchSmokeRun() ? 0.01 : 2.0;
// Benchmarks run in the order registered, so each baseline stands before the entries compared with
// it. Real time is used because much of the work happens on client threads, outside this thread's
// CPU time.
BENCHMARK(BM_RawBlockRead)->Unit(benchmark::kMillisecond)->MinTime(kMinTime)->UseRealTime();
BENCHMARK(BM_CachedWhole)->Unit(benchmark::kMillisecond)->MinTime(kMinTime)->UseRealTime();
BENCHMARK(BM_CachedParallelRanges)->Unit(benchmark::kMillisecond)->MinTime(kMinTime)->UseRealTime();
BENCHMARK(BM_DirectRangeGet)->Unit(benchmark::kMillisecond)->MinTime(kMinTime)->UseRealTime();
BENCHMARK(BM_ColdStream)->Unit(benchmark::kMillisecond)->MinTime(kMinTime)->UseRealTime();

bool prepare()
{
    g_dir = std::make_unique<QTemporaryDir>();
    const QJsonObject account = g_service->newDeviceAccount();
    const QString token = account.value("token").toString();
    const QByteArray source = benchBytes(kVideoBytes, 256);
    g_cloudId = storeVideo(*g_service, token, source);
    if (g_cloudId.isEmpty())
        return false;
    g_signedUrl = g_service->get("/api/videos/" + g_cloudId + "/url", token).json().value("url").toString();
    if (g_signedUrl.isEmpty())
        return false;

    g_clock = std::make_unique<QtClock>();
    // A download's ".part" of the normal copy, without an index, is the cached prefix: here all of it.
    const QString cachedTarget = QDir(g_dir->path()).filePath("cached/cloud_" + g_cloudId + ".mp4");
    g_cachedPart = CloudFiles::partPath(cachedTarget);
    CloudFiles::ensureFolderOf(cachedTarget);
    QFile part(g_cachedPart);
    if (!part.open(QIODevice::WriteOnly) || part.write(source) != source.size())
        return false;
    // Closing flushes the buffered bytes, so the server and the raw reads find the whole file.
    part.close();
    CloudFiles::writeMarker(cachedTarget, false);
    g_cached = std::make_unique<VideoCacheServer>(*g_clock);
    if (!g_cached->start() || !g_cached->registerVideo(g_cloudId, cachedTarget, g_signedUrl, kVideoBytes, false))
        return false;

    g_coldTarget = QDir(g_dir->path()).filePath("cold/cloud_" + g_cloudId + ".mp4");
    g_cold = std::make_unique<VideoCacheServer>(*g_clock);
    if (!g_cold->start())
        return false;
    // Also makes the first registration of the video on g_cold.
    forgetColdCopy();

    // Both serve the source's bytes.
    QByteArray slice(4096, Qt::Uninitialized);
    // For the full size this is byte 89478485, aligned to no block, and the slice ends at
    // 89482580. On the cold server nothing before it has been fetched yet.
    const qint64 at = kVideoBytes / 3;
    RawAnswer cached, cold;
    const std::string range = "bytes=" + std::to_string(at) + "-" + std::to_string(at + slice.size() - 1);
    clients(1, [&](int) { cached = rawGet(g_cached->port(), cachePath(*g_cached), range, slice.data()); });
    if (cached.status != 206 || slice != source.mid(at, slice.size()))
        return false;
    // Cleared so that the cached server's bytes cannot pass for the cold server's answer.
    slice.fill(0);
    // This leaves some of the video on disk, which BM_ColdStream removes before each of its
    // iterations.
    clients(1, [&](int) { cold = rawGet(g_cold->port(), cachePath(*g_cold), range, slice.data()); });
    return cold.status == 206 && slice == source.mid(at, slice.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_service = std::make_unique<ServiceFixture>(ServiceFixture::Options{false, {}}); // as in a normal run
    if (!g_service->isRunning()) {
        std::fprintf(stderr, "palvo-service did not start: %s\n", qPrintable(g_service->errorText()));
        return 1;
    }
    if (!prepare()) {
        std::fprintf(stderr, "the videos could not be prepared\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The servers go before the clock they were built on and the service the cold one fetches
    // from, all while the application object still exists.
    g_cached.reset();
    g_cold.reset();
    g_clock.reset();
    g_service.reset();
    return 0;
}
