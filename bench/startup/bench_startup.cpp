// Start-up, open and memory of the real program against a bare player on the same
// clip and display, launched by turns in one run:
//   (a) launch to the first page painted, against mpv's window with the clip paused;
//   (b) a tap on a video row to the first video frame of the player page, against
//       libmpv's own loadfile to its first frame; and the UI thread's longest
//       stall meanwhile (the hook's stall monitor), beside the same idle on the
//       library page;
//   (c) resident memory idle on the library page after a while, against mpv playing.
// The service address is a port nobody listens on. (a) starts from a fresh home;
// (b) and (c) from a copy of a home signed in once through the local service, with
// a playlist holding one local video and the start-up profile on, so the program
// opens on the library page.
// PALVO_BENCH_COMPARE may name another build's program, launched by turns with
// this one, so two builds are measured in the same run.
#include "core/media/mpv_library.h"
#include "hooked_program.h"
#include "support/library_home.h"
#include "support/smoke.h"
#include "test_clips.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Launches the program and mpv by turns, reads times and memory from outside, and prints medians
// with their ratios. Palvo runs the program in a temporary home, asks its hook for paint, frame
// and stall marks over a local socket and clicks with xdotool; Mpv and libmpvLoadfileMs() give the
// figures to compare with. main() prepares one signed-in home, then per round runs launchFresh,
// launchLibrary and the mpv measurements, collecting values in Series. A failed step ends the
// rounds, and the program returns 1 without printing a table.
constexpr int kHangMs = 60000;

// The launch time taken here is subtracted from marks that the program reports, so both sides must
// read the same clock. On Linux the steady clock is common to all processes; a wall clock could be
// set back or forward in between.
qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Polls `ready` until it gives a value; nothing after kHangMs.
template<typename T>
std::optional<T> waitFor(const std::function<std::optional<T>()> &ready, int pollMs = 2)
{
    // The limit in microseconds: 60000 ms gives 60,000,000. It is looked at between polls, so a
    // slow `ready` can run past it.
    const qint64 end = nowUs() + qint64(kHangMs) * 1000;
    while (nowUs() < end) {
        if (std::optional<T> v = ready())
            return v;
        QThread::msleep(pollMs);
    }
    return std::nullopt;
}

// Sums over a process tree as filled by memoryOfTree(). Memory shared by several processes counts
// in each of them.
struct Memory
{
    double rssMb = 0;
    int threads = 0;
    int processes = 0;
    int webProcesses = 0;
};

// Value of one line of a /proc status text. The colon is part of the match, so a name that merely
// begins like another is not taken. "VmRSS:   204800 kB" gives "204800 kB"; a missing field gives
// an empty array.
QByteArray procField(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

// Resident memory and threads of a process and everything it started.
Memory memoryOfTree(qint64 root)
{
    QList<qint64> tree{root};
    bool grew = true;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    // Passes are repeated until one adds nothing, because a child can be listed before its parent.
    // The names sort as text, so with root 50, child 900 and grandchild 1000 the first pass meets
    // 1000 before 900 is known, and the second pass adds it.
    while (grew) {
        grew = false;
        for (const QString &p : pids) {
            bool isPid = false;
            const qint64 pid = p.toLongLong(&isPid);
            if (!isPid || tree.contains(pid))
                continue;
            QFile f(QStringLiteral("/proc/%1/status").arg(pid));
            // A process may have ended since the listing was made; it is left out.
            if (!f.open(QIODevice::ReadOnly))
                continue;
            if (tree.contains(procField(f.readAll(), "PPid").toLongLong())) {
                tree.append(pid);
                grew = true;
            }
        }
    }
    Memory m;
    for (qint64 pid : tree) {
        QFile f(QStringLiteral("/proc/%1/status").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray status = f.readAll();
        // The kernel gives the value in kB, so "204800 kB" adds 200. A process without the field
        // adds 0.
        m.rssMb += procField(status, "VmRSS").split(' ').value(0).toDouble() / 1024.0;
        m.threads += procField(status, "Threads").toInt();
        ++m.processes;
        if (procField(status, "Name").startsWith("QtWebEngine"))
            ++m.webProcesses;
    }
    return m;
}

// Makes the run folder, readable by its owner alone as XDG_RUNTIME_DIR has to be. The rest of the
// home is left as it is, so this also works on a home that was just copied.
QString freshHome(QTemporaryDir &dir)
{
    const QString home = dir.path();
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return home;
}

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // Keeps the part of the path below `from`: with from "/a/home", the entry "/a/home/data/x"
        // goes to `to` plus "/data/x".
        const QString target = to + source.mid(from.size());
        // Directories are made and files copied as the iterator meets them. QFile::copy does not
        // overwrite, so a file already present in the target makes the whole copy fail.
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(source, target))
            return false;
    }
    return true;
}

