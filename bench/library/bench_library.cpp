// Library paths against baselines in the same run; each measured benchmark
// reports "ratio" (its time per iteration over its baseline's). Goals: quick
// hash of 1 MiB <= 1.3x a plain read + SHA-256; of 256 MiB <= 0.05x a plain
// full read; first emission of each library stream, and a re-emission after
// one insert, <= 3x the same select stepped on a bare connection.
#include "support/bench_await.h"
#include "support/bare_select.h"
#include "support/baseline_ratio.h"
#include "features/library/model/content_hash.h"
#include "features/library/library_providers.h"

#include "core/db/account_db.h"
#include "core/platform/preferences.h"
#include "core/platform/standard_folders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>

namespace {

// Waits like a caller on the result; answers arrive through the UI thread's events.
double s_baseline[8] = {};

// The slot ties a baseline to the benchmark measured against it: 0 and 1 for hashing, 2 to 4 for
// first emissions, 5 for the emission after a write. Each baseline is registered just before its
// partner, so its time is there when the ratio is worked out. A new pair needs its own slot, below
// 8.
template<typename F>
void measure(benchmark::State &state, int slot, bool isBaseline, F &&iteration)
{
    measureAgainstBaseline(state, s_baseline[slot], isBaseline, std::forward<F>(iteration), true);
}

// Members are initialized in the order they are declared, so dir must stay first: both paths are
// built from it. The large file is the 1 MiB block written 256 times, 268,435,456 bytes. Both
// QFile objects close, and so flush, when the constructor ends.
struct Files
{
    QTemporaryDir dir;
    QString small = dir.filePath("small.mp4");
    QString large = dir.filePath("large.mp4");
    Files()
    {
        QByteArray block(1 << 20, 'x');
        QFile a(small);
        a.open(QIODevice::WriteOnly);
        a.write(block);
        QFile b(large);
        b.open(QIODevice::WriteOnly);
        for (int i = 0; i < 256; ++i)
            b.write(block);
    }
};

// The files are written on the first call, so a run filtered to the database benchmarks does not
// create them.
Files &files()
{
    static Files f;
    return f;
}

qint64 plainRead(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    // One buffer serves the whole read, so memory use stays at 1 MiB whatever the file size.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    // read returns 0 at the end of the file and -1 on an error; both end the loop.
    for (qint64 got; (got = file.read(chunk.data(), chunk.size())) > 0;)
        total += got;
    return total;
}

void BM_PlainReadSha256_1MiB(benchmark::State &state)
{
    measure(state, 0, true, [] {
        QFile file(files().small);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
    });
}
BENCHMARK(BM_PlainReadSha256_1MiB)->Unit(benchmark::kMillisecond);

void BM_QuickHash_1MiB(benchmark::State &state)
{
    measure(state, 0, false, [] { benchmark::DoNotOptimize(quickContentHash(files().small)); });
}
BENCHMARK(BM_QuickHash_1MiB)->Unit(benchmark::kMillisecond);

void BM_PlainFullRead_256MiB(benchmark::State &state)
{
    measure(state, 1, true, [] { benchmark::DoNotOptimize(plainRead(files().large)); });
}
BENCHMARK(BM_PlainFullRead_256MiB)->Unit(benchmark::kMillisecond);

void BM_QuickHash_256MiB(benchmark::State &state)
{
    measure(state, 1, false, [] { benchmark::DoNotOptimize(quickContentHash(files().large)); });
}
BENCHMARK(BM_QuickHash_256MiB)->Unit(benchmark::kMillisecond);

// 5,000 videos, 3 profiles, 40 playlists (one holds all 5,000), 1,000 favourites.
struct World
{
    // The order of members matters. The folders take their path from dir, and the database is
    // built from folders and preferences, so it is destroyed before them, and the directory goes
    // last.
    QTemporaryDir dir;
    FixedStandardFolders folders{dir.path()};
    MemoryPreferences preferences;
    std::unique_ptr<AppDatabase> db;
    sqlite3 *bare = nullptr;
    ActiveProfileState active;

