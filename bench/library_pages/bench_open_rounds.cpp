// Memory over a family's evening: the real program opens a video of a playlist,
// plays it and goes back, each round another video with a file of its own (a
// 1080p clip, copied). BM_Resident/<rounds>: resident MB after 5 and after 50
// rounds, and "ratio" of the last against the first (goal: within 1.05).
// "in_use_mb" is what the allocator handed out and was not given back, beside
// "held_mb", what it keeps from the system: a growth of the first is memory
// kept, of the second alone memory the allocator could not hand back.
#include "support/smoke.h"

#include "family_library.h"
#include "long_playlist_steps.h"
#include "road_driver.h"
#include "service_fixture.h"
#include "test_clips.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace LongPlaylist;

namespace {

// Five minutes, given to each wait separately: ffmpeg, the program's answers and each step of a
// round, so a whole run may last far longer.
constexpr int kHangMs = 300000;

// One stop at the end of round `rounds`. The resident figure is taken through the program's
// process id, the two heap figures come from the program's own answer.
struct Reading
{
    int rounds = 0;
    double residentMb = 0;
    double inUseMb = 0;
    double heldMb = 0;
};

// False as well when ffmpeg cannot be started or outlasts the limit; the exit code is looked at
// only once the process has ended.
bool makeClip(const QString &path)
{
    QProcess p;
    // Both lavfi sources are endless, so "-t 3" is what ends the run: 3 s at 30 frames a second
    // give 90 frames, with a tone beside them.
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                       QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                       QStringLiteral("testsrc2=size=1920x1080:rate=30"), QStringLiteral("-f"),
                                       QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440"),
                                       QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-c:v"),
                                       QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                                       QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                                       QStringLiteral("aac"), path});
    return p.waitForFinished(kHangMs) && p.exitCode() == 0;
}

