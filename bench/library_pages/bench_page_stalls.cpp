// How long the UI thread stops on the playlist page of a big library, beside the
// same monitor over an idle loop (the machine's floor):
// - BM_SyncStep/<n>: one video's sync state changes every 200 ms, as uploads do,
//   on a playlist of n videos; time from the write to its row showing the new
//   line. Goals: the longest stall of /1000 and /2000 within 50 ms; their
//   "ratio" (against /10) within 2x.
// - BM_FirstRowsPainted/<n>: a playlist page opened until its first row paints
//   and its list has every entry. Goals: "ratio" of /1000 and /2000 (against
//   /10) within 2x; the longest stall within 50 ms.
// - BM_LibraryPagePainted/<n>: the library page of a profile whose playlist
//   holds n videos, all of them favourites, opened until its first playlist
//   tile paints. Goal: "ratio" of /1000 (against /10) within 2x.
// - BM_ScrollThrough/<n>: a playlist page of n videos scrolled from its top to
//   its end a page at a time, a page every 16 ms, as a held scroll bar goes.
//   Goals: the longest stall of /1000 and /2000 within 50 ms; "rows" (the most
//   rows alive at once) about a screenful whatever n.
// Counters "longest_ms" and "p99_ms" come from the stall monitor.
#include "support/smoke.h"

#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/i18n/l10n.h"
#include "core/labels/label_modes.h"
#include "core/platform/platform.h"
#include "core/platform/preferences.h"
#include "core/platform/standard_folders.h"
#include "core/scope/scope.h"
#include "core/time/clock.h"
#include "core/time/stall_monitor.h"
#include "features/library/library_providers.h"
#include "features/library/view/library_page.h"
#include "shell/routes/library_routes.h"
#include "features/library/view/playlist_detail_page.h"
#include "features/library/view/playlist_tiles.h"
#include "features/library/view/video_list.h"
#include "features/library/view/video_row.h"
#include "features/profiles/profile_providers.h"
#include "features/settings/settings_providers.h"
#include "shell/routes/settings_route.h"
#include "shell/startup_settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

constexpr qint64 kSmall = 10;   // playlist ids are their sizes
constexpr qint64 kBig = 1000;
constexpr qint64 kHuge = 2000;
constexpr qint64 kStepGapMs = 200;

// Each playlist is its own profile's only one: profile 1 holds the small one.
qint64 profileOf(qint64 size)
{
    return size == kSmall ? 1 : size == kBig ? 2 : 3;
}

struct World
{
    QTemporaryDir dir;
    std::unique_ptr<Scope> scope;
    QtClock clock;
    QWidget root;

    World()
    {
        auto services = std::make_unique<PlatformServices>();
        services->folders = std::make_unique<FixedStandardFolders>(dir.path());
        services->preferences = std::make_unique<MemoryPreferences>();
        QDir().mkpath(dir.filePath("support/thumbnails"));
        Platform::install(std::move(services));
        PalvoAccountDb::currentUid = QStringLiteral("bench-page-stalls");
        scope = std::make_unique<Scope>();
        installAppServices(*scope);
        installLocalizations(&root, &scope->get(appLocaleProvider));
        installLabelModes(&root, &scope->get(rubyModeProvider), &scope->get(isAdultModeProvider));
        installSettingsAnimations(&root, *scope);
        new QVBoxLayout(&root);
        root.resize(1000, 900);
        root.show();

        // Fifty pictures the rows share, as a library's thumbnails on disk.
        const QString pictures = dir.filePath("support/thumbnails");
        for (int i = 0; i < 50; ++i) {
            QImage picture(320, 180, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 7, 200, 200));
            picture.save(QStringLiteral("%1/%2.jpg").arg(pictures).arg(i));
        }
        AppDatabase &db = scope->get(appDatabaseProvider);
        await(db.transaction([pictures](SqlSession &s) {
            for (const qint64 size : {kSmall, kBig, kHuge}) {
                s.execute(QStringLiteral("INSERT INTO playlists (id, profile_id, name, color, sort_order) VALUES (?, ?, ?, ?, ?)"),
                          {size, profileOf(size), QStringLiteral("List %1").arg(size), qint64(0xFF3366AA), size});
                for (int i = 0; i < size; ++i) {
                    const qint64 id = s.insert(
                        QStringLiteral("INSERT INTO videos (title, kind, file_path, cloud_video_id, sync_state, thumbnail_path, is_favorite) "
                                       "VALUES (?, 'local', ?, ?, 'syncing', ?, 1)"),
                        {QStringLiteral("Video %1").arg(i), QStringLiteral("/media/%1-%2.mp4").arg(size).arg(i),
                         QStringLiteral("c-%1-%2").arg(size).arg(i), QStringLiteral("%1/%2.jpg").arg(pictures).arg(i % 50)});
                    s.execute(QStringLiteral("INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (?, ?, ?)"),
                              {size, id, i});
                }
            }
        }));
        scope->get(activeProfileProvider).set(1);
    }

    // The active profile set and the library's list of playlists read for it.
    void activate(qint64 profile)
    {
        scope->get(activeProfileProvider).set(profile);
        const LibraryPageServices services = libraryPageServices(*scope);
        spinUntil([&] {
            return services.playlists->hasValue() && !services.playlists->value().isEmpty()
                   && services.playlists->value().first().profileId == profile;
        });
    }

    template<typename T>
    static T await(QFuture<T> f)
    {
        while (!f.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return f.result();
    }

    static void spinUntil(const std::function<bool()> &done)
    {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    PlaylistDetailPage *open(qint64 playlist)
    {
        LibraryPageServices services = libraryPageServices(*scope);
        services.kickSync = {}; // no account here: a tick would only clear the made-up file paths
        auto *page = new PlaylistDetailPage(std::move(services), playlist, &root);
        root.layout()->addWidget(page);
        page->show();
        return page;
    }

    LibraryPage *openLibrary()
    {
        LibraryPageServices services = libraryPageServices(*scope);
        services.kickSync = {};
        auto *page = new LibraryPage(std::move(services), &root);
        root.layout()->addWidget(page);
        page->show();
        return page;
    }
};

// Made on first use and kept to the end of the process: its database worker
// and widgets must not outlive the application object in a static's destructor.
World &world()
{
    static World *w = new World;
    return *w;
}

void spinUntil(const std::function<bool()> &done)
{
    World::spinUntil(done);
}

void spinFor(qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(ms - t.elapsed()) + 1);
}

