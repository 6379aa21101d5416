// GET /api/sync/snapshot of a large account over loopback, against reading the same rows with
// bare SQL and building the same JSON text. The "ratio" counter is HTTP time / SQL time.
#include "ratio_reporter.h"
#include "service_fixture.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace {

// Compares the service's snapshot request with a direct read of the database behind it. populate()
// fills one new account through the sync endpoint, then BM_SnapshotBareSql opens the service's
// SQLite file and assembles a JSON text from the rows, while BM_SnapshotHttp asks the running
// service for the same account. g_token identifies the account to the service and g_userUid
// selects its rows in SQL, so main() must set both before populating and measuring.
std::unique_ptr<ServiceFixture> g_svc;
QString g_token, g_userUid;

QString stamp() { return QStringLiteral("2024-05-01T09:30:00.000Z"); }

// Queues 12,201 changes: 1 profile, 5000 videos, 200 playlists, 5000 playlist entries and 2000
// notes. At 500 a request that makes 24 full batches and a last one of 201, which the send after
// the loops delivers. Records are queued ahead of those that name them.
void populate()
{
    auto send = [](const QJsonArray &changes) { g_svc->post("/api/sync/changes", {{"changes", changes}}, g_token); };
    QJsonArray batch;
    auto add = [&](const QJsonObject &change) {
        batch.append(change);
        if (batch.size() == 500) {
            send(batch);
            batch = {};
        }
    };
    add({{"type", "profile.upsert"}, {"id", "p1"}, {"updatedAt", stamp()}, {"payload", QJsonObject{{"name", "Mia"}}}});
    for (int i = 0; i < 5000; ++i)
        add({{"type", "video.meta_upsert"}, {"id", QString("v%1").arg(i)}, {"updatedAt", stamp()},
             {"payload", QJsonObject{{"title", QString("Video number %1").arg(i)}, {"durationMs", 60000 + i},
                                     {"contentHash", QString("hash-%1").arg(i)}, {"kind", "local"}}}});
    // The colour is written as a double because its value is beyond the range of a 32-bit int.
    for (int i = 0; i < 200; ++i)
        add({{"type", "playlist.upsert"}, {"id", QString("l%1").arg(i)}, {"updatedAt", stamp()},
             {"payload", QJsonObject{{"profileId", "p1"}, {"name", QString("List %1").arg(i)}, {"color", 4289374890.0},
                                     {"sortOrder", i}, {"isUncategorized", false}, {"loopChecked", false}}}});
    for (int i = 0; i < 5000; ++i) {
        // Deals the videos out over the lists in turn, 25 to each. Video 201 goes to list 1 (201 %
        // 200) at sort position 1 (201 / 200).
        const QString pl = QString("l%1").arg(i % 200), v = QString("v%1").arg(i);
        add({{"type", "playlist_video.upsert"}, {"id", pl + ":" + v}, {"updatedAt", stamp()},
             {"payload", QJsonObject{{"playlistId", pl}, {"videoId", v}, {"sortOrder", i / 200}}}});
    }
    for (int i = 0; i < 2000; ++i)
        add({{"type", "note.upsert"}, {"id", QString("n%1").arg(i)}, {"updatedAt", stamp()},
             {"payload", QJsonObject{{"videoId", QString("v%1").arg(i)}, {"positionMs", i * 10}, {"body", "Arms up on the count of four"}}}});
    if (!batch.isEmpty())
        send(batch);
}

void BM_SnapshotBareSql(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    const QByteArray file = (g_svc->storeDir() + "/service.sqlite").toUtf8();
    // Opened read-only, since the service is running on the same file.
    sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QByteArray uid = g_userUid.toUtf8();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = "{";
        std::string type, list;
        sqlite3_stmt *st = nullptr;
        // The ordering by type is what lets one pass build the lists: the rows of a type come
        // together, so a change of type means its list is complete.
        sqlite3_prepare_v2(db, "SELECT type, data FROM records WHERE user_uid = ? ORDER BY type, rowid", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, uid.constData(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const std::string t = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            if (t != type) {
                // On the first row no type has been seen yet, so there is no list to write.
                if (!type.empty())
                    out += "\"" + type + "\":[" + list + "],";
                type = t;
                list.clear();
            }
            if (!list.empty())
                list += ',';
            // The data column is put in unchanged as a list element, without parsing, so it has to
            // hold JSON text already.
            list.append(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)),
                        static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
        }
        sqlite3_finalize(st);
        // No later row closes the last type's list, so it is closed here with the outer brace. Two
        // rows of type a and one of b end up as {"a":[1,2],"b":[3]}.
        out += "\"" + type + "\":[" + list + "]}";
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    sqlite3_close(db);
    // The size of the text built, reported by both benchmarks so that a difference in the amount
    // of data shows.
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_SnapshotHttp(benchmark::State &state)
{
    // One client serves the whole run, so making it is not part of the measured time.
    httplib::Client client("127.0.0.1", g_svc->port());
    const httplib::Headers headers{{"Authorization", "Bearer " + g_token.toStdString()}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto res = client.Get("/api/sync/snapshot", headers);
        if (!res || res->status != 200) {
            state.SkipWithError("snapshot failed");
            break;
        }
        bytes = res->body.size();
        benchmark::DoNotOptimize(res->body);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

} // namespace

BENCHMARK(BM_SnapshotBareSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotHttp)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_svc = std::make_unique<ServiceFixture>(ServiceFixture::Options{false, {}}); // as in a normal run
    if (!g_svc->isRunning())
        return 1;
    const QJsonObject account = g_svc->newDeviceAccount();
    g_token = account.value("token").toString();
    g_userUid = account.value("userUid").toString();
    populate();
    // Parts of the two function names, by which the reporter finds the baseline and the measured
    // run.
    RatioReporter reporter("BareSql", "Http", 3);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_svc.reset();
    return 0;
}