// Every video of the device in `home` gets a copy of `clip` as its file.
QString giveEveryVideoAFile(const QString &home, const QString &clip, const QString &folder)
{
    // Looks through the subfolders too and takes the first match only. The database is written
    // directly, so this must run before the program is started on `home`.
    QDirIterator it(home, {QStringLiteral("palvo_*.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return QStringLiteral("no account database");
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(it.next()).constData(), &db) != SQLITE_OK)
        return QStringLiteral("the account database did not open");
    QString error;
    sqlite3_stmt *ids = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM videos", -1, &ids, nullptr);
    // Gathered here and run after the select is finalized, so the table does not change under the
    // cursor that reads it.
    QStringList updates;
    while (sqlite3_step(ids) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(ids, 0);
        const QString file = QDir(folder).filePath(QStringLiteral("clip-%1.mp4").arg(id));
        // QFile::copy neither overwrites nor makes folders: `folder` must exist and hold no clip
        // of that id. After a failed copy the loop goes on, but the error keeps every update from
        // running.
        if (!QFile::copy(clip, file))
            error = QStringLiteral("cannot copy the clip");
        updates << QStringLiteral("UPDATE videos SET file_path = '%1' WHERE id = %2;").arg(file).arg(id);
    }
    sqlite3_finalize(ids);
    // One call runs the whole string, statement by statement, and stops at the first that fails.
    // Without videos the string is empty, which counts as success.
    if (error.isEmpty() && sqlite3_exec(db, updates.join(QString()).toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return error;
}

// Returns what went wrong, or empty. `readAt` must be ascending and not empty, as its last entry
// is the number of rounds: {5, 50} plays 50 rounds and adds a reading after the 5th and the 50th.
QString run(RunningApp &app, const FamilyLibrary &family, const std::vector<int> &readAt, std::vector<Reading> &out)
{
    const QString playlist = sql(app, QStringLiteral("SELECT id FROM playlists WHERE name = '%1'").arg(FamilyLibrary::playlistName(1)));
    const auto videoId = [&](int number) {
        return sql(app, QStringLiteral("SELECT id FROM videos WHERE title = '%1'").arg(FamilyLibrary::videoTitle(number)));
    };
    if (!openPlaylist(app, playlist, rowOf(videoId(1)), kHangMs))
        return QStringLiteral("the playlist did not open");
    for (int round = 1; round <= readAt.back(); ++round) {
        // Rounds count from 1, as the titles do: with 50 videos round 1 takes video 1 and round 50
        // takes (49 % 50) + 1 = 50; a round 51 would start over at video 1.
        const QString video = videoId((round - 1) % family.videos + 1);
        if (!app.scrollTo(rowOf(video)) || !play(app, video, kHangMs))
            return QStringLiteral("round %1: the video did not play").arg(round);
        if (!backToPlaylist(app, playlist, kHangMs))
            return QStringLiteral("round %1: not back on the playlist").arg(round);
        // Checked only after the way back, so each reading is taken on the playlist page with the
        // round complete.
        if (std::find(readAt.begin(), readAt.end(), round) == readAt.end())
            continue;
        QTest::qWait(1000); // what the player let go has gone
        const QJsonObject heap = app.ask({{QStringLiteral("cmd"), QStringLiteral("heap")}});
        out.push_back({round, residentMb(app.process().processId()),
                       double(heap.value(QStringLiteral("inUse")).toInteger()) / 1048576.0,
                       double(heap.value(QStringLiteral("held")).toInteger()) / 1048576.0});
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // Declared before the service and the display, so it is destroyed after them.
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
        std::fprintf(stderr, "no display with a window manager\n");
        return 1;
    }
    // Ascending with either set of amounts, as run() needs. The family gets as many videos as
    // there are rounds, so none is played twice.
    const std::vector<int> readAt{benchAmount(5, 1), benchAmount(50, 2)};
    const FamilyLibrary family{.email = QStringLiteral("rounds@example.org"), .videos = readAt.back(), .playlists = 1,
                               .longPlaylist = readAt.back(), .shortPlaylist = 0};
    const QString home = work.filePath(QStringLiteral("second"));
    const QString clip = work.filePath(QStringLiteral("clip.mp4"));
    // From here on each step runs only while `error` is empty, so the first failure is the one
    // printed. The second device must be prepared before its database can be given file paths.
    QString error = postFamilyLibrary(service, work.filePath(QStringLiteral("first")), family);
    if (error.isEmpty())
        error = prepareSecondDevice(service, home, family, TestClips::practice6s());
    if (error.isEmpty() && !makeClip(clip))
        error = QStringLiteral("ffmpeg made no clip");
    const QString media = work.filePath(QStringLiteral("media"));
    QDir().mkpath(media);
    if (error.isEmpty())
        error = giveEveryVideoAFile(home, clip, media);
    std::vector<Reading> readings;
    if (error.isEmpty() && !prepareHome(home))
        error = QStringLiteral("no home");
    // The program lives in this block only: it is gone before the figures are reported.
    if (error.isEmpty()) {
        QProcessEnvironment env = roadEnvironment(home, service.baseUrl().toString(), prepareMediaRegistry());
        useSyncDeviceFolders(env, home);
        RunningApp app(env, home + QStringLiteral("/run/hook"), log);
        app.setAnswerMs(kHangMs);
        if (!app.start() || !waitUntil(app, [&] { return app.route() == QLatin1String("/library"); }, kHangMs))
            error = QStringLiteral("the program did not open on its library");
        else
            error = run(app, family, readAt, readings);
    }
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s; the program's output: %s\n", qPrintable(error), qPrintable(log));
        // Keeps the folder, as the log named in the message lies in it.
        work.setAutoRemove(false);
        return 1;
    }
    // Not empty here: run() succeeds only after its last round, which is itself an entry of
    // `readAt`.
    const Reading first = readings.front();
    // The reading is captured by value because the lambda runs later, in RunSpecifiedBenchmarks.
    // 200 MB after the first reading and 208 MB after the last would give a ratio of 1.04; the
    // first one's own is 1.
    for (const Reading &r : readings)
        benchmark::RegisterBenchmark(("BM_Resident/" + std::to_string(r.rounds)).c_str(), [r, first](benchmark::State &state) {
            // Nothing is timed: manual time needs a value for the single iteration, and the
            // results are the counters.
            for (auto _ : state)
                state.SetIterationTime(0);
            state.counters["resident_mb"] = r.residentMb;
            state.counters["in_use_mb"] = r.inUseMb;
            state.counters["held_mb"] = r.heldMb;
            state.counters["ratio"] = first.residentMb > 0 ? r.residentMb / first.residentMb : 0;
        })->Iterations(1)->UseManualTime();
    // Flags are read after the rounds were played, so a filter narrows what is reported and does
    // not shorten the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
