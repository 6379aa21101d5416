// The whole player page as a family opens it (its panels and overlays as they
// show by default, the software picture) against the mpv player drawing in
// software (--vo=x11) into a window of the page's picture size, over the same
// seconds, in interleaved rounds of one run, on a display of the benchmark's own
// with a window manager. Clips made here with ffmpeg: 1080p at 30 frames a second
// and 2160p at 60.
// BM_PlayingPage/<clip>: "cpu_ratio", the program's CPU over mpv's (goal: at most
// 1.1); "shown_ratio", frames shown over mpv's (goal: at least 0.99); "ui_share",
// the UI thread's part of the program's CPU, beside mpv's main thread's part;
// "palvo_cores", "ui_cores", "mpv_cores": CPU in cores. Medians over the rounds.
// BM_QueueTap: the other entry of the queue opened as a tap on its row does (the
// one playing paused first, so the next frame is the new entry's) to its first frame, against
// mpv's loadfile in its running window through its socket (goal: at most 1.5).
// BM_RowTap: a tap on the playlist's row to the player page's first frame (Back
// between), against mpv's loadfile in its idle window (goal: at most 1.2).
// "ratio" is of the medians; "palvo_ms", "mpv_ms" the medians themselves.
#include "support/library_home.h"
#include "support/smoke.h"

#include "family_library.h"
#include "long_playlist_steps.h"
#include "road_driver.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

using namespace LongPlaylist;

namespace {

constexpr int kHangMs = 120000;

QTemporaryDir &workFolder()
{
    static QTemporaryDir dir;
    return dir;
}

QString logFile()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_page_against_mpv.log"));
}

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int playSeconds() { return benchAmount(8, 1); }
int warmSeconds() { return benchAmount(2, 1); }

// One second encoded and copied over in a row, long enough for the warm-up and
// the measured seconds: the decoder's work per frame stays the same.
QString makeClip(int height, int fps)
{
    const int seconds = warmSeconds() + playSeconds() + 6;
    const QString one = workFolder().filePath(QStringLiteral("%1p-1s.mp4").arg(height));
    const QString clip = workFolder().filePath(QStringLiteral("playing-%1p%2.mp4").arg(height).arg(fps));
    const QString source =
        QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=1").arg(height * 16 / 9).arg(height).arg(fps);
    const QStringList quiet{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")};
    if (!run(QStringLiteral("ffmpeg"), quiet + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                                                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                                           QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
                                                           QStringLiteral("yuv420p"), QStringLiteral("-g"), QString::number(fps), one})
        || !run(QStringLiteral("ffmpeg"), quiet + QStringList{QStringLiteral("-stream_loop"), QString::number(seconds - 1),
                                                              QStringLiteral("-i"), one, QStringLiteral("-c"), QStringLiteral("copy"), clip}))
        return {};
    return clip;
}

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU seconds (user and system) of a process, or of one of its threads, from /proc.
double cpuSeconds(qint64 pid, std::optional<qint64> thread = std::nullopt)
{
    QFile f(thread ? QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(*thread) : QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the name in parentheses, which may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

struct Sample
{
    double cpu = 0;     // the whole program, s
    double mainCpu = 0; // its main (UI) thread, s
    double frames = 0;  // frames shown so far
    qint64 atUs = 0;
};

struct Round
{
    double cores = 0, mainCores = 0, framesPerSecond = 0;
};

Round between(const Sample &a, const Sample &b)
{
    const double seconds = double(b.atUs - a.atUs) / 1e6;
    return {(b.cpu - a.cpu) / seconds, (b.mainCpu - a.mainCpu) / seconds, (b.frames - a.frames) / seconds};
}

// The program in a copy of a prepared home, on its library page.
class Session
{
public:
    Session(const QString &prepared, const QString &log, int servicePort)
        : m_home(workFolder().filePath(QStringLiteral("home-XXXXXX")))
    {
        if (!run(QStringLiteral("cp"), {QStringLiteral("-a"), prepared + QStringLiteral("/."), m_home.path()})
            || !prepareHome(m_home.path()))
            return;
        QProcessEnvironment env = roadEnvironment(m_home.path(), QStringLiteral("http://127.0.0.1:%1").arg(servicePort),
                                                  prepareMediaRegistry());
        useSyncDeviceFolders(env, m_home.path());
        m_app = std::make_unique<RunningApp>(env, m_home.path() + QStringLiteral("/run/hook"), log);
        if (!m_app->start() || !waitUntil(*m_app, [&] { return m_app->route() == QLatin1String("/library"); }, kHangMs)) {
            std::fputs("the program did not open on its library\n", stderr);
            m_app.reset();
            return;
        }
        m_playlist = sql(*m_app, QStringLiteral("SELECT id FROM playlists WHERE name = 'Warm-up'"));
        m_videos = sql(*m_app, QStringLiteral("SELECT id FROM videos ORDER BY id")).split(QLatin1Char(','));
    }

    bool ready() const { return m_app != nullptr; }
    RunningApp &app() { return *m_app; }
    const QStringList &videos() const { return m_videos; }
    QJsonObject marks() { return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("marks")}}); }

    // From the library page or the playlist, a tap on the video's row until the
    // player shows it and a frame of it is up.
    bool playFromPlaylist(const QString &video)
    {
        if (m_app->route() == QLatin1String("/library") && !openPlaylist(*m_app, m_playlist, rowOf(video), kHangMs))
            return false;
        const qsizetype pages = marks().value(QStringLiteral("firstFrames")).toArray().size();
        const auto onPlayer = [&] { return m_app->route().startsWith(QLatin1String("/player/")); };
        // A click that met the list while it was still laid out is made again.
        for (int attempt = 0; attempt < 5 && !onPlayer(); ++attempt) {
            waitUntil(*m_app, [&] { return m_app->isShown(rowOf(video) + QStringLiteral("/title")); }, kHangMs);
            QThread::msleep(300);
            clickUntil(*m_app, rowOf(video) + QStringLiteral("/title"), onPlayer, {}, {}, kHangMs);
        }
        return onPlayer()
            && waitUntil(*m_app, [&] { return marks().value(QStringLiteral("firstFrames")).toArray().size() > pages; }, kHangMs);
    }
    bool back() { return backToPlaylist(*m_app, m_playlist, kHangMs); }