    World()
    {
        // SQLite creates a missing database file but not a missing directory.
        QDir().mkpath(folders.applicationSupport());
        db = std::make_unique<AppDatabase>(folders, preferences);
        // Writes no longer wait for the disk to sync, whose time varies from run to run.
        benchAwait(db->customStatement(QStringLiteral("PRAGMA synchronous = OFF")));
        // A single transaction holds all the rows; committing each insert by itself would make the
        // setup far slower.
        benchAwait(db->transaction([](SqlSession &s) {
            s.execute(QStringLiteral("INSERT INTO profiles (id, name, color, emoji) VALUES (2, 'b', 1, 'x'), (3, 'c', 1, 'y')"));
            // Playlists get ids 2 to 40 and are spread over three profiles: playlist 2 goes to
            // profile 1 + 2 % 3 = 3, playlist 3 to profile 1 and playlist 4 to profile 2.
            for (int p = 2; p <= 40; ++p)
                s.execute(QStringLiteral("INSERT INTO playlists (id, profile_id, name, color, sort_order) VALUES (?, ?, ?, 1, ?)"),
                          {p, 1 + p % 3, QStringLiteral("List %1").arg(p), p});
            // Every fifth video is a favourite, which gives 1,000 of the 5,000, and each has its
            // own updated_at.
            for (int i = 0; i < 5000; ++i) {
                const qint64 id = s.insert(QStringLiteral("INSERT INTO videos (title, kind, file_path, is_favorite, updated_at) "
                                                          "VALUES (?, 'local', ?, ?, ?)"),
                                           {QStringLiteral("Video %1").arg(i), QStringLiteral("/media/%1.mp4").arg(i),
                                            i % 5 == 0 ? 1 : 0, 1000 + i});
                s.execute(QStringLiteral("INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (2, ?, ?)"), {id, i});
                // Each video also joins one of playlists 3 to 40: video 0 goes to 3, video 37 to
                // 40 and video 38 to 3 again. Playlist 2 is never picked here, so no membership is
                // inserted twice.
                s.execute(QStringLiteral("INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (?, ?, 0)"),
                          {3 + i % 38, id});
            }
        }));
        // The name must match the file AppDatabase uses. With another name, sqlite3_open would
        // create an empty database and the bare selects would find no tables.
        sqlite3_open(QDir(folders.applicationSupport()).filePath("palvo.sqlite").toUtf8().constData(), &bare);
        active.set(2);
    }
    // Runs before the members are destroyed, so the bare connection is closed while its file still
    // exists.
    ~World() { sqlite3_close(bare); }

