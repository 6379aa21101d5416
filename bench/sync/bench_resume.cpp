// What a crash costs a transfer: a child process fills a 64 MiB video from the
// stand-in, by the cache server's prefetch or by a download, and is SIGKILLed at
// 10 seeded points; each restart resumes where its files say. Per kill, the
// bytes fetched again are those the child had on disk before the kill and the
// next run asked for again (its first range, from the stand-in's log). Goal:
// "ratio" (the worst kill over its allowance) at most 1; the allowance is 1 MiB
// for the prefetch (its one request in flight) and 256 KiB for a download.
// The run ends with the video whole and equal to the source.
#include "support/smoke.h"
#include "sync_device_harness.h"
#include "transfer_bench_support.h"

#include "core/time/clock.h"
#include "features/auth/model/auth_repository.h"
#include "features/sync/sync_providers.h"
#include "features/sync/transfers/cloud_files.h"
#include "features/sync/transfers/upload_service.h"
#include "features/sync/transfers/video_cache_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

const qint64 kVideoBytes = qint64(benchAmount(64, 8)) << 20;
const int kKills = benchAmount(10, 2);
const QString kPassword = QStringLiteral("resume-bench-password");
const QString kEmail = QStringLiteral("resume@bench.invalid");

// The end of the data written from byte 0 (the first hole), 0 when there is no file.
qint64 writtenPrefix(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return 0;
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    ::close(fd);
    return hole < 0 ? 0 : qint64(hole);
}

// In the child: a SIGKILL once the file holds `killAt` bytes from its start.
void killWhenWritten(const QString &path, qint64 killAt)
{
    if (killAt < 0)
        return;
    std::thread([path, killAt] {
        while (writtenPrefix(path) < killAt)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ::kill(::getpid(), SIGKILL);
    }).detach();
}

// --child prefetch <root> <cloudId> <url> <killAt>: the cache server's prefetch of the
// video until it is complete (finalized) or the kill.
int prefetchChild(const QStringList &a)
{
    const QString target = QDir(a.at(0)).filePath("prefetch/cloud_" + a.at(1) + ".mp4");
    QtClock clock;
    VideoCacheServer server(clock);
    if (!server.start() || !server.registerVideo(a.at(1), target, a.at(2), kVideoBytes, false))
        return 2;
    killWhenWritten(CloudFiles::partPath(target), a.at(3).toLongLong());
    QObject::connect(&server, &VideoCacheServer::prefetchEnded, qApp, [&] {
        QCoreApplication::exit(server.finalize(a.at(1)) ? 0 : 3);
    });
    server.prefetch(a.at(1));
    return QCoreApplication::exec();
}

// --child download <root> <serviceBase> <cloudId> <killAt>: the upload service's
// download of the video into the media folder, signed in as the bench's account.
int downloadChild(const QStringList &a)
{
    SyncDeviceHarness::Options options;
    options.root = a.at(0);
    options.deviceId = QStringLiteral("resume-bench-device");
    SyncDeviceHarness device(a.at(1), options);
    if (!device.signInWithEmail(kEmail, kPassword))
        return 2;
    const QString cloudId = a.at(2);
    if (device.sql("SELECT COUNT(*) FROM videos WHERE cloud_video_id = ?", {cloudId}) == "0")
        device.exec(QStringLiteral("INSERT INTO videos (title, kind, cloud_video_id, sync_state, cloud_bytes) "
                                   "VALUES ('resume', 'local', '%1', 'synced', %2)")
                        .arg(cloudId)
                        .arg(kVideoBytes));
    const qint64 videoId = device.sql("SELECT id FROM videos WHERE cloud_video_id = ?", {cloudId}).toLongLong();
    const std::optional<QString> target = CloudFiles::mediaTarget(cloudId);
    if (!target)
        return 2;
    std::fputs(qPrintable("target=" + *target + '\n'), stdout);
    std::fflush(stdout);
    killWhenWritten(CloudFiles::partPath(*target), a.at(3).toLongLong());
    UploadService &uploads = device.scope().get(uploadServiceProvider);
    QFuture<bool> done = uploads.downloadToLocal(cloudId, false, {}, videoId);
    if (!SyncDeviceHarness::spinUntil([&] { return done.isFinished(); }, 600000))
        return 4;
    return done.result() ? 0 : 3;
}

std::unique_ptr<ServiceFixture> g_service;
QString g_cloudId;
QString g_signedUrl;
QByteArray g_sourceHash;

// The start of the first blob range asked since the log was cleared; -1 for none.
qint64 firstRangeStart()
{
    for (const QJsonValue &v : g_service->requestLog()) {
        const QJsonObject r = v.toObject();
        if (!r.value("path").toString().startsWith("/blob/v/"))
            continue;
        const QString range = r.value("headers").toObject().value("range").toString();
        return range.isEmpty() ? 0 : range.mid(6).section('-', 0, 0).toLongLong();
    }
    return -1;
}

// Seeded kill points, one in each of kKills equal slices of the video, each far
// enough into its slice that the bytes lost at the kill before lie behind it.
QList<qint64> killPoints(quint32 seed)
{
    QRandomGenerator rng(seed);
    const qint64 slice = kVideoBytes / (kKills + 1);
    QList<qint64> points;
    for (int k = 0; k < kKills; ++k)
        points.append(k * slice + slice / 2 + qint64(rng.bounded(quint32(slice / 2))));
    return points;
}

struct ChildRun
{
    int exitCode = -1;
    bool killed = false;
    QByteArray out;
};