private:
    QTemporaryDir m_home;
    std::unique_ptr<RunningApp> m_app;
    QString m_playlist;
    QStringList m_videos;
};

// The program playing the clip on its player page; the picture's size in `picture`.
std::optional<Round> playInPalvo(const QString &prepared, const QString &log, int servicePort, QSize &picture)
{
    Session session(prepared, log, servicePort);
    if (!session.ready() || !session.playFromPlaylist(session.videos().value(0))) {
        std::fputs("the player did not open\n", stderr);
        return std::nullopt;
    }
    RunningApp &app = session.app();
    QThread::sleep(warmSeconds());
    const QJsonArray shown = player(app).value(QStringLiteral("picture")).toArray();
    picture = QSize(shown.at(2).toInt(), shown.at(3).toInt());
    const qint64 pid = app.process().processId();
    const auto sample = [&] {
        const double frames = double(session.marks().value(QStringLiteral("framesShown")).toInteger());
        return Sample{cpuSeconds(pid), cpuSeconds(pid, pid), frames, nowUs()};
    };
    const Sample before = sample();
    QThread::sleep(playSeconds());
    const Sample after = sample();
    if (!player(app).value(QStringLiteral("playing")).toBool() || picture.isEmpty()) {
        std::fputs("the player did not play on\n", stderr);
        return std::nullopt;
    }
    return between(before, after);
}

// The mpv player in a window of the picture's size, driven through its JSON socket.
class MpvWindow
{
public:
    // With `clip` it plays it; without, its window waits idle.
    MpvWindow(QSize picture, const QString &clip)
    {
        QStringList args{QStringLiteral("--no-config"), QStringLiteral("--vo=x11"), QStringLiteral("--ao=null"),
                         QStringLiteral("--geometry=%1x%2").arg(picture.width()).arg(picture.height()),
                         QStringLiteral("--keepaspect-window=no"), QStringLiteral("--force-window=yes"),
                         QStringLiteral("--keep-open=yes"), QStringLiteral("--input-ipc-server=") + m_ipc,
                         QStringLiteral("--really-quiet")};
        if (clip.isEmpty())
            args << QStringLiteral("--idle=yes");
        else
            args << clip;
        m_process.start(QStringLiteral("mpv"), args);
        const qint64 hang = nowUs() + qint64(kHangMs) * 1000;
        while (nowUs() < hang && m_process.state() != QProcess::NotRunning) {
            m_socket.connectToServer(m_ipc);
            if (m_socket.waitForConnected(50))
                break;
            m_socket.abort();
            QThread::msleep(20);
        }
    }
    ~MpvWindow()
    {
        m_process.kill();
        m_process.waitForFinished(kHangMs);
    }

