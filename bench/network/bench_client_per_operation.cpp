// 100 sequential GETs, each through its own PalvoApiClient as the operations
// make them, against the same GETs through one bare keep-alive
// QNetworkAccessManager, both to the local service. Clients that share the
// thread's ApiNetwork keep one connection; clients with their own open one
// each. Goal: "ratio" of BM_ClientPerOperationShared within 1.3x.
#include "core/network/api_network.h"
#include "core/network/palvo_api_client.h"
#include "service_fixture.h"
#include "support/baseline_ratio.h"
#include "support/smoke.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

#include <memory>

namespace {
const int kRequests = benchAmount(100, 10);
std::unique_ptr<ServiceFixture> g_service;
QString g_token;
// Handed to measureAgainstBaseline by all three benchmarks, with true from the bare one and false
// from the client ones, so the bare one has to run first.
double s_baseline = 0;

// A new client has no earlier GET to space this one from.
QString path(int) { return g_service->url(QStringLiteral("/api/sync/version")); }

void BM_BareKeepAlive(benchmark::State &state)
{
    // Made outside the measured lambda, so one connection can be reused from GET to GET and from
    // round to round.
    QNetworkAccessManager network;
    measureAgainstBaseline(state, s_baseline, true, [&] {
        for (int i = 0; i < kRequests; ++i) {
            QNetworkRequest request{QUrl(path(i))};
            request.setRawHeader("accept", "application/json");
            request.setRawHeader("authorization", "Bearer " + g_token.toUtf8());
            QNetworkReply *reply = network.get(request);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            // A GET that got no HTTP response has no status attribute: toInt() gives 0, so it
            // stops the run here too.
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                qFatal("a bare GET failed");
            // The manager is the reply's parent and lives until the benchmark ends, so replies
            // would pile up without this.
            reply->deleteLater();
        }
    }, true);
}

void clientPerOperation(benchmark::State &state, bool shared)
{
    // Held here so that the shared network outlives each short-lived client; with shared false it
    // is created but not passed on.
    auto network = std::make_shared<ApiNetwork>();
    measureAgainstBaseline(state, s_baseline, false, [&] {
        for (int i = 0; i < kRequests; ++i) {
            ApiClientOptions options;
            if (shared)
                options.network = network;
            // Made inside the loop, so the cost of setting a client up and taking it down is part
            // of the measured time.
            PalvoApiClient client([] { return std::optional<QString>(g_token); }, {}, options);
            QFuture<PalvoResponse> answer = client.getJson(path(i));
            QEventLoop loop;
            answer.then(&loop, [&loop](const PalvoResponse &) { loop.quit(); });
            loop.exec();
            if (answer.result().status != 200)
                qFatal("a client GET failed");
        }
    }, true);
}

void BM_ClientPerOperationShared(benchmark::State &state) { clientPerOperation(state, true); }
void BM_ClientPerOperationOwnConnection(benchmark::State &state) { clientPerOperation(state, false); }

const double kMinTime = benchSmokeRun() ? 0.01 : 2.0;
// Google Benchmark runs these in the order of registration, which puts the baseline first.
BENCHMARK(BM_BareKeepAlive)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_ClientPerOperationShared)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_ClientPerOperationOwnConnection)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_service = std::make_unique<ServiceFixture>(ServiceFixture::Options{false, {}});
    if (!g_service->isRunning()) {
        std::fprintf(stderr, "palvo-service did not start: %s\n", qPrintable(g_service->errorText()));
        return 1;
    }
    // The benchmarks read the token as they run, so it is set before RunSpecifiedBenchmarks.
    g_token = g_service->newDeviceAccount().value("token").toString();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Ends the service while app still exists; left to the global's destructor, it would go after
    // main has returned.
    g_service.reset();
    return 0;
}
