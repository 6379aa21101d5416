// Storing a take on a video with 500 clips, with the list's reload, against the
// same statements and select stepped on a bare SQLite connection. Goal: within 3x.
#include "support/bench_await.h"
#include "support/baseline_ratio.h"

#include "features/camera/model/recording_chunks.h"

#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/platform/preferences.h"
#include "core/platform/standard_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Start of the last seeded clip, 499000 ms. Both benchmarks add their take here, so both replace
// exactly that clip.
constexpr qint64 kLastStart = 499 * 1000;
// Shared by the two benchmarks below. They run in the order of their registration, so the bare one
// has to stay first.
double s_baseline = 0;

// One database file seen through two connections, the app's and a bare one. The member order
// matters: folders takes its path from dir, and destruction runs backwards, so the notifier goes
// before the database it refers to, and the directory goes last.
struct World
{
    QTemporaryDir dir;
    FixedStandardFolders folders{dir.path()};
    MemoryPreferences preferences;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<RecordingChunksNotifier> chunks;
    sqlite3 *bare = nullptr;

    World()
    {
        // SQLite creates a missing database file but not a missing folder.
        QDir().mkpath(folders.applicationSupport());
        db = std::make_unique<AppDatabase>(folders, preferences);
        // A single transaction, so seeding commits once and not 500 times. Clips start each 1000
        // ms and last 900, so none reaches into the next.
        benchAwait(db->transaction([](SqlSession &s) {
            s.execute(QStringLiteral("INSERT INTO videos (id, title, kind) VALUES (1, 'v', 'local')"));
            for (int i = 0; i < 500; ++i)
                s.execute(QStringLiteral("INSERT INTO recording_chunks (video_id, video_start_ms, duration_ms, file_path, kind) "
                                         "VALUES (1, ?, 900, ?, 'video')"),
                          {i * 1000, QStringLiteral("/r/rec_%1.mp4").arg(i)});
        }));
        chunks = std::make_unique<RecordingChunksNotifier>(*db, 1);
        benchAwait(chunks->refresh());
        sqlite3_open(QDir(folders.applicationSupport()).filePath("palvo.sqlite").toUtf8().constData(), &bare);
        // Waits up to 5 seconds for a lock held by the app's connection, where the default would
        // fail at once.
        sqlite3_busy_timeout(bare, 5000);
    }
    ~World() { sqlite3_close(bare); }

    // Binds the integers to the first parameters in order and the text, if given, to the one after
    // them. The text is not copied and must live until the call returns.
    void exec(const char *sql, std::initializer_list<qint64> ints, const char *text = nullptr)
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(bare, sql, -1, &stmt, nullptr);
        int i = 1;
        for (qint64 v : ints)
            sqlite3_bind_int64(stmt, i++, v);
        if (text)
            sqlite3_bind_text(stmt, i, text, -1, SQLITE_STATIC);
        // Only a select yields rows here; other statements finish on the first step. Each column
        // is read so that fetching the values is part of the measured time.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                benchmark::DoNotOptimize(sqlite3_column_int64(stmt, c));
        }
        sqlite3_finalize(stmt);
    }
    // The last clip replaced by a new take: the list keeps 500 clips.
    void bareAdd()
    {
        exec("BEGIN", {});
        exec("DELETE FROM recording_chunks WHERE video_id = ? AND video_start_ms >= ?", {1, kLastStart});
        // Cuts a clip that runs into the new take: one starting at 498500 for 900 ms would be
        // shortened to 500. The seeded neighbour ends at 498900, so here the statement searches
        // but changes no row.
        exec("UPDATE recording_chunks SET duration_ms = ? - video_start_ms WHERE video_id = ? AND video_start_ms < ? "
             "AND (video_start_ms + duration_ms) > ?",
             {kLastStart, 1, kLastStart, kLastStart});
        sqlite3_stmt *ins = nullptr;
        sqlite3_prepare_v2(bare, "INSERT INTO recording_chunks (video_id, video_start_ms, duration_ms, file_path, kind) "
                                 "VALUES (?, ?, ?, ?, ?)", -1, &ins, nullptr);
        sqlite3_bind_int64(ins, 1, 1);
        sqlite3_bind_int64(ins, 2, kLastStart);
        sqlite3_bind_int64(ins, 3, 900);
        sqlite3_bind_text(ins, 4, "/r/rec_new.mp4", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 5, "video", -1, SQLITE_STATIC);
        sqlite3_step(ins);
        sqlite3_finalize(ins);
        exec("COMMIT", {});
        exec("SELECT id, video_id, video_start_ms, duration_ms, file_path, kind, created_at FROM recording_chunks "
             "WHERE video_id = ? ORDER BY video_start_ms",
             {1});
    }
};

World &world()
{
    static World w;
    return w;
}

void BM_BareStatementsAndSelect(benchmark::State &state)
{
    measureAgainstBaseline(state, s_baseline, true, [] { world().bareAdd(); }, true);
}
BENCHMARK(BM_BareStatementsAndSelect)->Unit(benchmark::kMillisecond);

void BM_AddChunkWithRefresh(benchmark::State &state)
{
    measureAgainstBaseline(
        state, s_baseline, false,
        [] { benchAwait(world().chunks->addChunk(kLastStart, 900, QStringLiteral("/r/rec_new.mp4"), QStringLiteral("video"))); },
        true);
    // Each take replaces one clip, so any other count means that the two sides no longer worked on
    // lists of the same size.
    if (world().chunks->chunks().size() != 500)
        state.SkipWithError("the list lost clips");
}
BENCHMARK(BM_AddChunkWithRefresh)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PalvoAccountDb::currentUid.reset();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