    bool connected() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    qint64 pid() const { return m_process.processId(); }

    // Sends a command; its answer's data, none on an error.
    std::optional<QJsonValue> ask(const QJsonArray &command)
    {
        const int id = ++m_request;
        m_socket.write(QJsonDocument(QJsonObject{{QStringLiteral("command"), command}, {QStringLiteral("request_id"), id}})
                           .toJson(QJsonDocument::Compact)
                       + '\n');
        std::optional<QJsonValue> answer;
        nextLine([&](const QJsonObject &o) {
            if (o.value(QStringLiteral("request_id")).toInt() != id)
                return false;
            if (o.value(QStringLiteral("error")).toString() == QLatin1String("success"))
                answer = o.value(QStringLiteral("data"));
            return true;
        });
        return answer;
    }
    std::optional<double> number(const char *property)
    {
        const std::optional<QJsonValue> v = ask({QStringLiteral("get_property"), QString::fromLatin1(property)});
        return v ? std::optional<double>(v->toDouble()) : std::nullopt;
    }
    // Until the named event; false on a hang.
    bool waitForEvent(const QString &name)
    {
        return nextLine([&](const QJsonObject &o) { return o.value(QStringLiteral("event")).toString() == name; });
    }
    // From a loadfile of `clip` to its first frame shown, in ms.
    std::optional<double> loadfileMs(const QString &clip)
    {
        const qint64 at = nowUs();
        if (!ask({QStringLiteral("loadfile"), clip}) || !waitForEvent(QStringLiteral("playback-restart")))
            return std::nullopt;
        return double(nowUs() - at) / 1000.0;
    }

private:
    // Reads answers and events until `done` takes one.
    template<typename F>
    bool nextLine(F &&done)
    {
        const qint64 hang = nowUs() + qint64(kHangMs) * 1000;
        while (nowUs() < hang && connected()) {
            if (!m_socket.canReadLine() && !m_socket.waitForReadyRead(1000))
                continue;
            while (m_socket.canReadLine())
                if (done(QJsonDocument::fromJson(m_socket.readLine()).object()))
                    return true;
        }
        return false;
    }

    QString m_ipc = workFolder().filePath(QStringLiteral("mpv-socket"));
    QProcess m_process;
    QLocalSocket m_socket;
    int m_request = 0;
};