// One run of the program with its hook.
class Palvo
{
public:
    // From a fresh home, or from a copy of `prepared`.
    Palvo(const QString &program, int servicePort, const QString &logFile, const QString &prepared = {})
        : m_program(program)
    {
        // Copied before freshHome(), which then makes the run folder if the copy brought none and
        // sets its permissions. A failed copy shows in ready(), which has to be asked before
        // start().
        if (!prepared.isEmpty())
            m_ready = copyTree(prepared, m_home.path());
        const QString home = freshHome(m_home);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The folders the preparing device used.
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("PALVO_SERVICE_URL"), QStringLiteral("http://127.0.0.1:%1").arg(servicePort));
        // Names the socket that the program's hook listens on; ask() connects to the same name.
        env.insert(QStringLiteral("PALVO_TEST_HOOK"), m_hookName = home + QStringLiteral("/run/hook"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        // The taps come from xdotool through the X server, so the window must be an X11 one even
        // when the desktop offers something else.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        // Without the address the program does not find the desktop's session bus through this
        // variable, so the run depends less on the session around it.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Appended, since the launches of one run share a single log.
        m_process.setStandardOutputFile(logFile, QIODevice::Append);
    }
    ~Palvo()
    {
        m_socket.reset();
        m_process.kill();
        // Waits for the process to be gone before m_home is destroyed, so that nothing is still
        // writing in the folder being removed.
        m_process.waitForFinished(kHangMs);
    }

    bool ready() const { return m_ready; }
    qint64 start()
    {
        // Taken before the launch, so creating the process counts as part of the start-up time.
        const qint64 at = nowUs();
        m_process.start(m_program, {});
        return at;
    }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    // Sends one request as a line of JSON and waits for the one-line reply. The connection is made
    // on first need and again after it was lost. An empty object means that the hook does not
    // answer yet or gave no reply in time; the callers' value() lookups then fall back to
    // defaults, so a poll simply goes on.
    QJsonObject ask(const QJsonObject &request)
    {
        if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState) {
            m_socket = std::make_unique<QLocalSocket>();
            m_socket->connectToServer(m_hookName);
            if (!m_socket->waitForConnected(100)) {
                m_socket.reset();
                return {};
            }
        }
        m_socket->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        m_socket->waitForBytesWritten(kHangMs);
        // A reply may arrive in several parts, so reading waits until its line is complete.
        while (!m_socket->canReadLine()) {
            if (!m_socket->waitForReadyRead(kHangMs))
                return {};
        }
        return QJsonDocument::fromJson(m_socket->readLine()).object();
    }

    // The moment the first page was painted.
    std::optional<qint64> firstPagePainted()
    {
        return waitFor<qint64>([this]() -> std::optional<qint64> {
            // A program that has ended gives -1 at once instead of using up the time limit;
            // launchFresh treats it like no value.
            if (!running())
                return qint64(-1);
            const QJsonObject painted = ask({{QStringLiteral("cmd"), QStringLiteral("marks")}})
                                            .value(QStringLiteral("firstPaintUs"))
                                            .toObject();
            std::optional<qint64> first;
            // Finds the earliest mark over the painted routes: 900 and 700 give 700. While no
            // route has been painted, `first` stays empty and the poll goes on.
            for (const QJsonValue &v : painted)
                first = std::min(first.value_or(v.toInteger()), v.toInteger());
            // Kept so that pagePainted can look up single routes and their times without asking
            // again.
            m_painted = painted;
            return first;
        });
    }
    const QJsonObject &painted() const { return m_painted; }

