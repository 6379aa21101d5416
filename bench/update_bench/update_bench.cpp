// Downloading a 64 MiB installer from the stand-in service on loopback through the
// update dialog's logic (progress updates and the SHA-256 check included), against
// a bare QNetworkAccessManager GET written to a file plus one QCryptographicHash pass.
#include "fake_clock.h"
#include "service_fixture.h"
#include "support/baseline_ratio.h"
#include "support/smoke.h"

#include "features/update/model/update_download.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <memory>

namespace {

// Downloads one generated file in two ways and compares the times. main starts the service, then
// prepare writes the file into the service's store and leaves its address and digest in globals
// that both benchmarks read. The bare download is measured first and fills the role of baseline
// through g_baseline, which the dialog's run is then given. Each run uses a new temporary folder
// and checks the result, so a broken transfer ends in an error instead of a fast time.
const qint64 kSize = benchAmount(64, 2) << 20;
std::unique_ptr<ServiceFixture> g_svc;
QString g_url, g_digest;
double g_baseline = 0;

bool prepare()
{
    QDir().mkpath(g_svc->storeDir() + "/downloads");
    QFile file(g_svc->storeDir() + "/downloads/PalvoSetup-9.0.0.exe");
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Pieces of 1 MiB keep memory use small: a 64 MiB file takes 64 rounds of the loop.
    QByteArray piece(1 << 20, '\0');
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 i = 0; i < kSize / piece.size(); ++i) {
        // Each piece starts with its own number and is zero elsewhere, so a lost or swapped piece
        // changes the digest.
        piece[0] = char(i);
        file.write(piece);
        // Hashing what is being written saves a second read of the file.
        hash.addData(piece);
    }
    g_url = g_svc->url("/downloads/PalvoSetup-9.0.0.exe");
    g_digest = QString::fromLatin1(hash.result().toHex());
    return true;
}

void BM_BareGetAndHash(benchmark::State &state)
{
    QNetworkAccessManager network;
    measureAgainstBaseline(state, g_baseline, true, [&] {
        QTemporaryDir dir;
        QFile out(dir.filePath("file.bin"));
        if (!out.open(QIODevice::WriteOnly))
            return state.SkipWithError("cannot write");
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(g_url)));
        QEventLoop loop;
        // Writes data as it arrives. The lambda holds references to locals, which is fine because
        // loop.exec keeps this scope alive until the reply has finished.
        QObject::connect(reply, &QNetworkReply::readyRead, [&] { out.write(reply->readAll()); });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Takes whatever is still buffered when finished arrives.
        out.write(reply->readAll());
        reply->deleteLater();
        // Closing flushes the file's buffer; the hash pass below reads it back from disk and would
        // otherwise miss the tail.
        out.close();
        QFile in(out.fileName());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The reply's own error is not looked at: a failed or short download shows up here as a
        // different digest.
        if (!in.open(QIODevice::ReadOnly) || !hash.addData(&in) || hash.result().toHex() != g_digest.toLatin1())
            state.SkipWithError("bad body");
    });
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_UpdateDialogDownload(benchmark::State &state)
{
    QNetworkAccessManager network;
    FakeClock timers; // never moved: the measured path ends at ready, before the countdown
    measureAgainstBaseline(state, g_baseline, false, [&] {
        QTemporaryDir dir;
        UpdateDownload::Deps deps;
        // Deps holds plain pointers to network and timers, so both are declared outside the lambda
        // and outlive every download.
        deps.network = &network;
        deps.temporaryFolder = dir.path();
        deps.timers = &timers;
        UpdateDownload download(UpdateInfo{"9.0.0", g_url, std::nullopt, g_digest}, deps);
        int updates = 0;
        QEventLoop loop;
        // Connected before startDownload so that no change is missed. Phases other than ready and
        // error only add to the count and leave the loop running.
        QObject::connect(&download, &UpdateDownload::changed, [&](const UpdateDownloadState &s) {
            ++updates;
            if (s.phase == UpdatePhase::ready || s.phase == UpdatePhase::error)
                loop.quit();
        });
        download.startDownload();
        loop.exec();
        if (download.state().phase != UpdatePhase::ready)
            state.SkipWithError(qPrintable(download.state().errorText));
        benchmark::DoNotOptimize(updates);
    });
    // The total over all iterations, from which the library derives bytes per second: five runs of
    // 64 MiB count as 320 MiB.
    state.SetBytesProcessed(state.iterations() * kSize);
}

} // namespace

// Benchmarks run in the order they are registered, so the baseline has to stay first.
BENCHMARK(BM_BareGetAndHash)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UpdateDialogDownload)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_svc = std::make_unique<ServiceFixture>(ServiceFixture::Options{false, {}});
    if (!g_svc->isRunning() || !prepare())
        return 1;
    benchmark::RunSpecifiedBenchmarks(); // goal: ratio of the dialog's download at most 2
    benchmark::Shutdown();
    // The fixture is a global; released here, it goes while the QCoreApplication still exists.
    g_svc.reset();
    return 0;
}
