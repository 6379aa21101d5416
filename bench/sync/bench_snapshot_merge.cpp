// The snapshot merge of 10,000 videos, each with a state and a membership,
// against a bulk insert of the same rows through a bare connection (one
// transaction, prepared statements) in the same run. Goals: into an empty
// database within 4x of the insert ("ratio" of BM_MergeIntoEmpty); over
// identical rows within 3x (BM_MergeOverIdenticalRows).
#include "support/bench_await.h"
#include "support/smoke.h"
#include "core/db/app_database.h"
#include "core/platform/preferences.h"
#include "core/platform/standard_folders.h"
#include "features/sync/model/snapshot_merge.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>

namespace {

// The snapshot and the bare insert loop both run to this count, so the ratio always compares equal
// numbers of rows.
const int kVideos = benchAmount(10000, 200);
// One stamp serves as the title time, the state time and the merge's own "now", so a second merge
// of the same content meets equal times, not newer ones.
const QString kNow = QStringLiteral("2025-06-01T00:00:00.000Z");

// Both sides write to one database file: the merge through AppDatabase, the baseline through a raw
// SQLite connection. The members' order matters, since they are destroyed in reverse: the database
// goes before the temporary directory that holds its file.
struct World
{
    QTemporaryDir dir;
    FixedStandardFolders folders{dir.path()};
    MemoryPreferences preferences;
    std::unique_ptr<AppDatabase> db;
    // Owned here and closed in the destructor's body, which runs before db and dir are destroyed.
    sqlite3 *bare = nullptr;
    SnapshotContent content;

