// A family's long playlist against a short one, through the real program in one
// run: a 5,000-video family (20 playlists, one of 2,000) and a 20-video family,
// each posted through the local service by a first device and opened on its
// second device under a window manager. On each, a person's steps:
//   open    a tap on the playlist's tile until its first row shows
//   scroll  paged to the list's end, until its last row shows whole
//   tap     a tap on the last video to its first frame (the hook's marks)
//   next    Next from the last entry to the first, until its row is painted
//           highlighted (the hook's marks; the median of five)
//   back    the player's Back until the playlist is the route again
//   unlock  the edit lock opened until the shown row has its handle
//   drop    the third row dragged onto the first, from the release until the
//           list shows it first
//   reorder the same drop until it is stored (and the longest database job
//           until its pushes went out)
// BM_<step>/<n>: the step's time; "ratio" of /2000 against /20 (goal: within
// 1.5); "longest_ms", the UI thread's longest stall meanwhile (goals: 50 ms
// while a page shows or scrolls, 100 ms for a tap); "db_longest_ms", the
// longest database job meanwhile, which every reader waits behind (goal for
// the drag: 100 ms).
// BM_Resident/<n>: resident MB after opening the playlist, a video and going
// back; "ratio" as above. BM_RowsHanded/<n>: rows the database handed the UI
// thread from the tap on the tile to the list's end; "per_row" (goal: within 3).
#include "support/smoke.h"

#include "family_library.h"
#include "long_playlist_steps.h"
#include "road_driver.h"
#include "service_fixture.h"
#include "test_clips.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace LongPlaylist;

namespace {

constexpr int kHangMs = 300000;
constexpr int kNextRounds = 5;

struct Step
{
    double seconds = 0;
    double longestMs = 0;
    double dbLongestMs = 0;
};

struct Figures
{
    int n = 0;
    std::map<std::string, Step> steps;
    double residentMb = 0;
    double rowsHanded = 0;
};

// One family on its second device, stepped through as a person would.
class FamilyRun
{
public:
    FamilyRun(ServiceFixture &service, const QString &work, const FamilyLibrary &family, const QString &log)
        : m_service(service), m_work(work), m_family(family), m_log(log)
    {
    }

