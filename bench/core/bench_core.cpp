// MediaPaths::resolve over moved paths against a baseline making the same two
// existence checks per path (target: within 3x); the route guard plus route match
// over mixed locations against a baseline of only the prefix comparisons (within 5x).
#include "core/media/media_paths.h"
#include "core/routing/router.h"

#include "../service/ratio_reporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
struct MovedFiles
{
    QTemporaryDir dir;
    QString root;
    QStringList stored;
    MovedFiles()
    {
        root = dir.path() + QStringLiteral("/support");
        QDir().mkpath(root + QStringLiteral("/media"));
        for (int i = 0; i < 5000; ++i) {
            const QString name = QStringLiteral("v%1.mp4").arg(i);
            // Opening for writing creates the file, and the temporary object closes it at the end
            // of the statement. It stays empty, which is enough for existence checks.
            QFile(root + QStringLiteral("/media/") + name).open(QIODevice::WriteOnly);
            stored << QStringLiteral("C:\\Users\\a\\AppData\\Roaming\\old\\media\\") + name;
        }
    }
};
MovedFiles &files()
{
    static MovedFiles f;
    return f;
}

QStringList mixedLocations()
{
    const QStringList base{"/starting", "/profiles", "/library", "/library/favorites", "/library/42", "/settings",
                           "/sign-in", "/devices", "/share/receive?token=abc123", "/player/7?playlistId=3",
                           "/player/abc", "/nowhere"};
    QStringList out;
    // The 12 locations repeat in turn: 833 full rounds make 9996, and the first four come once
    // more.
    for (int i = 0; i < 10000; ++i)
        out << base.at(i % base.size());
    return out;
}
} // namespace

static void BM_TwoExistenceChecks(benchmark::State &state)
{
    // Fetched before the timed loop, so creating the 5000 files is not measured.
    MovedFiles &f = files();
    for (auto _ : state)
        for (int i = 0; i < f.stored.size(); ++i) {
            // The stored path is checked first and the place under the new root second, both for
            // each path, which makes 10000 checks per iteration.
            benchmark::DoNotOptimize(QFileInfo::exists(f.stored.at(i)));
            benchmark::DoNotOptimize(QFileInfo::exists(f.root + QStringLiteral("/media/v%1.mp4").arg(i)));
        }
}
BENCHMARK(BM_TwoExistenceChecks)->Unit(benchmark::kMillisecond);

static void BM_ResolveMoved(benchmark::State &state)
{
    MovedFiles &f = files();
    for (auto _ : state)
        for (const QString &s : f.stored)
            benchmark::DoNotOptimize(MediaPaths::resolveUnder(f.root, s));
}
BENCHMARK(BM_ResolveMoved)->Unit(benchmark::kMillisecond);

static void BM_PrefixComparisons(benchmark::State &state)
{
    const QStringList locations = mixedLocations();
    // Built outside the loop so that only the comparisons are timed.
    const QString share = QStringLiteral("/share/"), library = QStringLiteral("/library/"),
                  player = QStringLiteral("/player/");
    for (auto _ : state)
        for (const QString &l : locations)
            benchmark::DoNotOptimize(l.startsWith(share) || l.startsWith(library) || l.startsWith(player));
}
BENCHMARK(BM_PrefixComparisons)->Unit(benchmark::kMicrosecond);

static void BM_GuardAndMatch(benchmark::State &state)
{
    const QStringList locations = mixedLocations();
    // The same inputs serve each call, so only the location varies.
    const GuardInputs inputs{true, true, true};
    for (auto _ : state)
        for (const QString &l : locations)
            benchmark::DoNotOptimize(resolveLocation(l, inputs));
}
BENCHMARK(BM_GuardAndMatch)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const std::string filter = argc > 1 ? argv[argc - 1] : "";
    // Two ratios, two runs: each reporter pairs one baseline with its measured path.
    RatioReporter paths("BM_TwoExistenceChecks", "BM_ResolveMoved", 3);
    // The filter names exactly the pair this reporter was made for, so neither run's times reach
    // the other's ratio.
    benchmark::RunSpecifiedBenchmarks(&paths, "BM_TwoExistenceChecks|BM_ResolveMoved");
    RatioReporter routes("BM_PrefixComparisons", "BM_GuardAndMatch", 5);
    benchmark::RunSpecifiedBenchmarks(&routes, "BM_PrefixComparisons|BM_GuardAndMatch");
    benchmark::Shutdown();
    return 0;
}
