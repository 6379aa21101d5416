// 500 POSTs queued through one PalvoApiClient against the same POSTs sent one
// after another through a bare QNetworkAccessManager, both to the local service.
// Goal: the client's time within 1.3x of the bare one's.
#include "../service/ratio_reporter.h"
#include "core/network/palvo_api_client.h"
#include "service_fixture.h"
#include "support/smoke.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

#include <memory>

namespace {
const int kPosts = benchAmount(500, 20);
std::unique_ptr<ServiceFixture> g_service;
QString g_token;

QJsonObject emptyChanges() { return QJsonObject{{"changes", QJsonArray{}}}; }

void BM_BareSequentialPosts(benchmark::State &state)
{
    QNetworkAccessManager network;
    // Body and request are built once, outside the timed loop, so the baseline carries no JSON
    // cost; the client's side builds an object for each POST.
    const QByteArray body = QJsonDocument(emptyChanges()).toJson(QJsonDocument::Compact);
    QNetworkRequest request(QUrl(g_service->url("/api/sync/changes")));
    request.setRawHeader("content-type", "application/json");
    request.setRawHeader("accept", "application/json");
    request.setRawHeader("authorization", "Bearer " + g_token.toUtf8());
    for (auto _ : state) {
        int ok = 0;
        for (int i = 0; i < kPosts; ++i) {
            QNetworkReply *reply = network.post(request, body);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            // Adds 1 for a 200 and 0 for anything else, a missing status included. A failure does
            // not cut the round short: it is reported after all the POSTs.
            ok += reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
            reply->deleteLater();
        }
        if (ok != kPosts)
            state.SkipWithError("a bare POST failed");
    }
}

void BM_ClientQueuedPosts(benchmark::State &state)
{
    // One client for all rounds, so its construction is not timed.
    PalvoApiClient client([] { return std::optional<QString>(g_token); });
    for (auto _ : state) {
        QList<QFuture<PalvoResponse>> answers;
        for (int i = 0; i < kPosts; ++i)
            answers.append(client.postJson(g_service->url("/api/sync/changes"), emptyChanges()));
        QEventLoop loop;
        // Only the last answer ends the wait. This counts on answers arriving in the order of the
        // calls, because result() below would block on one that is not in yet. last() also needs a
        // list that is not empty, so kPosts must be at least 1.
        answers.last().then(&loop, [&loop](const PalvoResponse &) { loop.quit(); });
        loop.exec();
        for (const auto &a : answers)
            if (a.result().status != 200) {
                state.SkipWithError("a queued POST failed");
                // Leaves only the loop over answers, so a round with several failures is reported
                // once.
                break;
            }
    }
}

const double kMinTime = benchSmokeRun() ? 0.01 : 2.0;
BENCHMARK(BM_BareSequentialPosts)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_ClientQueuedPosts)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_service = std::make_unique<ServiceFixture>(ServiceFixture::Options{false, {}});
    if (!g_service->isRunning()) {
        std::fprintf(stderr, "palvo-service did not start: %s\n", qPrintable(g_service->errorText()));
        return 1;
    }
    g_token = g_service->newDeviceAccount().value("token").toString();
    benchmark::Initialize(&argc, argv);
    // The names are the ones BENCHMARK registers above, so a renamed function has to be renamed
    // here too. 1.3 is the goal stated at the top.
    RatioReporter reporter("BM_BareSequentialPosts", "BM_ClientQueuedPosts", 1.3);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_service.reset();
    return 0;
}