    // The order of steps counts. The folder must exist before the database is opened in it, and
    // the AppDatabase comes before the bare connection because nothing here creates tables through
    // the latter.
    World()
    {
        QDir().mkpath(folders.applicationSupport());
        db = std::make_unique<AppDatabase>(folders, preferences);
        // SQLite keeps this setting per connection, so it is set here and again on the bare one.
        // With it on one side only, the ratio would compare disk syncs, not the work on the rows.
        benchAwait(db->customStatement(QStringLiteral("PRAGMA synchronous = OFF")));
        benchAwait(db->customStatement(QStringLiteral("UPDATE profiles SET cloud_profile_id = 'p1'")));
        // The snapshot's memberships name their playlist "pl1", and bulkInsert() looks the
        // playlist up by the same id. Without this line that lookup would find no row and yield
        // NULL.
        benchAwait(db->customStatement(QStringLiteral("UPDATE playlists SET cloud_playlist_id = 'pl1'")));
        sqlite3_open(QDir(folders.applicationSupport()).filePath("palvo.sqlite").toUtf8().constData(), &bare);
        sqlite3_exec(bare, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        // Builds the input once, outside all timing. For i = 5 it gives video v5 titled "Video 5",
        // hash h5, 5000 ms, rotation 1, not mirrored, at sort order 5. bulkInsert() repeats these
        // formulas, so a change here must be made there too.
        for (int i = 0; i < kVideos; ++i) {
            const QString id = QStringLiteral("v%1").arg(i);
            content.videos.append(QJsonObject{{"id", id}, {"title", QStringLiteral("Video %1").arg(i)},
                                              {"contentHash", QStringLiteral("h%1").arg(i)}, {"durationMs", i * 1000},
                                              {"status", "ready"}, {"titleUpdatedAt", kNow}});
            content.videoStates.append(QJsonObject{{"videoId", id}, {"rotation", i % 4}, {"mirrored", i % 2 == 0},
                                                   {"updatedAt", kNow}});
            content.playlistVideos.append(QJsonObject{{"playlistId", "pl1"}, {"videoId", id}, {"sortOrder", i}});
        }
    }
    ~World() { sqlite3_close(bare); }

    // Memberships and states go before the videos they refer to, and the queued deletions go last,
    // after the deletes that come before them. Profiles and playlists stay, because both sides
    // still need the playlist with cloud id "pl1".
    void clear() { sqlite3_exec(bare, "DELETE FROM playlist_videos; DELETE FROM video_states; DELETE FROM videos; "
                                      "DELETE FROM pending_sync_deletions", nullptr, nullptr, nullptr); }

    void merge()
    {
        // A new memory for each call, so nothing one merge has remembered can shorten the next.
        MergeMemory memory;
        const auto applied = benchAwait(db->run([&](SqlSession &s) { return applySnapshot(s, content, memory, kNow); }));
        // Two levels can fail: the database call itself, and the merge, which reports through the
        // value's error. Either one aborts the process, since a merge that stopped early would
        // otherwise count as a fast one.
        if (!applied.ok() || applied.value().error)
            qFatal("merge failed");
    }

    // The same rows as the merge writes, in one transaction with prepared statements.
    void bulkInsert()
    {
        // Without an explicit transaction SQLite would commit after each single insert, and the
        // baseline would mostly measure commits.
        sqlite3_exec(bare, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *video = nullptr, *state = nullptr, *member = nullptr;
        sqlite3_prepare_v2(bare,
                           "INSERT INTO videos (kind, title, duration_ms, content_hash, cloud_video_id, sync_state, "
                           "updated_at_iso, title_updated_at) VALUES ('local', ?, ?, ?, ?, 'synced', ?, ?)",
                           -1, &video, nullptr);
        sqlite3_prepare_v2(bare,
                           "INSERT INTO video_states (video_id, mirrored, rotation, updated_at_iso) VALUES (?, ?, ?, ?)",
                           -1, &state, nullptr);
        // The playlist's local id is found by its cloud id inside the statement, so only the video
        // and the sort order are bound, as parameters 1 and 2.
        sqlite3_prepare_v2(bare,
                           "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) "
                           "VALUES ((SELECT id FROM playlists WHERE cloud_playlist_id = 'pl1'), ?, ?)",
                           -1, &member, nullptr);
        const QByteArray now = kNow.toUtf8();
        for (int i = 0; i < kVideos; ++i) {
            const QByteArray title = QStringLiteral("Video %1").arg(i).toUtf8();
            const QByteArray hash = QStringLiteral("h%1").arg(i).toUtf8();
            const QByteArray cloud = QStringLiteral("v%1").arg(i).toUtf8();
            sqlite3_bind_text(video, 1, title.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(video, 2, i * 1000);
            sqlite3_bind_text(video, 3, hash.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(video, 4, cloud.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(video, 5, now.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(video, 6, now.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(video);
            // A statement that has been stepped must be reset before it takes new values. The
            // reset keeps the old bindings, but the next round overwrites them all.
            sqlite3_reset(video);
            // Read before the state and membership inserts, which can change the connection's last
            // rowid. Both rows refer to the video by this number.
            const sqlite3_int64 id = sqlite3_last_insert_rowid(bare);
            sqlite3_bind_int64(state, 1, id);
            // The same pattern as in the snapshot: i = 6 is mirrored with rotation 2, i = 7 is not
            // mirrored and has rotation 3.
            sqlite3_bind_int(state, 2, i % 2 == 0);
            sqlite3_bind_int(state, 3, i % 4);
            sqlite3_bind_text(state, 4, now.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(state);
            sqlite3_reset(state);
            sqlite3_bind_int64(member, 1, id);
            sqlite3_bind_int(member, 2, i);
            sqlite3_step(member);
            sqlite3_reset(member);
        }
        for (sqlite3_stmt *s : {video, state, member})
            sqlite3_finalize(s);
        sqlite3_exec(bare, "COMMIT", nullptr, nullptr, nullptr);
    }
};

// Built on the first call, which comes from a benchmark and so after main() has made the
// QCoreApplication. All three benchmarks share it, so each has to bring the tables into the state
// it needs.
World &world()
{
    static World w;
    return w;
}

// Seconds per bulk insert. It stays 0 until the baseline has run, and while it is 0 no ratio is
// reported, for instance when a filter leaves the baseline out.
double s_bulkInsert = 0;

// Times only `iteration`; `before` runs untimed ahead of each.
template<typename Before, typename F>
void measure(benchmark::State &state, bool isBaseline, Before before, F iteration)
{
    // The time is also taken by hand, because the ratio needs it as a number inside the run, where
    // the library's own result is not at hand.
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        before();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        iteration();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perIteration = total / double(state.iterations());
    // With 5 iterations and 2 s in total, one takes 0.4 s; over a baseline of 0.1 s that gives a
    // ratio of 4.
    if (isBaseline)
        s_bulkInsert = perIteration;
    else if (s_bulkInsert > 0)
        state.counters["ratio"] = perIteration / s_bulkInsert;
}

void BM_BareBulkInsert(benchmark::State &state)
{
    World &w = world();
    measure(state, true, [&] { w.clear(); }, [&] { w.bulkInsert(); });
}

// The tables are emptied ahead of each iteration, outside the timing, so that no iteration finds
// the rows of the one before.
void BM_MergeIntoEmpty(benchmark::State &state)
{
    World &w = world();
    measure(state, false, [&] { w.clear(); }, [&] { w.merge(); });
}

// The first merge fills the tables before the loop starts. Nothing is cleared between iterations,
// so each timed merge meets the rows of that same snapshot.
void BM_MergeOverIdenticalRows(benchmark::State &state)
{
    World &w = world();
    w.clear();
    w.merge();
    measure(state, false, [] {}, [&] { w.merge(); });
}

// Benchmarks run in the order they are registered, so the baseline must stay first for the other
// two to find its time. The iteration count is fixed, so the library does not search for one.
BENCHMARK(BM_BareBulkInsert)->Unit(benchmark::kMillisecond)->Iterations(benchAmount(5, 1));
BENCHMARK(BM_MergeIntoEmpty)->Unit(benchmark::kMillisecond)->Iterations(benchAmount(5, 1));
BENCHMARK(BM_MergeOverIdenticalRows)->Unit(benchmark::kMillisecond)->Iterations(benchAmount(5, 1));

} // namespace

// The application object comes first because the world's setup already waits on database futures.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