// Seconds of `part`; the rest of an iteration is left out of the figure.
template<typename F>
double timed(F &&part)
{
    const auto start = std::chrono::steady_clock::now();
    part();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "ratio": this run's seconds per iteration over the baseline's from the same run.
void reportRatio(benchmark::State &state, double total, double &baseline, bool isBaseline)
{
    const double perIteration = total / double(state.iterations());
    if (isBaseline)
        baseline = perIteration;
    else if (baseline > 0)
        state.counters["ratio"] = perIteration / baseline;
}

void reportStalls(benchmark::State &state, const StallMonitor &monitor)
{
    const StallMonitor::Report r = monitor.report();
    state.counters["longest_ms"] = double(r.longestUs) / 1000.0;
    state.counters["p99_ms"] = double(r.p99Us) / 1000.0;
}

QString syncText(VideoRow *row)
{
    QWidget *line = row->syncLine();
    auto *label = line ? line->findChild<QLabel *>(QStringLiteral("syncLabel")) : nullptr;
    return label ? label->text() : QString();
}

void BM_IdleLoop(benchmark::State &state)
{
    World &w = world();
    StallMonitor monitor(w.clock);
    for (auto _ : state)
        spinFor(kStepGapMs);
    reportStalls(state, monitor);
}
BENCHMARK(BM_IdleLoop)->Unit(benchmark::kMillisecond)->Iterations(benchSmokeRun() ? 2 : 20);

double s_stepBaseline = 0;

void BM_SyncStep(benchmark::State &state)
{
    World &w = world();
    const qint64 size = state.range(0);
    PlaylistDetailPage *page = w.open(size);
    spinUntil([&] { return page->list()->videos().size() == size && !page->list()->rows().isEmpty(); });
    VideoRow *row = page->list()->reveal(int(size / 2));
    spinFor(500); // pictures decoded, pop-ins over
    AppDatabase &db = w.scope->get(appDatabaseProvider);
    const qint64 videoId = row->video().id;
    const QString texts[] = {l10n(page).ui12(), l10n(page).ui20()}; // meta only, sending
    const char *states[] = {"meta_only", "syncing"};
    int step = 0;
    StallMonitor monitor(w.clock);
    double total = 0;
    for (auto _ : state) {
        const int i = step++ % 2;
        total += timed([&] {
            db.customStatement(QStringLiteral("UPDATE videos SET sync_state = ? WHERE id = ?"),
                               {QString::fromLatin1(states[i]), videoId});
            db.notifySyncTablesChanged();
            spinUntil([&] { return syncText(row) == texts[i]; });
        });
        spinFor(kStepGapMs); // the next step of the upload comes later
    }
    reportRatio(state, total, s_stepBaseline, size == kSmall);
    reportStalls(state, monitor);
    delete page;
    spinFor(50);
}
BENCHMARK(BM_SyncStep)->Arg(kSmall)->Arg(kBig)->Arg(kHuge)->Unit(benchmark::kMillisecond)->Iterations(benchSmokeRun() ? 2 : 25)->UseRealTime();

double s_paintBaseline = 0;

// Counts the paints of widgets of one class (video rows, playlist tiles) and
// when the first of them began: the loop turn that paints may go on to other
// work before the benchmark looks again.
template<typename W>
class Paints : public QObject
{
public:
    Paints() { qApp->installEventFilter(this); }
    ~Paints() override { qApp->removeEventFilter(this); }
    int painted = 0;
    std::chrono::steady_clock::time_point first;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<W *>(watched) && painted++ == 0)
            first = std::chrono::steady_clock::now();
        return false;
    }
    // Seconds from `start` to the first paint.
    double since(std::chrono::steady_clock::time_point start) const
    {
        return std::chrono::duration<double>(first - start).count();
    }
};

