// The per-video sync states against a bare select in the same run; "ratio" is
// the measured time over the baseline's. Goal: one change of `videos` with 1,000
// watched videos settled within 5x of one SELECT of those rows.
#include "support/bench_await.h"
#include "support/baseline_ratio.h"
#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/platform/preferences.h"
#include "core/platform/standard_folders.h"
#include "features/library/model/video_sync_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// The changed row is the one at half this count, index 500, so the middle watch is the one that
// has to react.
constexpr int kWatchedVideos = 1000;
double s_syncViewsBaseline = 0;

// Members are destroyed in reverse order, so the watches go first, then the states they came from,
// then the database. Keep that order when adding members.
struct SyncViewsWorld
{
    QTemporaryDir dir;
    FixedStandardFolders folders{dir.path()};
    MemoryPreferences preferences;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<VideoSyncStates> states;
    std::vector<std::unique_ptr<VideoSyncStateWatch>> watches;
    // Runs parallel to watches: watches[i] follows the video ids[i].
    QList<qint64> ids;
    sqlite3 *bare = nullptr;

    SyncViewsWorld()
    {
        // The uid is static and so shared by the whole process; it is cleared before the
        // AppDatabase is built.
        PalvoAccountDb::currentUid.reset();
        QDir().mkpath(folders.applicationSupport());
        db = std::make_unique<AppDatabase>(folders, preferences);
        benchAwait(db->customStatement(QStringLiteral("PRAGMA synchronous = OFF")));
        // One transaction for all the inserts, returning the row ids in the order they were made.
        // Each row is 'pending' and has a cloud id, which the wait below expects to show as
        // syncing.
        ids = benchAwait(db->transaction([](SqlSession &s) {
                  QList<qint64> made;
                  for (int i = 0; i < kWatchedVideos; ++i)
                      made << s.insert(QStringLiteral("INSERT INTO videos (title, kind, cloud_video_id, sync_state) "
                                                      "VALUES (?, 'local', ?, 'pending')"),
                                       {QStringLiteral("Video %1").arg(i), QStringLiteral("c-%1").arg(i)});
                  return made;
              })).value();
        states = std::make_unique<VideoSyncStates>(*db);
        for (qint64 id : ids)
            watches.push_back(states->watch(id));
        // The states arrive through the event loop, so the loop has to turn here.
        // WaitForMoreEvents sleeps until something happens instead of spinning.
        while (watches.back()->value() != VideoSyncState::syncing)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        sqlite3_open(QDir(folders.applicationSupport()).filePath("palvo.sqlite").toUtf8().constData(), &bare);
        // Two connections use one file. When the other holds a lock, this one retries for up to 5
        // seconds before it gives up with SQLITE_BUSY.
        sqlite3_busy_timeout(bare, 5000);
    }
    ~SyncViewsWorld() { sqlite3_close(bare); }
};

SyncViewsWorld &syncViewsWorld()
{
    static SyncViewsWorld w;
    return w;
}

void BM_BareSelectOfTheWatchedRows(benchmark::State &state)
{
    SyncViewsWorld &w = syncViewsWorld();
    measureAgainstBaseline(state, s_syncViewsBaseline, true, [&w] {
        sqlite3_stmt *q = nullptr;
        // Prepared inside the measured part, so parsing and planning the statement count towards
        // the baseline. The range from the first id to the last covers the watched rows because
        // they were inserted one after another into this database.
        sqlite3_prepare_v2(w.bare, "SELECT id, cloud_video_id, sync_state FROM videos WHERE id BETWEEN ? AND ?", -1,
                           &q, nullptr);
        sqlite3_bind_int64(q, 1, w.ids.first());
        sqlite3_bind_int64(q, 2, w.ids.last());
        int rows = 0;
        // Asking for the size of sync_state makes SQLite fetch the column and not just step over
        // the row. The sum goes to DoNotOptimize, so the compiler can't drop the work.
        while (sqlite3_step(q) == SQLITE_ROW)
            rows += sqlite3_column_bytes(q, 2) > 0;
        sqlite3_finalize(q);
        benchmark::DoNotOptimize(rows);
    });
}
BENCHMARK(BM_BareSelectOfTheWatchedRows)->Unit(benchmark::kMicrosecond);

void BM_OneChangeWith1000Watchers(benchmark::State &state)
{
    SyncViewsWorld &w = syncViewsWorld();
    // Declared outside the lambda so that it outlives an iteration: the first writes "synced", the
    // second "pending", and so on. Writing the same value twice would leave nothing to wait for.
    bool synced = false;
    measureAgainstBaseline(state, s_syncViewsBaseline, false, [&w, &synced] {
        synced = !synced;
        const qint64 id = w.ids[kWatchedVideos / 2];
        benchAwait(w.db->update(w.db->videos(),
                                    VideosCompanion{.syncState = synced ? QStringLiteral("synced") : QStringLiteral("pending")},
                                    w.db->videos().id.eq(id)));
        // The stored text and the shown state differ: 'pending' is awaited as syncing, 'synced' as
        // synced.
        const VideoSyncState want = synced ? VideoSyncState::synced : VideoSyncState::syncing;
        VideoSyncStateWatch *watch = w.watches[kWatchedVideos / 2].get();
        // The measured time runs from the write until the watch shows the new value, so it
        // includes the notification and whatever the event loop does on the way.
        while (watch->value() != want)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
}
BENCHMARK(BM_OneChangeWith1000Watchers)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
