// The library grid with 200 playlists, built and painted once per iteration,
// against 200 bare widgets of the tile size in the same run (target: within 3x);
// one pointer move of a row drag over 1,000 rows against one over an empty
// list (target: within 2x); a video added to a playlist of 1,000 until the
// playlist page's list emits again, against the same insert and the list's
// select stepped on a bare connection (target: within 3x). Read the "ratio"
// counters.
#include "support/bare_select.h"
#include "features/library/view/playlist_drag.h"
#include "features/library/view/playlist_grid.h"
#include "features/library/library_providers.h"
#include "features/library/view/playlist_tiles.h"
#include "features/library/view/video_list.h"
#include "features/library/view/video_row.h"

#include "core/db/app_database.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/platform/preferences.h"
#include "core/platform/standard_folders.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "../support/baseline_ratio.h"

#include <chrono>

namespace {

constexpr int kPlaylists = 200;
constexpr int kWidth = 1240;
constexpr qint64 kBigPlaylist = 100;   // holds kBigSize videos
constexpr int kBigSize = 1000;
constexpr qint64 kAddedVideo = 5000; // joins and leaves it

template<typename T>
T await(QFuture<T> f)
{
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

struct World
{
    QTemporaryDir dir;
    FixedStandardFolders folders{dir.path()};
    MemoryPreferences preferences;
    std::unique_ptr<AppDatabase> db;
    MemoryAppLocaleStore store{QStringLiteral("en")};
    LocaleController controller{store};
    std::unique_ptr<PlaylistStreams> streams;
    QList<Playlist> playlists;
    QWidget root;

    World()
    {
        QDir().mkpath(folders.applicationSupport());
        db = std::make_unique<AppDatabase>(folders, preferences);
        await(db->transaction([](SqlSession &s) {
            for (int p = 0; p < kPlaylists; ++p)
                s.execute(QStringLiteral("INSERT INTO playlists (id, profile_id, name, color, sort_order) VALUES (?, 1, ?, ?, ?)"),
                          {100 + p, QStringLiteral("List %1").arg(p), qint64(0xFF000000u | (p * 0x10203u)), p});
            for (int i = 0; i < kBigSize; ++i) {
                const qint64 id = s.insert(QStringLiteral("INSERT INTO videos (title, kind, file_path, updated_at) VALUES (?, 'local', ?, ?)"),
                                           {QStringLiteral("Video %1").arg(i), QStringLiteral("/media/%1.mp4").arg(i), 1000 + i});
                s.execute(QStringLiteral("INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (?, ?, ?)"),
                          {kBigPlaylist, id, i});
            }
            s.execute(QStringLiteral("INSERT INTO videos (id, title, kind, file_path) VALUES (?, 'Added', 'local', '/media/added.mp4')"),
                      {kAddedVideo});
        }));
        controller.restore().waitForFinished();
        installLocalizations(&root, &controller);
        streams = std::make_unique<PlaylistStreams>(*db);
        for (int p = 0; p < kPlaylists; ++p) {
            Playlist row;
            row.id = 100 + p;
            row.profileId = 1;
            row.name = QStringLiteral("List %1").arg(p);
            row.color = qint64(0xFF000000u | (p * 0x10203u));
            playlists << row;
        }
        root.resize(kWidth, 800);
    }
};

World &world()
{
    static World w;
    return w;
}

double s_gridBaseline = 0;

// The first run makes the keyed streams; let them deliver before timing.
template<typename F>
void warmed(F &&iteration)
{
    iteration();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
}

void paint(QWidget &grid)
{
    grid.resize(kWidth, grid.heightForWidth(kWidth));
    QImage target(grid.size(), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    grid.render(&target);
    benchmark::DoNotOptimize(target.bits());
}

} // namespace

// Run first: the grid's tiles below subscribe a count and a first video for each
// of their playlists, and those stay subscribed for the scope's life.
namespace {

double s_membershipBaseline = 0;

// Times `add` per iteration; `undo` runs untimed after it, so every iteration
// adds to the same playlist of 1,000.
template<typename Add, typename Undo>
void timedAdds(benchmark::State &state, bool isBaseline, Add &&add, Undo &&undo)
{
    add();
    undo(); // caches warm, statements prepared
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        add();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        undo();
    }
    const double perIteration = total / double(state.iterations());
    if (isBaseline)
        s_membershipBaseline = perIteration;
    else if (s_membershipBaseline > 0)
        state.counters["ratio"] = perIteration / s_membershipBaseline;
}

// Steps the select the list runs, reading every column as the worker does.

} // namespace

static void BM_BareAddAndPlaylistSelect(benchmark::State &state)
{
    World &w = world();
    sqlite3 *bare = nullptr;
    sqlite3_open(w.db->filePath().toUtf8().constData(), &bare);
    const JoinedSelect query = VideosInPlaylistStream::query(*w.db, kBigPlaylist);
    const QByteArray add = QStringLiteral("INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (%1, %2, %3)")
                               .arg(kBigPlaylist).arg(kAddedVideo).arg(kBigSize).toUtf8();
    const QByteArray undo =
        QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id = %1 AND video_id = %2").arg(kBigPlaylist).arg(kAddedVideo).toUtf8();
    timedAdds(
        state, true,
        [&] {
            sqlite3_exec(bare, add.constData(), nullptr, nullptr, nullptr);
            benchmark::DoNotOptimize(bareSelect(bare, query));
        },
        [&] { sqlite3_exec(bare, undo.constData(), nullptr, nullptr, nullptr); });
    sqlite3_close(bare);
}
BENCHMARK(BM_BareAddAndPlaylistSelect)->Unit(benchmark::kMillisecond);

static void BM_PlaylistPageListAfterAdd(benchmark::State &state)
{
    World &w = world();
    AppDatabase &db = *w.db;
    VideosInPlaylistStream &list = w.streams->videosInPlaylist(kBigPlaylist); // the stream the page shows
    while (!list.hasValue())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const PlaylistVideosTable &pv = db.playlistVideos();
    const auto emitted = [&](auto write) {
        QEventLoop loop;
        QObject::connect(&list, &LibraryStreamBase::changed, &loop, &QEventLoop::quit);
        write();
        loop.exec();
    };
    timedAdds(
        state, false,
        [&] { emitted([&] { db.insert(pv, PlaylistVideosCompanion::insert(kBigPlaylist, kAddedVideo, {.sortOrder = kBigSize})); }); },
        [&] { emitted([&] { db.remove(pv, pv.playlistId.eq(kBigPlaylist) && pv.videoId.eq(kAddedVideo)); }); });
    if (list.value().size() != kBigSize)
        state.SkipWithError("the list did not follow the membership");
}
BENCHMARK(BM_PlaylistPageListAfterAdd)->Unit(benchmark::kMillisecond);

static void BM_BareWidgets(benchmark::State &state)
{
    World &w = world();
    const auto iteration = [&] {
        PlaylistGridView grid(PlaylistGridView::kEditableAspect, &w.root);
        QList<QWidget *> items;
        for (int i = 0; i <= kPlaylists; ++i) {
            auto *bare = new QWidget;
            bare->setAutoFillBackground(true);
            items << bare;
        }
        grid.setItems(items);
        paint(grid);
    };
    warmed(iteration);
    measureAgainstBaseline(state, s_gridBaseline, true, iteration);
}
BENCHMARK(BM_BareWidgets)->Unit(benchmark::kMillisecond);

static void BM_LibraryGrid(benchmark::State &state)
{
    World &w = world();
    const auto iteration = [&] {
        PlaylistGridView grid(PlaylistGridView::kEditableAspect, &w.root);
        QList<QWidget *> items{new FavoritesTile(0, true, &grid)};
        for (const Playlist &p : w.playlists)
            items << new PlaylistTile(p, true, {[] {}, [] {}}, *w.streams, nullptr, nullptr, &grid);
        grid.setItems(items);
        paint(grid);
    };
    warmed(iteration);
    measureAgainstBaseline(state, s_gridBaseline, false, iteration);
}
BENCHMARK(BM_LibraryGrid)->Unit(benchmark::kMillisecond);

namespace {

double s_moveBaseline = 0;

// A drag of row 0 in a list of `count` videos, then one move per iteration.
void pointerMoves(benchmark::State &state, int count, bool isBaseline)
{
    QWidget host(&world().root, Qt::Window); // the rows read the world's texts
    host.resize(900, 800);
    auto *list = new VideoListArea(&host);
    list->setGeometry(0, 0, 900, 800);
    list->setMake([](const Video &v, int i, QWidget *parent) {
        VideoRow::Options o;
        o.index = i;
        return new VideoRow(v, o, nullptr, parent);
    });
    QList<Video> videos;
    for (int i = 0; i < count; ++i) {
        Video v;
        v.id = i + 1;
        v.title = QStringLiteral("v%1").arg(i);
        v.kind = QStringLiteral("local");
        videos << v;
    }
    list->setVideos(videos);
    host.show(); // the list makes the rows in view once shown
    PlaylistDragController controller;
    RowDragTracker tracker(controller, {}, list, &host);
    QWidget *dragged = list->rows().first();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), dragged->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dragged, &press);
    int step = 0;
    const auto moveOnce = [&] {
        const QPointF at(450, 40 + (step++ % 97) * 7);
        QMouseEvent move(QEvent::MouseMove, at, dragged->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dragged, &move);
    };
    measureAgainstBaseline(state, s_moveBaseline, isBaseline, moveOnce, true);
}

} // namespace

static void BM_DragMoveEmptyList(benchmark::State &state) { pointerMoves(state, 1, true); }
BENCHMARK(BM_DragMoveEmptyList)->Unit(benchmark::kMicrosecond);

static void BM_DragMoveThousandRows(benchmark::State &state) { pointerMoves(state, 1000, false); }
BENCHMARK(BM_DragMoveThousandRows)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