    QJsonObject widget(const QString &path)
    {
        return ask({{QStringLiteral("cmd"), QStringLiteral("widget")}, {QStringLiteral("path"), path}});
    }
    QString route() { return ask({{QStringLiteral("cmd"), QStringLiteral("route")}}).value(QStringLiteral("route")).toString(); }
    // The UI thread's longest stall since the last reset, in ms; `reset` starts a new count.
    double longestStallMs(bool reset)
    {
        // The hook counts in microseconds: 16500 gives 16.5 ms. No answer reads as 0.
        return double(ask({{QStringLiteral("cmd"), QStringLiteral("stalls")}, {QStringLiteral("reset"), reset}})
                          .value(QStringLiteral("longestUs"))
                          .toInteger())
            / 1000.0;
    }

    // Real pointer input on the centre of a shown widget, repeated (a click may be
    // lost while the page is still laid out) until `done` holds.
    bool tapUntil(const QString &path, const std::function<bool()> &done)
    {
        // The poll has three outcomes: true when `done` holds, false when the program has ended,
        // and no value to try again after 20 ms.
        return waitFor<bool>([&]() -> std::optional<bool> {
                   if (!running())
                       return false;
                   // Looked at before clicking, because a second click after the first took effect
                   // would land on whatever is there by then.
                   if (done())
                       return true;
                   const QJsonObject w = widget(path);
                   if (!w.value(QStringLiteral("visible")).toBool())
                       return std::nullopt;
                   // Centre of the widget: x 100 with width 60 gives 130. xdotool moves the
                   // pointer in screen coordinates, so the hook has to report those and not
                   // positions within the window.
                   const int x = w.value(QStringLiteral("x")).toInt() + w.value(QStringLiteral("w")).toInt() / 2;
                   const int y = w.value(QStringLiteral("y")).toInt() + w.value(QStringLiteral("h")).toInt() / 2;
                   QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x),
                                                                 QString::number(y), QStringLiteral("click"),
                                                                 QStringLiteral("1")});
                   // Gives the click at least 2 s, 100 checks with 20 ms between them, to take
                   // effect before another one is sent.
                   for (int i = 0; i < 100 && running(); ++i) {
                       if (done())
                           return true;
                       QThread::msleep(20);
                   }
                   return std::nullopt;
               }, 20).value_or(false);
    }

    // The first frame of the first video view with the tap before it, in us.
    std::optional<std::pair<qint64, qint64>> firstFrame()
    {
        return waitFor<std::pair<qint64, qint64>>([this]() -> std::optional<std::pair<qint64, qint64>> {
            // A pair of -1 stands for a program that has ended; the caller refuses a tap time that
            // is not above 0.
            if (!running())
                return std::pair<qint64, qint64>(-1, -1);
            const QJsonArray frames =
                ask({{QStringLiteral("cmd"), QStringLiteral("marks")}}).value(QStringLiteral("firstFrames")).toArray();
            if (frames.isEmpty())
                return std::nullopt;
            const QJsonObject f = frames.first().toObject();
            // Both times come from the program itself, so the delay of this polling and of the
            // socket is not in their difference.
            return std::pair(f.value(QStringLiteral("tapUs")).toInteger(), f.value(QStringLiteral("frameUs")).toInteger());
        });
    }

private:
    QString m_program;
    // Declared before m_process, so the process object is destroyed first and the folder
    // afterwards.
    QTemporaryDir m_home;
    bool m_ready = true;
    QString m_hookName;
    QProcess m_process;
    std::unique_ptr<QLocalSocket> m_socket;
    QJsonObject m_painted;
};