    // What went wrong, or empty; the figures in `out`.
    QString run(Figures &out)
    {
        out.n = m_family.longPlaylist;
        if (QString e = postFamilyLibrary(m_service, m_work + QStringLiteral("/first"), m_family); !e.isEmpty())
            return e;
        const QString home = m_work + QStringLiteral("/second");
        if (QString e = prepareSecondDevice(m_service, home, m_family, TestClips::practice6s()); !e.isEmpty())
            return e;
        if (!prepareHome(home))
            return QStringLiteral("no home");
        QProcessEnvironment env = roadEnvironment(home, m_service.baseUrl().toString(), prepareMediaRegistry());
        useSyncDeviceFolders(env, home);
        m_app = std::make_unique<RunningApp>(env, home + QStringLiteral("/run/hook"), m_log);
        m_app->setAnswerMs(kHangMs); // a long list may freeze the window for tens of seconds
        if (!m_app->start() || !waitUntil(*m_app, [&] { return m_app->route() == QLatin1String("/library"); }, kHangMs))
            return QStringLiteral("the program did not open on its library");
        return steps(out);
    }

private:
    QString id(const QString &select) { return sql(*m_app, select); }
    QString videoId(int number)
    {
        return id(QStringLiteral("SELECT id FROM videos WHERE title = '%1'").arg(FamilyLibrary::videoTitle(number)));
    }
    QJsonObject stalls(bool reset)
    {
        return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("stalls")}, {QStringLiteral("reset"), reset}});
    }
    // Times `step` and takes the longest stall meanwhile; false when it did not reach its outcome.
    template<typename F>
    bool timed(Figures &out, const char *name, F &&step)
    {
        stalls(true);
        const auto start = std::chrono::steady_clock::now();
        const bool reached = step();
        Step &s = out.steps[name];
        s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const QJsonObject seen = stalls(true);
        s.longestMs = double(seen.value(QStringLiteral("longestUs")).toInteger()) / 1000.0;
        s.dbLongestMs = double(seen.value(QStringLiteral("dbLongestJobUs")).toInteger()) / 1000.0;
        return reached;
    }

    QString steps(Figures &out)
    {
        const int n = m_family.longPlaylist;
        const QString playlist =
            id(QStringLiteral("SELECT id FROM playlists WHERE name = '%1'").arg(FamilyLibrary::playlistName(1)));
        const QString first = videoId(1), last = videoId(n);
        stalls(true); // the monitor counts from its first ask on
        const qint64 handed = stalls(false).value(QStringLiteral("dbRowsHanded")).toInteger();
        if (!timed(out, "open", [&] { return openPlaylist(*m_app, playlist, rowOf(first), kHangMs); }))
            return QStringLiteral("open");
        if (!timed(out, "scroll", [&] { return scrollUntilWhole(*m_app, rowOf(last), kHangMs); }))
            return QStringLiteral("scroll");
        out.rowsHanded = double(stalls(false).value(QStringLiteral("dbRowsHanded")).toInteger() - handed);
        const qsizetype framesBefore = marks().size();
        if (!timed(out, "tap", [&] { return play(*m_app, last, kHangMs); }))
            return QStringLiteral("tap");
        const QJsonArray frames = marks();
        if (frames.size() > framesBefore) {
            const QJsonObject f = frames.last().toObject();
            out.steps["tap"].seconds = double(f.value(QStringLiteral("frameUs")).toInteger() - f.value(QStringLiteral("tapUs")).toInteger()) / 1e6;
        }
        // Next from the last entry to the first, timed inside the program from the ask
        // until the first's row went to the screen highlighted (looks from here come every
        // 50 ms, as long as the step). One press is as short as this machine's noise: the
        // median of five, a jump back to the last between them.
        std::vector<double> nexts;
        double nextLongestMs = 0;
        for (int round = 0; round < kNextRounds; ++round) {
            if (round > 0 && !jumpTo(n - 1, last))
                return QStringLiteral("back to the last entry");
            const qsizetype before = marks(QStringLiteral("nextShown")).size();
            if (!timed(out, "next", [&] {
                    return playerDo(*m_app, QStringLiteral("next")) && waitUntil(*m_app, [&] { return showsEntry(first); }, kHangMs);
                }))
                return QStringLiteral("next");
            nextLongestMs = std::max(nextLongestMs, out.steps["next"].longestMs);
            if (!waitUntil(*m_app, [&] { return marks(QStringLiteral("nextShown")).size() > before; }, kHangMs))
                return QStringLiteral("next's row not painted");
            const QJsonObject shown = marks(QStringLiteral("nextShown")).last().toObject();
            nexts.push_back(double(shown.value(QStringLiteral("shownUs")).toInteger()
                                   - shown.value(QStringLiteral("askedUs")).toInteger()) / 1e6);
        }
        std::sort(nexts.begin(), nexts.end());
        out.steps["next"] = Step{nexts[nexts.size() / 2], nextLongestMs};
        if (!timed(out, "back", [&] {
                return backToPlaylist(*m_app, playlist, kHangMs)
                    && waitUntil(*m_app, [&] { return m_app->isShown(QStringLiteral("playlistPage/video-*")); }, kHangMs);
            }))
            return QStringLiteral("back");
        QTest::qWait(1000); // what the player let go has gone
        out.residentMb = residentMb(m_app->process().processId());
        if (!scrollUntilWhole(*m_app, rowOf(last), kHangMs))
            return QStringLiteral("scroll again");
        if (!timed(out, "unlock", [&] { return unlock(*m_app, rowOf(last), kHangMs); }))
            return QStringLiteral("unlock");
        // The third row dragged onto the first, at the list's start.
        const QString third = videoId(3);
        if (!scrollToStart(*m_app) || !scrollUntilWhole(*m_app, rowOf(third), kHangMs))
            return QStringLiteral("scroll to the start");
        // Timed from the release: the drag's own steps take as long on either list.
        if (!waitUntil(*m_app, [&] { return dragOnto(*m_app, rowOf(third), rowOf(first)); }, kHangMs))
            return QStringLiteral("drag");
        const auto released = std::chrono::steady_clock::now();
        if (!timed(out, "drop", [&] {
                return waitUntil(*m_app, [&] { return shownAbove(rowOf(third), rowOf(first)); }, kHangMs);
            }))
            return QStringLiteral("drop");
        if (!timed(out, "reorder", [&] {
                return waitUntil(*m_app, [&] {
                    return storedTitles(*m_app, playlist, 1).value(0) == FamilyLibrary::videoTitle(3)
                        && m_app->isShown(rowOf(third));
                }, kHangMs);
            }))
            return QStringLiteral("reorder");
        Step &stored = out.steps["reorder"];
        stored.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
        stored.longestMs = std::max(stored.longestMs, out.steps["drop"].longestMs);
        stored.dbLongestMs = std::max(stored.dbLongestMs, out.steps["drop"].dbLongestMs);
        // The pushes of the move run after it is stored: the longest job among them.
        if (!waitUntil(*m_app, [&] { return sql(*m_app, QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) == QLatin1String("0"); },
                       kHangMs))
            return QStringLiteral("the move's pushes");
        stored.dbLongestMs = std::max(stored.dbLongestMs, double(stalls(true).value(QStringLiteral("dbLongestJobUs")).toInteger()) / 1000.0);
        return {};
    }
    // Both rows shown, `upper` above `lower`.
    bool shownAbove(const QString &upper, const QString &lower)
    {
        const QJsonObject u = m_app->widget(upper), l = m_app->widget(lower);
        return u.value(QStringLiteral("visible")).toBool() && l.value(QStringLiteral("visible")).toBool()
            && u.value(QStringLiteral("y")).toInt() < l.value(QStringLiteral("y")).toInt();
    }
    // The player shows `video` and its queue highlights only its row.
    bool showsEntry(const QString &video)
    {
        return player(*m_app).value(QStringLiteral("videoId")).toInteger() == video.toLongLong()
            && highlighted(*m_app) == QList<qint64>{video.toLongLong()};
    }
    bool jumpTo(int index, const QString &video)
    {
        return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("playerDo")}, {QStringLiteral("op"), QStringLiteral("jump")},
                           {QStringLiteral("index"), index}})
                   .value(QStringLiteral("ok"))
                   .toBool()
            && waitUntil(*m_app, [&] { return showsEntry(video); }, kHangMs);
    }
    QJsonArray marks(const QString &kind = QStringLiteral("firstFrames"))
    {
        return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("marks")}}).value(kind).toArray();
    }

    ServiceFixture &m_service;
    QString m_work;
    FamilyLibrary m_family;
    QString m_log;
    std::unique_ptr<RunningApp> m_app;
};