ChildRun runChild(const QStringList &args)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{"--child"} + args);
    ChildRun run;
    if (!child.waitForFinished(600000)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.killed = child.exitStatus() == QProcess::CrashExit;
    run.exitCode = child.exitCode();
    run.out = child.readAllStandardOutput();
    return run;
}

// Kills at each point and restarts; the worst refetch over the allowance.
void killAndResume(benchmark::State &state, qint64 allowance, const std::function<QStringList(qint64 killAt)> &args,
                   const std::function<QString(const QByteArray &childOut)> &partOf, quint32 seed)
{
    qint64 worst = 0, sum = 0;
    for (auto _ : state) {
        qint64 had = -1; // the bytes on disk at the last kill
        QList<qint64> points = killPoints(seed);
        points.append(-1); // the last run finishes
        for (const qint64 point : std::as_const(points)) {
            // A loaded machine runs the child's watcher late: a kill may land past
            // the next point, which then has nothing to resume to.
            if (point >= 0 && had >= point)
                continue;
            g_service->post("/api/test/log/clear");
            const ChildRun run = runChild(args(point));
            // Read on every run: a first run may finish the video before its kill point.
            const QString part = partOf(run.out);
            if (had >= 0) {
                const qint64 start = firstRangeStart();
                // Nothing to ask again only when the late kill left the whole video.
                if (start < 0 && had < kVideoBytes) {
                    state.SkipWithError("a restart asked for nothing");
                    return;
                }
                const qint64 again = start < 0 ? 0 : std::max<qint64>(0, had - start);
                worst = std::max(worst, again);
                sum += again;
            }
            if (point >= 0) {
                if (!run.killed && run.exitCode == 0)
                    break; // the video was whole before the late watcher saw the point
                if (!run.killed) {
                    state.SkipWithError("the child ended before its kill point");
                    return;
                }
                had = writtenPrefix(part);
            } else if (run.exitCode != 0) {
                state.SkipWithError("the last run did not finish the video");
                return;
            }
        }
    }
    state.counters["refetched_KiB_worst"] = double(worst) / 1024;
    state.counters["refetched_KiB_mean"] = double(sum) / 1024 / kKills / double(state.iterations());
    state.counters["ratio"] = double(worst) / double(allowance);
}

QTemporaryDir *g_dir = nullptr;

void BM_PrefetchKilled(benchmark::State &state)
{
    const QString root = QDir(g_dir->path()).filePath("prefetch-device");
    const QString target = QDir(root).filePath("prefetch/cloud_" + g_cloudId + ".mp4");
    killAndResume(
        state, VideoCacheServer::kPrefetchRequestBytes,
        [&](qint64 killAt) { return QStringList{"prefetch", root, g_cloudId, g_signedUrl, QString::number(killAt)}; },
        [&](const QByteArray &) { return CloudFiles::partPath(target); }, 103);
    QFile whole(target);
    if (!whole.open(QIODevice::ReadOnly)
        || QCryptographicHash::hash(whole.readAll(), QCryptographicHash::Sha256) != g_sourceHash)
        state.SkipWithError("the prefetched video differs from the source");
}

void BM_DownloadKilled(benchmark::State &state)
{
    const QString root = QDir(g_dir->path()).filePath("download-device");
    QString target;
    killAndResume(
        state, 256 * 1024,
        [&](qint64 killAt) {
            return QStringList{"download", root, g_service->baseUrl().toString(), g_cloudId, QString::number(killAt)};
        },
        [&](const QByteArray &out) {
            for (const QByteArray &line : out.split('\n'))
                if (line.startsWith("target="))
                    target = QString::fromUtf8(line.mid(7));
            return CloudFiles::partPath(target);
        },
        121);
    QFile whole(target);
    if (!whole.open(QIODevice::ReadOnly)
        || QCryptographicHash::hash(whole.readAll(), QCryptographicHash::Sha256) != g_sourceHash)
        state.SkipWithError("the downloaded video differs from the source");
}

BENCHMARK(BM_PrefetchKilled)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DownloadKilled)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

bool prepare()
{
    const ServiceFixture::Reply registered =
        g_service->post("/api/auth/email/register", {{"email", kEmail}, {"password", kPassword}});
    const QString token = registered.json().value("token").toString();
    if (token.isEmpty())
        return false;
    const QByteArray source = benchBytes(kVideoBytes, 64);
    g_sourceHash = QCryptographicHash::hash(source, QCryptographicHash::Sha256);
    g_cloudId = storeVideo(*g_service, token, source);
    if (g_cloudId.isEmpty())
        return false;
    g_signedUrl = g_service->get("/api/videos/" + g_cloudId + "/url", token).json().value("url").toString();
    return !g_signedUrl.isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.value(1) == "--child" && args.value(2) == "prefetch")
        return prefetchChild(args.mid(3));
    if (args.value(1) == "--child" && args.value(2) == "download") {
        qputenv("PALVO_SERVICE_URL", args.value(4).toUtf8());
        return downloadChild(args.mid(3));
    }
    QTemporaryDir dir;
    g_dir = &dir;
    g_service = std::make_unique<ServiceFixture>();
    if (!g_service->isRunning()) {
        std::fprintf(stderr, "palvo-service did not start: %s\n", qPrintable(g_service->errorText()));
        return 1;
    }
    if (!prepare()) {
        std::fprintf(stderr, "the video could not be stored\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_service.reset();
    return 0;
}