    template<typename Q>
    int bareSelect(const Q &query)
    {
        // The member hides the free function of the same name, so the leading :: is needed to
        // reach it.
        return ::bareSelect(bare, query);
    }
};

World &world()
{
    static World w;
    return w;
}

// The statements the streams issue, stepped without the worker, futures or watches.
JoinedSelect playlistQuery() { return VideosInPlaylistStream::query(*world().db, 2); }
// This 2 is the value World sets as active, so the bare select matches the streams built from that
// state. In playlistQuery, 2 is the playlist that holds every video.
JoinedSelect favoritesQuery() { return FavoritesStream::query(*world().db, 2); }
Select<PlaylistsTable> playlistsQuery() { return PlaylistsStream::query(*world().db, 2); }

// Returns at once if the stream already has a value, since waiting for another change could then
// last forever. Otherwise it runs an event loop until the stream reports one.
template<typename Stream>
void firstEmission(Stream &stream)
{
    if (!stream.hasValue()) {
        QEventLoop loop;
        QObject::connect(&stream, &LibraryStreamBase::changed, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void BM_BarePlaylistSelect(benchmark::State &state)
{
    // The query is built ahead of the timing, so the baseline covers only running it.
    const JoinedSelect q = playlistQuery();
    measure(state, 2, true, [&] { benchmark::DoNotOptimize(world().bareSelect(q)); });
}
BENCHMARK(BM_BarePlaylistSelect)->Unit(benchmark::kMillisecond);

void BM_VideosInPlaylistFirstEmission(benchmark::State &state)
{
    measure(state, 2, false, [] {
        // A new stream per iteration makes each emission a first one; creating and destroying the
        // stream is part of the time.
        VideosInPlaylistStream stream(*world().db, 2);
        firstEmission(stream);
    });
}
BENCHMARK(BM_VideosInPlaylistFirstEmission)->Unit(benchmark::kMillisecond);

void BM_BareFavoritesSelect(benchmark::State &state)
{
    const JoinedSelect q = favoritesQuery();
    measure(state, 3, true, [&] { benchmark::DoNotOptimize(world().bareSelect(q)); });
}
BENCHMARK(BM_BareFavoritesSelect)->Unit(benchmark::kMillisecond);

void BM_FavoritesFirstEmission(benchmark::State &state)
{
    measure(state, 3, false, [] {
        FavoritesStream stream(*world().db, world().active);
        firstEmission(stream);
    });
}
BENCHMARK(BM_FavoritesFirstEmission)->Unit(benchmark::kMillisecond);

void BM_BarePlaylistsSelect(benchmark::State &state)
{
    const Select<PlaylistsTable> q = playlistsQuery();
    measure(state, 4, true, [&] { benchmark::DoNotOptimize(world().bareSelect(q)); });
}
BENCHMARK(BM_BarePlaylistsSelect)->Unit(benchmark::kMillisecond);

void BM_PlaylistsFirstEmission(benchmark::State &state)
{
    measure(state, 4, false, [] {
        PlaylistsStream stream(*world().db, world().active);
        firstEmission(stream);
    });
}
BENCHMARK(BM_PlaylistsFirstEmission)->Unit(benchmark::kMillisecond);

// One membership write per iteration (the first video leaves, then comes back).
void BM_BareWriteAndPlaylistSelect(benchmark::State &state)
{
    World &w = world();
    const JoinedSelect q = playlistQuery();
    // Odd iterations delete the row and even ones put it back, so the select returns 4,999 and
    // 5,000 videos in turn.
    bool removed = false;
    measure(state, 5, true, [&] {
        sqlite3_exec(w.bare, removed ? "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (2, 1, 0)"
                                     : "DELETE FROM playlist_videos WHERE playlist_id = 2 AND video_id = 1",
                     nullptr, nullptr, nullptr);
        removed = !removed;
        benchmark::DoNotOptimize(w.bareSelect(q));
    });
    // After an odd number of iterations the row is still missing. It is put back so that the next
    // benchmark starts from the full playlist.
    if (removed)
        sqlite3_exec(w.bare, "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (2, 1, 0)", nullptr, nullptr, nullptr);
}
BENCHMARK(BM_BareWriteAndPlaylistSelect)->Unit(benchmark::kMillisecond);

void BM_VideosInPlaylistAfterWrite(benchmark::State &state)
{
    World &w = world();
    AppDatabase &db = *w.db;
    VideosInPlaylistStream stream(db, 2);
    // The initial value is awaited before timing, so it cannot be mistaken for the answer to the
    // first write.
    firstEmission(stream);
    const PlaylistVideosTable &pv = db.playlistVideos();
    bool removed = false;
    measure(state, 5, false, [&] {
        QEventLoop loop;
        // Connected before the write, so its emission cannot be missed. The loop object lives for
        // one iteration, and its connection ends with it.
        QObject::connect(&stream, &LibraryStreamBase::changed, &loop, &QEventLoop::quit);
        if (removed)
            db.insert(pv, PlaylistVideosCompanion::insert(2, 1, {.sortOrder = 0}));
        else
            db.remove(pv, pv.playlistId.eq(2) && pv.videoId.eq(1));
        removed = !removed;
        // Waits for the stream to emit, not for the write's own future, so the time runs from the
        // write to the new list.
        loop.exec();
    });
    // Awaited, unlike the writes above, because no event loop follows here to wait for its effect.
    if (removed)
        benchAwait(db.insert(pv, PlaylistVideosCompanion::insert(2, 1, {.sortOrder = 0})));
}
BENCHMARK(BM_VideosInPlaylistAfterWrite)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The event loops and database answers need an application object, so it comes before the
    // first use of world().
    QCoreApplication app(argc, argv);
    PalvoAccountDb::currentUid.reset();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