void report(const Figures &small, const Figures &big)
{
    for (const auto &[name, step] : small.steps) {
        for (const Figures *f : {&small, &big}) {
            const auto it = f->steps.find(name);
            if (it == f->steps.end())
                continue;
            const Step s = it->second;
            const double ratio = f == &big && step.seconds > 0 ? s.seconds / step.seconds : 0;
            benchmark::RegisterBenchmark(("BM_" + name + "/" + std::to_string(f->n)).c_str(),
                                         [s, ratio, isBig = f == &big](benchmark::State &state) {
                                             for (auto _ : state)
                                                 state.SetIterationTime(s.seconds);
                                             state.counters["longest_ms"] = s.longestMs;
                                             state.counters["db_longest_ms"] = s.dbLongestMs;
                                             if (isBig)
                                                 state.counters["ratio"] = ratio;
                                         })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const Figures *f : {&small, &big}) {
        const double mb = f->residentMb, ratio = small.residentMb > 0 ? mb / small.residentMb : 0;
        const double handed = f->rowsHanded, n = f->n;
        benchmark::RegisterBenchmark(("BM_Resident/" + std::to_string(f->n)).c_str(), [mb, ratio](benchmark::State &state) {
            for (auto _ : state)
                state.SetIterationTime(0);
            state.counters["resident_mb"] = mb;
            state.counters["ratio"] = ratio;
        })->Iterations(1)->UseManualTime();
        benchmark::RegisterBenchmark(("BM_RowsHanded/" + std::to_string(f->n)).c_str(), [handed, n](benchmark::State &state) {
            for (auto _ : state)
                state.SetIterationTime(0);
            state.counters["rows_handed"] = handed;
            state.counters["per_row"] = handed / n;
        })->Iterations(1)->UseManualTime();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir work;
    const QString log = work.filePath(QStringLiteral("palvo.log"));
    ServiceFixture service;
    if (!service.isRunning()) {
        std::fprintf(stderr, "palvo-service: %s\n", qPrintable(service.errorText()));
        return 1;
    }
    PrivateDisplay display(QStringLiteral("1600x1000"));
    DisplayConnection connection;
    WindowManager windowManager;
    if (!display.isRunning() || !connection.isOpen() || !windowManager.start()) {
        std::fprintf(stderr, "no display with a window manager: %s %s\n", qPrintable(display.errorText()),
                     qPrintable(windowManager.errorText()));
        return 1;
    }
    FamilyLibrary small{.email = QStringLiteral("short@example.org"), .videos = 20, .playlists = 2,
                        .longPlaylist = 20, .shortPlaylist = 0};
    FamilyLibrary big{.email = QStringLiteral("long@example.org"), .videos = benchAmount(5000, 300), .playlists = 20,
                      .longPlaylist = benchAmount(2000, 200), .shortPlaylist = 20};
    Figures figures[2];
    int i = 0;
    for (const FamilyLibrary &family : {small, big}) {
        QDir().mkpath(work.filePath(QString::number(i)));
        FamilyRun run(service, work.filePath(QString::number(i)), family, log);
        if (const QString error = run.run(figures[i]); !error.isEmpty()) {
            std::fprintf(stderr, "the family of %d videos: %s; the program's output: %s\n", family.videos,
                         qPrintable(error), qPrintable(log));
            work.setAutoRemove(false);
            return 1;
        }
        ++i;
    }
    report(figures[0], figures[1]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
