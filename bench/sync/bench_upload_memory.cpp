// The memory an upload takes: the peak resident-set growth while UploadService
// sends a 200 MB file to the stand-in (sign, streamed PUT, completion), against a
// bare QNetworkAccessManager PUT of a QFile of the same size in the same run.
// Goal: "ratio" (growth over the baseline's) at most 2. Each side runs once a
// small upload first, so neither pays for what the process sets up only once.
#include "support/bench_await.h"
#include "support/smoke.h"
#include "service_fixture.h"
#include "sync_device_harness.h"

#include "core/db/rows.h"
#include "features/auth/model/auth_repository.h"
#include "features/sync/sync_providers.h"
#include "features/sync/transfers/upload_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Decimal megabytes: 200 gives 200,000,000 bytes, while the pieces written by makeFile are binary,
// 1,048,576 bytes each.
const qint64 kUploadBytes = qint64(benchAmount(200, 8)) * 1000 * 1000;
constexpr qint64 kWarmBytes = 1 << 20;

// main() builds these in order, since the device needs the service's address, and resets them in
// reverse.
std::unique_ptr<ServiceFixture> g_service;
std::unique_ptr<SyncDeviceHarness> g_device;
std::unique_ptr<QNetworkAccessManager> g_bareNet;
// Stays 0 until the bare upload has been measured; until then no ratio is reported.
double s_baselineGrowthMb = 0;
int g_files = 0;

// A file of `length` bytes written in pieces, so this process never holds it; its path.
QString makeFile(qint64 length)
{
    // The counter gives each file its own name. serviceUpload() relies on that when it finds its
    // row by path.
    const QString path = QDir(g_device->root()).filePath(QStringLiteral("upload-%1.mp4").arg(++g_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // The fill byte comes from the file's number and the first byte of each piece from its
    // position, so neighbouring files and neighbouring pieces differ in content.
    QByteArray piece(1 << 20, char(g_files));
    for (qint64 written = 0; written < length; written += piece.size()) {
        piece[0] = char(written >> 20);
        // The last piece is cut to fit: 200,000,000 bytes are 190 full pieces and one of 770,560
        // bytes.
        file.write(piece.constData(), std::min<qint64>(piece.size(), length - written));
    }
    return path;
}

// Reads one field of the Linux status file, or gives -1 if the file or the field isn't there. The
// kernel reports kB, so a line "VmRSS: 20480 kB" becomes 20 MB. Pass the name with its colon.
double procStatusMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// The peak resident set grown while `run` ran, in MB: the kernel's high-water mark
// is reset to the current size first.
template<typename F>
double peakGrowthMb(F &&run)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        qFatal("cannot reset the peak resident set");
    // QFile buffers the one byte, so closing is what hands it to the kernel. It has to happen
    // before the size is read and the upload starts.
    clear.close();
    const double before = procStatusMb("VmRSS:");
    run();
    // The high-water mark also counts memory that was freed again before run() returned, which a
    // second look at VmRSS would miss.
    return procStatusMb("VmHWM:") - before;
}

QString token() { return g_device->auth().session()->token; }

// Signs first, then sends the file to the URL from the answer, without the completion call. True
// only for status 200; a request that got no HTTP answer has no status attribute, reads as 0 and
// counts as failed.
bool barePut(const QString &path)
{
    const qint64 length = QFileInfo(path).size();
    const QJsonObject sign = g_service
                                 ->post("/api/uploads/sign",
                                        {{"durationMs", 1000}, {"sizeBytes", double(length)}, {"title", "bare"},
                                         {"contentHash", path}, {"extension", "mp4"}},
                                        token())
                                 .json();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QNetworkRequest request{QUrl(sign.value("url").toString())};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, length);
    // The file is passed as a device, so the network code reads it as it sends. It must stay open
    // until the reply has finished, which the wait below ensures before this function returns.
    QNetworkReply *reply = g_bareNet->put(request, &file);
    QPromise<int> done;
    done.start();
    // Turns the finished signal into a future for benchAwait. The handler uses locals by
    // reference, which holds because this function doesn't return before the handler has run.
    QObject::connect(reply, &QNetworkReply::finished, reply, [&] {
        done.addResult(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        done.finish();
    });
    const int status = benchAwait(done.future());
    reply->deleteLater();
    return status == 200;
}

// The row is inserted first because the upload needs a video with a database id. The id is then
// read back through the path and put into a Video with the same values as the row.
bool serviceUpload(const QString &path)
{
    if (!g_device->exec(QStringLiteral("INSERT INTO videos (title, kind, file_path, sync_state) VALUES ('up', 'local', '%1', 'pending')")
                            .arg(path)))
        return false;
    Video video;
    video.id = g_device->sql("SELECT id FROM videos WHERE file_path = ?", {path}).toLongLong();
    video.title = QStringLiteral("up");
    video.kind = QStringLiteral("local");
    video.filePath = path;
    UploadService &uploads = g_device->scope().get(uploadServiceProvider);
    return benchAwait(uploads.upload(video)).success;
}

template<typename Upload>
void measure(benchmark::State &state, Upload &&upload, bool isBaseline)
{
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = makeFile(kUploadBytes);
        state.ResumeTiming();
        bool ok = false;
        // The largest growth of all iterations is kept, not the average, since the goal concerns
        // the peak. Making and removing the file happen outside both the timer and the memory
        // measurement.
        growth = std::max(growth, peakGrowthMb([&] { ok = upload(path); }));
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
        if (!ok)
            state.SkipWithError("the upload failed");
    }
    state.counters["peak_rss_growth_MB"] = growth;
    if (isBaseline)
        s_baselineGrowthMb = growth;
    else if (s_baselineGrowthMb > 0)
        state.counters["ratio"] = growth / s_baselineGrowthMb;
    state.SetBytesProcessed(state.iterations() * kUploadBytes);
}

void BM_BareQNetworkPut(benchmark::State &state) { measure(state, barePut, true); }
void BM_UploadService(benchmark::State &state) { measure(state, serviceUpload, false); }

// The bare upload is registered first so that its growth is known when the service's is reported.
// Real time is used because an upload mostly waits for the network, which CPU time would not show.
BENCHMARK(BM_BareQNetworkPut)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_UploadService)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_service = std::make_unique<ServiceFixture>();
    if (!g_service->isRunning()) {
        std::fprintf(stderr, "palvo-service did not start: %s\n", qPrintable(g_service->errorText()));
        return 1;
    }
    g_device = std::make_unique<SyncDeviceHarness>(g_service->baseUrl().toString());
    g_bareNet = std::make_unique<QNetworkAccessManager>();
    // The order matters: bootstrap() comes first because signing needs the session's token. The
    // small uploads then go through the same two functions as the measured ones, and a failure in
    // any step stops the rest.
    if (!g_device->bootstrap() || !barePut(makeFile(kWarmBytes)) || !serviceUpload(makeFile(kWarmBytes))) {
        std::fprintf(stderr, "the warm-up uploads failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Reset by hand, clients before the service they talk to, while the application object still
    // exists.
    g_bareNet.reset();
    g_device.reset();
    g_service.reset();
    return 0;
}