// mpv with its window on the same display, driven through its JSON socket.
class Mpv
{
public:
    explicit Mpv(bool paused)
    {
        // Gives the control socket a folder of its own, so instances started one after another do
        // not share a socket.
        freshHome(m_home);
        m_ipc = m_home.path() + QStringLiteral("/run/mpv");
        // The user's mpv configuration is left out, since its settings could change what is
        // measured, and the null audio output makes the run independent of a sound device.
        m_arguments = {QStringLiteral("--no-config"), QStringLiteral("--vo=x11"), QStringLiteral("--ao=null"),
                       QStringLiteral("--force-window=yes"), QStringLiteral("--input-ipc-server=") + m_ipc,
                       QStringLiteral("--really-quiet")};
        // Paused for the launch time, where the first frame is what counts. Otherwise the clip
        // loops, because mpv must still be playing when its memory is read after the idle time.
        if (paused)
            m_arguments << QStringLiteral("--pause");
        else
            m_arguments << QStringLiteral("--loop-file=inf");
        m_arguments << TestClips::quadrants();
    }
    ~Mpv()
    {
        m_process.kill();
        m_process.waitForFinished(kHangMs);
    }

    qint64 start()
    {
        const qint64 at = nowUs();
        m_process.start(QStringLiteral("mpv"), m_arguments);
        return at;
    }
    qint64 pid() const { return m_process.processId(); }

    // The moment mpv had drawn the clip's first frame in its window.
    std::optional<qint64> firstFrameShown()
    {
        QLocalSocket socket;
        const bool connected = waitFor<bool>([&]() -> std::optional<bool> {
                                   if (m_process.state() == QProcess::NotRunning)
                                       return false;
                                   // The socket appears some time after the launch, so connecting
                                   // is tried again until it succeeds or mpv ends. The wait
                                   // between tries is 1 ms because it adds to the time being
                                   // measured.
                                   socket.connectToServer(m_ipc);
                                   if (socket.waitForConnected(50))
                                       return true;
                                   // Puts the socket back to unconnected, the state the next
                                   // connectToServer needs.
                                   socket.abort();
                                   return std::nullopt;
                               }, 1).value_or(false);
        if (!connected)
            return std::nullopt;
        // The frame may already be up by the time the socket answers.
        socket.write("{\"command\":[\"get_property\",\"vo-configured\"],\"request_id\":1}\n");
        const qint64 end = nowUs() + qint64(kHangMs) * 1000;
        while (nowUs() < end && socket.state() == QLocalSocket::ConnectedState) {
            // Waits at most a second at a time, so the deadline and the state of the connection
            // are looked at again.
            if (!socket.canReadLine() && !socket.waitForReadyRead(1000))
                continue;
            while (socket.canReadLine()) {
                const QJsonObject o = QJsonDocument::fromJson(socket.readLine()).object();
                // Either of two lines will do: the event, if the frame comes after connecting, or
                // a true answer to the property request, if the output was already up. Should the
                // answer be false, the loop goes on until the event. The time is taken here, when
                // the line is read.
                if (o.value(QStringLiteral("event")).toString() == QLatin1String("playback-restart"))
                    return nowUs();
                if (o.value(QStringLiteral("request_id")).toInt() == 1 && o.value(QStringLiteral("data")).toBool())
                    return nowUs();
            }
        }
        return std::nullopt;
    }

private:
    QTemporaryDir m_home;
    QString m_ipc;
    QStringList m_arguments;
    QProcess m_process;
};

