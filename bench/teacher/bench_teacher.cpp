// Share intake against bare baselines in the same run; each measured benchmark
// reports "ratio". Goals: writing a manifest of 2,000 videos <= 3x bare prepared
// inserts of the same rows in one transaction; extractToken on 1 MiB <= 3x
// QString::indexOf("/s/") over it.
#include "support/bench_await.h"
#include "support/baseline_ratio.h"
#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/platform/preferences.h"
#include "core/platform/standard_folders.h"
#include "core/time/clock.h"
#include "features/teacher/model/share_intake_repository.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kShareVideos = 2000;
// Slot 0 belongs to the manifest pair, slot 1 to the token pair, so neither comparison reads the
// other's baseline.
double s_baseline[2];

// The repository is built from the database and the clock, so it is declared after both and is
// destroyed before them.
struct ShareWorld
{
    QTemporaryDir dir;
    FixedStandardFolders folders{dir.path()};
    MemoryPreferences preferences;
    std::unique_ptr<AppDatabase> db;
    QtClock clock;
    std::unique_ptr<ShareIntakeRepository> repo;
    sqlite3 *bare = nullptr;
    QJsonObject manifest;

    // The folder has to exist before the AppDatabase opens its file there, and the bare connection
    // is opened last, since it uses that file and creates no tables itself.
    ShareWorld()
    {
        PalvoAccountDb::currentUid.reset();
        QDir().mkpath(folders.applicationSupport());
        db = std::make_unique<AppDatabase>(folders, preferences);
        benchAwait(db->customStatement(QStringLiteral("PRAGMA synchronous = OFF")));
        repo = std::make_unique<ShareIntakeRepository>(*db, clock);
        sqlite3_open(QDir(folders.applicationSupport()).filePath("palvo.sqlite").toUtf8().constData(), &bare);
        sqlite3_exec(bare, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        // Lets a statement wait up to 5 seconds for the other connection's lock instead of failing
        // at once.
        sqlite3_busy_timeout(bare, 5000);
        QJsonArray videos;
        // For i = 7 this gives "Clip 7" with id7 and 7000 ms. The baseline builds its rows from
        // the same formulas, so the two must be changed together.
        for (int i = 0; i < kShareVideos; ++i)
            videos.append(QJsonObject{{"title", QStringLiteral("Clip %1").arg(i)},
                                      {"kind", "youtube_embed"},
                                      {"youtubeId", QStringLiteral("id%1").arg(i)},
                                      {"durationMs", i * 1000}});
        manifest = QJsonObject{{"profileName", "Class"},
                               {"playlists", QJsonArray{QJsonObject{{"name", "All"}, {"videos", videos}}}}};
    }
    ~ShareWorld() { sqlite3_close(bare); }
};

// Built on first use, when the QCoreApplication in main() exists, and shared by both manifest
// benchmarks.
ShareWorld &shareWorld()
{
    static ShareWorld w;
    return w;
}

// The same rows with prepared statements on a bare connection, in one transaction.
void BM_BareShareInserts(benchmark::State &state)
{
    // Nothing clears the tables between iterations. Each one adds a profile, two playlists and
    // 2,000 videos to those already there, so the tables grow while the benchmark runs.
    ShareWorld &w = shareWorld();
    measureAgainstBaseline(state, s_baseline[0], true, [&w] {
        sqlite3 *db = w.bare;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "INSERT INTO profiles (name, color, emoji, sort_order) VALUES ('Class', 1, 'x', 0)", nullptr,
                     nullptr, nullptr);
        // Must be read before the playlists are inserted, because their inserts replace the last
        // rowid.
        const sqlite3_int64 profile = sqlite3_last_insert_rowid(db);
        sqlite3_stmt *list = nullptr, *video = nullptr, *state = nullptr, *member = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO playlists (profile_id, name, color, sort_order, is_uncategorized) VALUES (?, ?, 1, 0, ?)",
                           -1, &list, nullptr);
        // The uncategorized playlist goes first and "All" second. The order is needed: the rowid
        // read after the loop then belongs to "All", which receives the videos.
        for (int uncategorized : {1, 0}) {
            sqlite3_bind_int64(list, 1, profile);
            sqlite3_bind_text(list, 2, uncategorized ? "u" : "All", -1, SQLITE_STATIC);
            sqlite3_bind_int(list, 3, uncategorized);
            sqlite3_step(list);
            sqlite3_reset(list);
        }
        const sqlite3_int64 playlist = sqlite3_last_insert_rowid(db);
        sqlite3_prepare_v2(db, "INSERT INTO videos (title, kind, youtube_id, duration_ms) VALUES (?, ?, ?, ?)", -1, &video,
                           nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO video_states (video_id) VALUES (?)", -1, &state, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (?, ?, 0)", -1,
                           &member, nullptr);
        for (int i = 0; i < kShareVideos; ++i) {
            const QByteArray title = QStringLiteral("Clip %1").arg(i).toUtf8();
            const QByteArray id = QStringLiteral("id%1").arg(i).toUtf8();
            // The title's buffer dies at the end of this round, so SQLite is told to copy it.
            // String literals last for the whole program and are bound as SQLITE_STATIC without a
            // copy.
            sqlite3_bind_text(video, 1, title.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(video, 2, "youtube_embed", -1, SQLITE_STATIC);
            sqlite3_bind_text(video, 3, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(video, 4, i * 1000);
            sqlite3_step(video);
            sqlite3_reset(video);
            // Kept in a variable because the state insert comes before the membership and can
            // change the last rowid.
            const sqlite3_int64 v = sqlite3_last_insert_rowid(db);
            sqlite3_bind_int64(state, 1, v);
            sqlite3_step(state);
            sqlite3_reset(state);
            sqlite3_bind_int64(member, 1, playlist);
            sqlite3_bind_int64(member, 2, v);
            sqlite3_step(member);
            sqlite3_reset(member);
        }
        for (sqlite3_stmt *s : {list, video, state, member})
            sqlite3_finalize(s);
        // Ends the transaction inside the measured part, so the baseline includes the cost of the
        // commit.
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
}
BENCHMARK(BM_BareShareInserts)->Unit(benchmark::kMillisecond);

// Waits for the repository's result within the measured part, so the time covers the whole write
// and not just its start. The manifest is built once and reused by each iteration.
void BM_PersistManifest(benchmark::State &state)
{
    ShareWorld &w = shareWorld();
    measureAgainstBaseline(state, s_baseline[0], false, [&w] {
        const DbResult<qint64> id = benchAwait(w.repo->persistManifest(w.manifest, QStringLiteral("tok123")));
        benchmark::DoNotOptimize(id.ok());
    });
}
// Registered after the bare inserts, whose time it is compared with; the library runs benchmarks
// in that order.
BENCHMARK(BM_PersistManifest)->Unit(benchmark::kMillisecond);

// A 13-character prefix and 1,048,576 times the letter q. The text holds no "/s/", so a search for
// it has to go through to the end, which is its longest case.
const QString &longLink()
{
    static const QString link = QStringLiteral("palvo://join/") + QString(1 << 20, QLatin1Char('q'));
    return link;
}

// The search finds nothing and returns -1 after a full pass, which makes this the price of looking
// at the text once.
void BM_IndexOfShareMarker(benchmark::State &state)
{
    measureAgainstBaseline(state, s_baseline[1], true,
                           [] { benchmark::DoNotOptimize(longLink().indexOf(QLatin1String("/s/"))); });
}
BENCHMARK(BM_IndexOfShareMarker)->Unit(benchmark::kMicrosecond);

// Works on the very string of the baseline, so the ratio tells how many plain passes over the text
// the extraction costs.
void BM_ExtractTokenFromALongLink(benchmark::State &state)
{
    measureAgainstBaseline(state, s_baseline[1], false,
                           [] { benchmark::DoNotOptimize(ShareIntakeRepository::extractToken(longLink())); });
}
BENCHMARK(BM_ExtractTokenFromALongLink)->Unit(benchmark::kMicrosecond);

} // namespace

// The application object is made before the benchmarks run, as they wait on database results.
// Initialize() takes the library's own flags out of the arguments.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
