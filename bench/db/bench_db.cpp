// Database paths against bare-connection baselines in the same run. Each measured
// benchmark reports "ratio": its time per iteration over its baseline's. Goals:
// watched playlist after a membership insert <= 3x; 30 watches after
// notifySyncTablesChanged <= 1.5x; 1,000 setSetting futures <= 1.5x.
#include "support/bench_await.h"
#include "support/bare_select.h"
#include "support/baseline_ratio.h"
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

#include <chrono>

namespace {

constexpr int kVideos = 5000;
// With pages of 100 rows the watches cover rows 0 to 2999 of the 5000, so each page is full and
// none overlaps another.
constexpr int kWatches = 30;

// Waits like a caller on the result; answers arrive through the UI thread's events.
struct World
{
    QTemporaryDir dir;
    FixedStandardFolders folders{dir.path()};
    MemoryPreferences preferences;
    std::unique_ptr<AppDatabase> db;
    sqlite3 *bare = nullptr;

    World()
    {
        QDir().mkpath(folders.applicationSupport());
        db = std::make_unique<AppDatabase>(folders, preferences);
        // The setting belongs to a connection, not to the file, so the bare connection gets it
        // too. Set on one side only, the ratio would compare waits for the disk.
        benchAwait(db->customStatement(QStringLiteral("PRAGMA synchronous = OFF")));
        benchAwait(db->transaction([](SqlSession &s) {
            for (int i = 0; i < kVideos; ++i) {
                const qint64 id = s.insert(QStringLiteral("INSERT INTO videos (title, kind, file_path, duration_ms) VALUES (?, 'local', ?, ?)"),
                                           {QStringLiteral("Video %1").arg(i), QStringLiteral("/media/%1.mp4").arg(i), i * 1000});
                s.execute(QStringLiteral("INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (1, ?, ?)"), {id, i});
            }
            // In no playlist yet. The membership benchmark expects its id to be kVideos + 1, so it
            // has to be inserted right after the others.
            s.execute(QStringLiteral("INSERT INTO videos (title, kind) VALUES ('extra', 'local')"));
        }));
        sqlite3_open(QDir(folders.applicationSupport()).filePath("palvo.sqlite").toUtf8().constData(), &bare);
        sqlite3_exec(bare, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    }
    ~World() { sqlite3_close(bare); }

    // Without a positive limit the whole playlist is selected and the offset is ignored. Sorting
    // by sort_order gives each page a fixed set of rows: limit 100 and offset 200 take the rows at
    // 200 to 299.
    JoinedSelect playlist(int limit = -1, int offset = 0) const
    {
        const PlaylistVideosTable &pv = db->playlistVideos();
        JoinedSelect q(pv);
        q.join(db->videos(), db->videos().id.eq(pv.videoId)).where(pv.playlistId.eq(1)).orderBy({pv.sortOrder.asc()});
        if (limit > 0)
            q.limit(limit, offset);
        return q;
    }

    // The same select and row building without the worker, futures or watches.
    int bareSelect(const JoinedSelect &q)
    {
        // The call below needs its leading ::, since the member of the same name hides the free
        // function inside this struct.
        QList<Video> rows;
        ::bareSelect(bare, q, [&](const QVector<QVariant> &values) { rows.append(readRow<Video>(values, 3).value()); });
        return int(rows.size());
    }
};

// Shared by all benchmarks of the run, so one that changes the playlist has to put it back.
World &world()
{
    static World w;
    return w;
}

// Slot 0 is for the playlist, 1 for the 30 pages, 2 for the settings. In each pair the baseline is
// registered first, so it runs before the benchmark that is compared with it.
double s_baseline[3] = {0, 0, 0};

template<typename F>
void measure(benchmark::State &state, int slot, bool isBaseline, F &&iteration)
{
    measureAgainstBaseline(state, s_baseline[slot], isBaseline, std::forward<F>(iteration));
}

void BM_BarePlaylistSelect(benchmark::State &state)
{
    World &w = world();
    const JoinedSelect q = w.playlist();
    measure(state, 0, true, [&] { benchmark::DoNotOptimize(w.bareSelect(q)); });
}
BENCHMARK(BM_BarePlaylistSelect)->Unit(benchmark::kMillisecond);

void BM_WatchedPlaylistAfterMembershipInsert(benchmark::State &state)
{
    World &w = world();
    AppDatabase &db = *w.db;
    auto watch = db.watch(w.playlist());
    int emissions = 0;
    QList<Video> shown;
    // Reads each video out of its joined row, because the baseline builds its videos as well.
    QObject::connect(watch.get(), &QueryWatchBase::changed, [&] {
        ++emissions;
        shown.clear();
        for (const JoinedRow &row : watch->value())
            shown.append(*row.read(db.videos()));
    });
    QEventLoop loop;
    // Connected after the handler above, and slots run in the order of connection, so the rows are
    // already read when the loop quits.
    QObject::connect(watch.get(), &QueryWatchBase::changed, &loop, &QEventLoop::quit);
    // Waits for the watch's first result, which keeps the initial select out of the measurement.
    loop.exec();
    bool inserted = false;
    measure(state, 0, false, [&] {
        // Remembers the count before the write. If the change has already been emitted by the time
        // the write call returns, entering the loop would wait for a signal that has passed.
        const int before = emissions;
        if (!inserted)
            db.insert(db.playlistVideos(), PlaylistVideosCompanion::insert(1, kVideos + 1, {.sortOrder = kVideos}));
        else
            db.remove(db.playlistVideos(), db.playlistVideos().videoId.eq(kVideos + 1));
        // Inserting and removing take turns, so the same membership is never inserted twice and
        // the playlist swings between 5000 and 5001 rows.
        inserted = !inserted;
        if (emissions == before)
            loop.exec();
    });
    // An odd number of iterations leaves the extra membership in place; it is taken out so that
    // later benchmarks find the playlist as it was seeded.
    if (inserted)
        benchAwait(db.remove(db.playlistVideos(), db.playlistVideos().videoId.eq(kVideos + 1)));
}
BENCHMARK(BM_WatchedPlaylistAfterMembershipInsert)->Unit(benchmark::kMillisecond);

void BM_Bare30Selects(benchmark::State &state)
{
    World &w = world();
    QList<JoinedSelect> queries;
    for (int i = 0; i < kWatches; ++i)
        queries.append(w.playlist(100, i * 100));
    measure(state, 1, true, [&] {
        for (const JoinedSelect &q : queries)
            benchmark::DoNotOptimize(w.bareSelect(q));
    });
}
BENCHMARK(BM_Bare30Selects)->Unit(benchmark::kMillisecond);

void BM_NotifySyncTablesWith30Watches(benchmark::State &state)
{
    World &w = world();
    AppDatabase &db = *w.db;
    std::vector<std::unique_ptr<QueryWatch<QList<JoinedRow>>>> watches;
    for (int i = 0; i < kWatches; ++i)
        watches.push_back(db.watch(w.playlist(100, i * 100)));
    // Lets the first runs of the 30 watches finish and delivers their results; otherwise the first
    // measured iteration would pay for them too.
    benchAwait(db.customSelect(QStringLiteral("SELECT 1")));
    QCoreApplication::sendPostedEvents();
    measure(state, 1, false, [&] {
        db.notifySyncTablesChanged();
        // Every re-run was queued ahead of this one; then deliver their results.
        benchAwait(db.customSelect(QStringLiteral("SELECT 1")));
        QCoreApplication::sendPostedEvents();
        // Builds the videos of each page, the same work that the baseline does for its rows.
        for (const auto &watchPtr : watches)
            for (const JoinedRow &row : watchPtr->value())
                benchmark::DoNotOptimize(row.read(db.videos()));
    });
}
BENCHMARK(BM_NotifySyncTablesWith30Watches)->Unit(benchmark::kMillisecond);

void BM_Bare1000Upserts(benchmark::State &state)
{
    World &w = world();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(w.bare, "INSERT INTO app_settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                       -1, &stmt, nullptr);
    // A new value in each round, so that every upsert after the first round changes its row: all
    // are 1, then all are 2.
    int round = 0;
    // No transaction is opened, so each of the 1000 upserts commits on its own.
    measure(state, 2, true, [&] {
        ++round;
        for (int i = 0; i < 1000; ++i) {
            const QByteArray key = QByteArray("bench_") + QByteArray::number(i);
            const QByteArray value = QByteArray::number(round);
            // SQLite copies the bytes, as key and value are gone at the end of each pass.
            sqlite3_bind_text(stmt, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
            sqlite3_step(stmt);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(stmt);
        }
    });
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_Bare1000Upserts)->Unit(benchmark::kMillisecond);

void BM_1000SetSettingFutures(benchmark::State &state)
{
    World &w = world();
    AppDatabase &db = *w.db;
    int round = 0;
    measure(state, 2, false, [&] {
        ++round;
        QFuture<DbStatus> last;
        // Only the last future is kept. Waiting on it covers all 1000 as long as settings are
        // written in the order they were asked for.
        for (int i = 0; i < 1000; ++i)
            last = db.setSetting(QStringLiteral("bench_%1").arg(i), QString::number(round));
        benchAwait(last);
        // Delivers the results still posted to this thread, so that their cost falls in this
        // iteration and not in the next.
        QCoreApplication::sendPostedEvents();
    });
}
BENCHMARK(BM_1000SetSettingFutures)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