// libmpv in this process with its own window: from `loadfile` of the clip to the
// first frame shown (playback restarted), on a fresh player as the program's first
// video has. Negative when libmpv fails.
double libmpvLoadfileMs()
{
    const MpvApi *mpv = MpvLibrary::api();
    if (!mpv)
        return -1;
    mpv_handle *h = mpv->create();
    if (!h)
        return -1;
    // Set before initialize(), so the player starts with its window, without sound and without
    // quitting for lack of a file.
    for (const auto &[name, value] : {std::pair{"vo", "x11"}, {"ao", "null"}, {"force-window", "yes"}, {"idle", "yes"},
                                      {"terminal", "no"}})
        mpv->set_option_string(h, name, value);
    double ms = -1;
    if (mpv->initialize(h) >= 0) {
        // The window is up once the idle player says so.
        for (bool idle = false; !idle;) {
            const mpv_event *e = mpv->wait_event(h, kHangMs / 1000.0);
            // wait_event returns this event when its time runs out, here after 60 s.
            if (e->event_id == MPV_EVENT_NONE)
                break;
            idle = e->event_id == MPV_EVENT_IDLE;
        }
        const QByteArray clip = TestClips::quadrants().toUtf8();
        const char *command[] = {"loadfile", clip.constData(), nullptr};
        // Starts after the idle event, so creating the player and its window is not counted, only
        // loading the clip.
        const qint64 at = nowUs();
        if (mpv->command(h, command) >= 0) {
            for (;;) {
                const mpv_event *e = mpv->wait_event(h, kHangMs / 1000.0);
                // A timeout, or the file ending before playback restarted, leaves ms at -1, which
                // main() reports as a failure.
                if (e->event_id == MPV_EVENT_NONE || e->event_id == MPV_EVENT_END_FILE)
                    break;
                if (e->event_id == MPV_EVENT_PLAYBACK_RESTART) {
                    ms = double(nowUs() - at) / 1000.0;
                    break;
                }
            }
        }
    }
    // Reached on success and on each failure after create(), so the handle is freed in all these
    // cases.
    mpv->terminate_destroy(h);
    return ms;
}