void BM_FirstRowsPainted(benchmark::State &state)
{
    World &w = world();
    const qint64 size = state.range(0);
    // Once untimed: what the process does on its first page of this size
    // (fonts, styles, the list's query) belongs to neither figure.
    PlaylistDetailPage *first = w.open(size);
    spinUntil([&] { return first->list()->videos().size() == size; });
    delete first;
    spinFor(50);
    Paints<VideoRow> paints;
    StallMonitor monitor(w.clock);
    double total = 0;
    double rowsBuilt = 0; // by the time the benchmark looks
    double openS = 0;
    double handed = 0;
    AppDatabase &db = w.scope->get(appDatabaseProvider);
    for (auto _ : state) {
        paints.painted = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const qint64 handedBefore = db.rowsHanded();
        PlaylistDetailPage *page = w.open(size);
        openS += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        spinUntil([&] { return paints.painted > 0; });
        total += paints.since(t0);
        handed += double(db.rowsHanded() - handedBefore);
        rowsBuilt += double(page->list()->rows().size());
        spinUntil([&] { return page->list()->videos().size() == size; });
        spinFor(100); // the pictures of the rows shown come
        delete page;
        spinFor(50); // the rows' watches and pictures let go
    }
    reportRatio(state, total, s_paintBaseline, size == kSmall);
    state.counters["paint_ms"] = total * 1000.0 / double(state.iterations());
    state.counters["rows_handed"] = handed / double(state.iterations());
    state.counters["open_ms"] = openS * 1000.0 / double(state.iterations());
    state.counters["rows_at_paint"] = rowsBuilt / double(state.iterations());
    reportStalls(state, monitor);
}
BENCHMARK(BM_FirstRowsPainted)->Arg(kSmall)->Arg(kBig)->Arg(kHuge)->Unit(benchmark::kMillisecond)->Iterations(benchSmokeRun() ? 1 : 10)->UseRealTime();

double s_libraryBaseline = 0;

void BM_LibraryPagePainted(benchmark::State &state)
{
    World &w = world();
    const qint64 size = state.range(0);
    w.activate(profileOf(size));
    AppDatabase &db = w.scope->get(appDatabaseProvider);
    const auto openOnce = [&](Paints<PlaylistTile> &paints) {
        LibraryPage *page = w.openLibrary();
        spinUntil([&] { return paints.painted > 0; });
        return page;
    };
    {
        Paints<PlaylistTile> paints;
        delete openOnce(paints); // untimed, as above
        spinFor(50);
    }
    Paints<PlaylistTile> paints;
    StallMonitor monitor(w.clock);
    double total = 0;
    double handed = 0;
    for (auto _ : state) {
        paints.painted = 0;
        const qint64 handedBefore = db.rowsHanded();
        const auto t0 = std::chrono::steady_clock::now();
        LibraryPage *page = openOnce(paints);
        total += paints.since(t0);
        handed += double(db.rowsHanded() - handedBefore);
        spinFor(100); // the favourites' count and the tiles' pictures come
        delete page;
        spinFor(50);
    }
    reportRatio(state, total, s_libraryBaseline, size == kSmall);
    state.counters["paint_ms"] = total * 1000.0 / double(state.iterations());
    state.counters["rows_handed"] = handed / double(state.iterations());
    reportStalls(state, monitor);
    w.activate(profileOf(kSmall));
}
BENCHMARK(BM_LibraryPagePainted)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMillisecond)->Iterations(benchSmokeRun() ? 1 : 10)->UseRealTime();

void BM_ScrollThrough(benchmark::State &state)
{
    World &w = world();
    const qint64 size = state.range(0);
    PlaylistDetailPage *page = w.open(size);
    spinUntil([&] { return page->list()->videos().size() == size && !page->list()->rows().isEmpty(); });
    spinFor(300);
    QScrollBar *bar = page->list()->verticalScrollBar();
    StallMonitor monitor(w.clock);
    double most = 0;
    for (auto _ : state) {
        bar->setValue(0);
        spinFor(16);
        while (bar->value() < bar->maximum()) {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            spinFor(16);
            most = std::max(most, double(page->list()->rows().size()));
        }
    }
    state.counters["rows"] = most;
    reportStalls(state, monitor);
    delete page;
    spinFor(50);
}
BENCHMARK(BM_ScrollThrough)->Arg(kSmall)->Arg(kBig)->Arg(kHuge)->Unit(benchmark::kMillisecond)->Iterations(benchSmokeRun() ? 1 : 3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("PALVO_SERVICE_URL", "http://127.0.0.1:9");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