// mpv playing the clip in a window of the picture's size.
std::optional<Round> playInMpv(const QString &clip, QSize picture)
{
    MpvWindow mpv(picture, clip);
    if (!mpv.connected())
        return std::nullopt;
    // Playing once the first frame is counted.
    const qint64 hang = nowUs() + qint64(kHangMs) * 1000;
    while (nowUs() < hang && mpv.number("estimated-frame-number").value_or(0) < 1)
        QThread::msleep(20);
    QThread::sleep(warmSeconds());
    const auto sample = [&]() -> std::optional<Sample> {
        const std::optional<double> frame = mpv.number("estimated-frame-number");
        const std::optional<double> dropped = mpv.number("frame-drop-count");
        const std::optional<double> decoderDropped = mpv.number("decoder-frame-drop-count");
        if (!frame || !dropped)
            return std::nullopt;
        return Sample{cpuSeconds(mpv.pid()), cpuSeconds(mpv.pid(), mpv.pid()),
                      *frame - *dropped - decoderDropped.value_or(0), nowUs()};
    };
    const std::optional<Sample> before = sample();
    QThread::sleep(playSeconds());
    const std::optional<Sample> after = sample();
    if (!before || !after)
        return std::nullopt;
    return between(*before, *after);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_PlayingPage(benchmark::State &state, int height, int fps)
{
    const QString clip = makeClip(height, fps);
    if (clip.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const QString prepared = workFolder().filePath(QStringLiteral("prepared-%1").arg(height));
    QDir().mkpath(prepared);
    if (!prepareHome(prepared) || prepareLibraryHome(prepared, {{clip, (warmSeconds() + playSeconds() + 6) * 1000}}).isEmpty()) {
        state.SkipWithError("the library home could not be prepared");
        return;
    }
    const QString log = logFile();
    ClosedPort service;
    std::vector<double> cpuRatio, shownRatio, uiShare, mpvMainShare, ours, ui, theirs;
    for (auto _ : state) {
        for (int round = 0; round < benchAmount(3, 1); ++round) {
            QSize picture;
            const std::optional<Round> palvo = playInPalvo(prepared, log, service.port(), picture);
            if (!palvo) {
                state.SkipWithError(qPrintable(QStringLiteral("the program did not play the clip; its output: ") + log));
                return;
            }
            const std::optional<Round> mpv = playInMpv(clip, picture);
            if (!mpv || mpv->cores <= 0 || mpv->framesPerSecond <= 0) {
                state.SkipWithError("the mpv player did not play the clip");
                return;
            }
            cpuRatio.push_back(palvo->cores / mpv->cores);
            shownRatio.push_back(palvo->framesPerSecond / mpv->framesPerSecond);
            uiShare.push_back(palvo->cores > 0 ? palvo->mainCores / palvo->cores : 0);
            mpvMainShare.push_back(mpv->mainCores / mpv->cores);
            ours.push_back(palvo->cores);
            ui.push_back(palvo->mainCores);
            theirs.push_back(mpv->cores);
            state.counters["picture_w"] = picture.width();
            state.counters["picture_h"] = picture.height();
        }
    }
    state.counters["cpu_ratio"] = median(cpuRatio);
    state.counters["shown_ratio"] = median(shownRatio);
    state.counters["ui_share"] = median(uiShare);
    state.counters["mpv_main_share"] = median(mpvMainShare);
    state.counters["palvo_cores"] = median(ours);
    state.counters["ui_cores"] = median(ui);
    state.counters["mpv_cores"] = median(theirs);
}


// The 1080p clip twice under two names, and a home whose playlist holds both.
struct Opening
{
    QStringList clips;
    QString prepared;
};
const Opening &opening()
{
    static Opening made = [] {
        Opening o;
        const QString clip = makeClip(1080, 30);
        if (clip.isEmpty())
            return o;
        const QString other = workFolder().filePath(QStringLiteral("playing-1080p30-b.mp4"));
        if (!QFile::exists(other) && !QFile::copy(clip, other))
            return o;
        const QString prepared = workFolder().filePath(QStringLiteral("prepared-opening"));
        QDir().mkpath(prepared);
        const int ms = (warmSeconds() + playSeconds() + 6) * 1000;
        if (prepareHome(prepared) && !prepareLibraryHome(prepared, {{clip, ms}, {other, ms}}).isEmpty())
            o = Opening{{clip, other}, prepared};
        return o;
    }();
    return made;
}

void report(benchmark::State &state, const std::vector<double> &ours, const std::vector<double> &theirs)
{
    state.counters["palvo_ms"] = median(ours);
    state.counters["mpv_ms"] = median(theirs);
    state.counters["ratio"] = median(theirs) > 0 ? median(ours) / median(theirs) : 0;
}

int taps() { return benchAmount(6, 1); }

void BM_QueueTap(benchmark::State &state)
{
    const Opening &o = opening();
    if (o.prepared.isEmpty())
        return state.SkipWithError("the clips or the library home could not be made");
    const QString log = logFile();
    ClosedPort service;
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        for (int round = 0; round < benchAmount(3, 1); ++round) {
            Session session(o.prepared, log, service.port());
            if (!session.ready() || !session.playFromPlaylist(session.videos().value(0))) {
                state.SkipWithError(qPrintable(QStringLiteral("the player did not open; its output: ") + log));
                return;
            }
            RunningApp &app = session.app();
            const QJsonArray picture = player(app).value(QStringLiteral("picture")).toArray();
            if (!waitUntil(app, [&] { return queue(app).value(QStringLiteral("panelShown")).toBool(); }, kHangMs)) {
                state.SkipWithError("the queue panel is not shown");
                return;
            }
            for (int i = 0; i < taps(); ++i) {
                const QString next = session.videos().value((i + 1) % 2);
                // Paused first: the next frame shown is the tapped entry's.
                if (!playerDo(app, QStringLiteral("pause"))
                    || !waitUntil(app, [&] { return !player(app).value(QStringLiteral("playing")).toBool(); }, kHangMs)) {
                    state.SkipWithError("the player did not pause");
                    return;
                }
                QThread::msleep(200);
                const qsizetype before = session.marks().value(QStringLiteral("tapFrames")).toArray().size();
                const auto framed = [&] { return session.marks().value(QStringLiteral("tapFrames")).toArray().size() > before; };
                // The queue's jump, as a tap on its row asks it.
                if (!app.ask({{QStringLiteral("cmd"), QStringLiteral("playerDo")}, {QStringLiteral("op"), QStringLiteral("jump")},
                              {QStringLiteral("index"), (i + 1) % 2}})
                         .value(QStringLiteral("ok"))
                         .toBool()
                    || !waitUntil(app, framed, kHangMs)) {
                    state.SkipWithError("the tapped entry showed no frame");
                    return;
                }
                const QJsonObject f = session.marks().value(QStringLiteral("tapFrames")).toArray().last().toObject();
                ours.push_back(double(f.value(QStringLiteral("frameUs")).toInteger() - f.value(QStringLiteral("tapUs")).toInteger()) / 1000.0);
                if (player(app).value(QStringLiteral("videoId")).toInteger() != next.toLongLong()) {
                    state.SkipWithError("the tap opened another entry");
                    return;
                }
            }
            MpvWindow mpv(QSize(picture.at(2).toInt(), picture.at(3).toInt()), o.clips.value(0));
            if (!mpv.connected() || !mpv.waitForEvent(QStringLiteral("playback-restart"))) {
                state.SkipWithError("mpv did not play");
                return;
            }
            for (int i = 0; i < taps(); ++i) {
                const std::optional<double> ms = mpv.loadfileMs(o.clips.value((i + 1) % 2));
                if (!ms) {
                    state.SkipWithError("mpv's loadfile showed no frame");
                    return;
                }
                theirs.push_back(*ms);
            }
        }
    }
    report(state, ours, theirs);
}

void BM_RowTap(benchmark::State &state)
{
    const Opening &o = opening();
    if (o.prepared.isEmpty())
        return state.SkipWithError("the clips or the library home could not be made");
    const QString log = logFile();
    ClosedPort service;
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        for (int round = 0; round < benchAmount(3, 1); ++round) {
            Session session(o.prepared, log, service.port());
            if (!session.ready()) {
                state.SkipWithError(qPrintable(QStringLiteral("the program did not start; its output: ") + log));
                return;
            }
            QSize picture;
            for (int i = 0; i < taps(); ++i) {
                if (i > 0 && !session.back()) {
                    state.SkipWithError("Back did not lead to the playlist");
                    return;
                }
                if (!session.playFromPlaylist(session.videos().value(0))) {
                    state.SkipWithError(qPrintable(QStringLiteral("the player showed no frame; its output: ") + log));
                    return;
                }
                const QJsonObject f = session.marks().value(QStringLiteral("firstFrames")).toArray().last().toObject();
                ours.push_back(double(f.value(QStringLiteral("frameUs")).toInteger() - f.value(QStringLiteral("tapUs")).toInteger()) / 1000.0);
                const QJsonArray shown = player(session.app()).value(QStringLiteral("picture")).toArray();
                picture = QSize(shown.at(2).toInt(), shown.at(3).toInt());
            }
            MpvWindow mpv(picture, QString());
            if (!mpv.connected()) {
                state.SkipWithError("mpv did not start");
                return;
            }
            for (int i = 0; i < taps(); ++i) {
                // Each open from an idle window, as a new page's player has none before.
                if (i > 0 && (!mpv.ask({QStringLiteral("stop")}) || !mpv.waitForEvent(QStringLiteral("idle"))))
                    break;
                const std::optional<double> ms = mpv.loadfileMs(o.clips.value(0));
                if (!ms) {
                    state.SkipWithError("mpv's loadfile showed no frame");
                    return;
                }
                theirs.push_back(*ms);
            }
        }
    }
    report(state, ours, theirs);
}

} // namespace

BENCHMARK_CAPTURE(BM_PlayingPage, 1080p30, 1080, 30)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PlayingPage, 2160p60, 2160, 60)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QueueTap)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RowTap)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // A display of its own, with a window manager, as a family's desktop has.
    RoadDesktop desktop;
    if (const QString error = desktop.start(); !error.isEmpty()) {
        std::fprintf(stderr, "no desktop: %s\n", qPrintable(error));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