// One value per launch for a single quantity. With no values both results are 0, which printRow()
// takes as nothing to divide by.
struct Series
{
    std::vector<double> values;
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double median() const
    {
        if (values.empty())
            return 0;
        // Sorts a copy, so the values keep the order of the launches.
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        // The middle value, or the mean of the two middle ones: 1, 3, 4 give 3, and 1, 2, 3, 4
        // give 2.5.
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
};

// Prints one quantity for both sides. The ratio is ours over theirs, so above 1 means more time or
// memory than mpv; 0.00 stands for a comparison without a value.
void printRow(const char *what, const Series &ours, const Series &theirs, const char *unit)
{
    std::printf("%-44s palvo min %8.1f median %8.1f | mpv min %8.1f median %8.1f %s | ratio of medians %.2f\n",
                what, ours.min(), ours.median(), theirs.min(), theirs.median(), unit,
                theirs.median() > 0 ? ours.median() / theirs.median() : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("bench_startup needs an X server (DISPLAY)\n", stderr);
        return 1;
    }
    // libmpv needs the C numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    const int launches = benchAmount(5, 1);
    const int idleMs = benchAmount(5000, 500);
    ClosedPort service;
    const QString log = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_startup.log"));
    // The launches append to this file, so what an earlier run left is removed first.
    QFile::remove(log);
    QTemporaryDir preparedDir;
    // Made once; each launchLibrary works on its own copy, so what one launch changes does not
    // reach the next.
    const QString prepared = prepareLibraryHome(preparedDir.path(), {{TestClips::quadrants(), 6000}});
    if (prepared.isEmpty()) {
        std::fputs("the signed-in library home could not be prepared\n", stderr);
        return 1;
    }

    // The results of one program over the launches. webProcesses keeps the highest count seen and
    // not a series.
    struct Program
    {
        QString path;
        Series paintedMs, signInMs, signInRssMb, libraryMs, rssMb, threads, openMs;
        Series idleStallMs, openStallMs; // the UI thread's longest stall: idle on the library page, opening
        int webProcesses = 0;
    };
    std::vector<Program> programs{{hookedProgramPath(), {}, {}, {}, {}, {}, {}, {}, {}, {}}};
    // The other program is driven through the same class, so it must answer the same hook commands
    // and use the same widget names and routes.
    if (const QString other = qEnvironmentVariable("PALVO_BENCH_COMPARE"); !other.isEmpty())
        programs.push_back({other, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    // Returns false so that a launch can report the failure and end in one statement.
    const auto failedToPaint = [&](const Program &p) {
        std::fprintf(stderr, "%s painted no page; its output: %s\n", qPrintable(p.path), qPrintable(log));
        return false;
    };
    // From a fresh home: to the first page, on to the sign-in page, then idle.
    // Until the program reports `route` painted; false when it ends first.
    const auto pagePainted = [](Palvo &palvo, const QString &route) {
        return waitFor<bool>([&]() -> std::optional<bool> {
                   // Called to refresh painted(), not for its result; the time of the wanted route
                   // is read from there afterwards.
                   palvo.firstPagePainted();
                   // Tested before running(), so a route that was painted still counts if the
                   // program ended just after.
                   if (palvo.painted().contains(route))
                       return true;
                   if (!palvo.running())
                       return false;
                   return std::nullopt;
               }, 5).value_or(false);
    };
    const auto launchFresh = [&](Program &p) {
        Palvo palvo(p.path, service.port(), log);
        const qint64 launched = palvo.start();
        const std::optional<qint64> painted = palvo.firstPagePainted();
        // No value means the time ran out, and -1 that the program ended.
        if (!painted || *painted < 0)
            return failedToPaint(p);
        p.paintedMs.values.push_back(double(*painted - launched) / 1000.0);
        // The page a user without an answer from the service lands on.
        if (!pagePainted(palvo, QStringLiteral("/sign-in")))
            return failedToPaint(p);
        // Measured from the launch and not from the first page, so it includes the time in
        // paintedMs.
        p.signInMs.values.push_back(double(palvo.painted().value(QStringLiteral("/sign-in")).toInteger() - launched) / 1000.0);
        QThread::msleep(idleMs);
        const Memory m = memoryOfTree(palvo.pid());
        p.signInRssMb.values.push_back(m.rssMb);
        return true;
    };
    // Signed in: to the library page, idle there, then the playlist and a tap on its video.
    const auto launchLibrary = [&](Program &p) {
        Palvo palvo(p.path, service.port(), log, prepared);
        if (!palvo.ready()) {
            std::fputs("the prepared home could not be copied\n", stderr);
            return false;
        }
        const qint64 launched = palvo.start();
        if (!pagePainted(palvo, QStringLiteral("/library")))
            return failedToPaint(p);
        p.libraryMs.values.push_back(double(palvo.painted().value(QStringLiteral("/library")).toInteger() - launched) / 1000.0);
        // Starts a new count, so stalls from the start-up are not taken for stalls of the idle
        // page.
        palvo.longestStallMs(true);
        QThread::msleep(idleMs);
        // Read before the /proc scan and the taps, so it covers the idle time alone.
        p.idleStallMs.values.push_back(palvo.longestStallMs(false));
        const Memory m = memoryOfTree(palvo.pid());
        p.rssMb.values.push_back(m.rssMb);
        p.threads.values.push_back(m.threads);
        p.webProcesses = std::max(p.webProcesses, m.webProcesses);

        const QString row = QStringLiteral("playlistPage/video-*");
        // Opens a playlist and waits until one of its video rows is visible, which shows that the
        // page is there.
        if (!palvo.tapUntil(QStringLiteral("libraryPage/pl-*"),
                            [&] { return palvo.widget(row).value(QStringLiteral("visible")).toBool(); })) {
            std::fprintf(stderr, "%s: the playlist did not open (route %s)\n", qPrintable(p.path), qPrintable(palvo.route()));
            return false;
        }
        // The row was found by a pattern; its actual name is asked for here, so that the tap goes
        // to the title inside that same row.
        const QString title = QStringLiteral("playlistPage/") + palvo.widget(row).value(QStringLiteral("name")).toString()
            + QStringLiteral("/title");
        // Counts anew from just before the tap, which leaves out what opening the playlist cost.
        palvo.longestStallMs(true);
        if (!palvo.tapUntil(title, [&] { return palvo.route().startsWith(QLatin1String("/player/")); })) {
            std::fprintf(stderr, "%s: the player did not open (route %s)\n", qPrintable(p.path), qPrintable(palvo.route()));
            return false;
        }
        const std::optional<std::pair<qint64, qint64>> frame = palvo.firstFrame();
        // The tap time is -1 when the program ended and 0 when the hook gave none; neither can be
        // subtracted from.
        if (!frame || frame->first <= 0) {
            std::fprintf(stderr, "%s: the player showed no frame; its output: %s\n", qPrintable(p.path), qPrintable(log));
            return false;
        }
        // Both marks are in microseconds: a tap at 2,000,000 and a frame at 2,350,000 give 350 ms.
        p.openMs.values.push_back(double(frame->second - frame->first) / 1000.0);
        p.openStallMs.values.push_back(palvo.longestStallMs(false));
        return true;
    };

    Series mpvShownMs, mpvRssMb, mpvThreads, loadfileMs;
    bool failed = false;
    for (int i = 0; i < launches && !failed; ++i) {
        // Once a launch has failed, the || skips the remaining programs of the round.
        for (Program &p : programs)
            failed = failed || !launchFresh(p) || !launchLibrary(p);
        if (failed)
            break;
        {
            // The block ends this mpv before the next one starts, so the two never run side by
            // side.
            Mpv mpv(true);
            const qint64 launched = mpv.start();
            const std::optional<qint64> shown = mpv.firstFrameShown();
            if (!shown) {
                std::fputs("mpv showed no frame\n", stderr);
                failed = true;
                break;
            }
            mpvShownMs.values.push_back(double(*shown - launched) / 1000.0);
        }
        {
            Mpv mpv(false);
            mpv.start();
            // The memory is read only after a frame was shown and the idle time has passed, as for
            // the program.
            if (!mpv.firstFrameShown()) {
                std::fputs("mpv showed no frame\n", stderr);
                failed = true;
                break;
            }
            QThread::msleep(idleMs);
            const Memory m = memoryOfTree(mpv.pid());
            mpvRssMb.values.push_back(m.rssMb);
            mpvThreads.values.push_back(m.threads);
        }
        const double loadfile = libmpvLoadfileMs();
        if (loadfile < 0) {
            std::fputs("libmpv showed no frame\n", stderr);
            failed = true;
            break;
        }
        loadfileMs.values.push_back(loadfile);
    }
    if (failed)
        return 1;

    // Printed with the results because other work on the machine affects the times; zeros appear
    // when the averages can't be read.
    double load[3] = {};
    const bool haveLoad = getloadavg(load, 3) == 3;
    std::printf("%d alternating launches; idle %d ms before the memory is read; load average %.2f %.2f %.2f\n", launches,
                idleMs, haveLoad ? load[0] : 0.0, haveLoad ? load[1] : 0.0, haveLoad ? load[2] : 0.0);
    // Every program is set against the same mpv values from this run, which makes the rows of two
    // builds comparable.
    for (const Program &p : programs) {
        std::printf("%s\n", qPrintable(p.path));
        printRow("(a) launch to first page painted", p.paintedMs, mpvShownMs, "ms");
        std::printf("    the sign-in page (fresh home, no service answer) painted: min %.1f median %.1f ms\n",
                    p.signInMs.min(), p.signInMs.median());
        printRow("    signed in: launch to library page painted", p.libraryMs, mpvShownMs, "ms");
        printRow("(b) tap on a video row to its first frame", p.openMs, loadfileMs, "ms");
        std::printf("    (mpv column: libmpv's loadfile to its first frame)\n");
        std::printf("    UI thread's longest stall from the tap to the first frame: median %.1f ms; idle on the library "
                    "page: median %.1f ms; ratio %.2f\n",
                    p.openStallMs.median(), p.idleStallMs.median(),
                    p.idleStallMs.median() > 0 ? p.openStallMs.median() / p.idleStallMs.median() : 0.0);
        printRow("(c) resident memory idle on the library page", p.rssMb, mpvRssMb, "MB");
        std::printf("    on the sign-in page (fresh home): min %.1f median %.1f MB\n", p.signInRssMb.min(),
                    p.signInRssMb.median());
        std::printf("    threads: palvo median %.0f, mpv median %.0f; web engine processes while idle: %d\n",
                    p.threads.median(), mpvThreads.median(), p.webProcesses);
        // The three main ratios again on one line: first page, tap to frame, and idle memory, each
        // from medians.
        std::printf("ratio a=%.2f b=%.2f c=%.2f\n", p.paintedMs.median() / mpvShownMs.median(),
                    p.openMs.median() / loadfileMs.median(), p.rssMb.median() / mpvRssMb.median());
    }
    return 0;
}
