// A launch's hand-over to the running instance (connect, peer check, ping,
// link, acknowledgement) against a bare local-socket connect-and-echo, both
// served by a forked copy of this program. Goal: at most 3x the bare echo.
#include "hand_over_protocol.h"
#include "posix/hand_over_client.h"
#include "posix/instance_server.h"
#include "posix/peer_check.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Both paths are set in main before the fork, so parent and child hold the same values and need
// not exchange them.
std::string g_handOverPath;
std::string g_echoPath;

// Runs in the forked child only. It never returns, because main's QTemporaryDir was copied by the
// fork, and destroying that copy would remove the directory while the parent still uses it.
[[noreturn]] void serve(int readyFd, int argc, char **argv)
{
    // The kernel sends SIGTERM when the parent goes away, so an early return or crash there does
    // not leave the server running.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    InstanceServer server(QString::fromStdString(g_handOverPath), QString::fromStdString(PeerCheck::ownExecutablePath()));
    QLocalServer echo;
    QObject::connect(&echo, &QLocalServer::newConnection, &echo, [&echo] {
        // One newConnection signal can stand for several waiting sockets, so the loop takes them
        // until none is left.
        while (QLocalSocket *s = echo.nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::readyRead, s, [s] { s->write(s->readAll()); });
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    // The parent gets 'y' only if both servers listen; if the first fails, the second is not
    // tried.
    const bool ok = server.listen() && echo.listen(QString::fromStdString(g_echoPath));
    const char byte = ok ? 'y' : 'n';
    (void)!write(readyFd, &byte, 1);
    ::_exit(app.exec());
}

void BM_BareConnectAndEcho(benchmark::State &state)
{
    // The link is the one the hand-over sends, and it is encoded once, outside the timed loop.
    const std::string frame = HandOver::encode(HandOver::Type::Link, "palvo://join/AbC_-1");
    for (auto _ : state) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(g_echoPath));
        if (!socket.waitForConnected(2000)) {
            state.SkipWithError("no echo server");
            break;
        }
        socket.write(frame.data(), qint64(frame.size()));
        qint64 got = 0;
        // A local socket is a byte stream, so the echo may come back in pieces; they are counted
        // until the whole frame is back.
        while (got < qint64(frame.size()) && socket.waitForReadyRead(2000))
            got += socket.readAll().size();
        benchmark::DoNotOptimize(got);
    }
}

void BM_HandOverRoundTrip(benchmark::State &state)
{
    PosixInstanceFinder finder(g_handOverPath, PeerCheck::ownExecutablePath());
    for (auto _ : state) {
        // The finder is reused, but find, ping and handOver run anew in each iteration, and the
        // first one to fail ends the benchmark.
        auto peer = finder.find();
        if (!peer || !peer->ping(2000ms) || !peer->handOver("palvo://join/AbC_-1", 2000ms)) {
            state.SkipWithError("hand-over failed");
            break;
        }
    }
}

BENCHMARK(BM_BareConnectAndEcho)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandOverRoundTrip)->Unit(benchmark::kMicrosecond);

// Prints the hand-over's time as a multiple of the bare echo's.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Aggregates such as mean or median are skipped. With repetitions, the last one's time is
    // kept.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            if (run.benchmark_name().find("BareConnectAndEcho") != std::string::npos)
                m_bare = run.GetAdjustedRealTime();
            else if (run.benchmark_name().find("HandOverRoundTrip") != std::string::npos)
                m_handOver = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // A filter can leave one benchmark out, which keeps its time at 0 and would make the ratio
        // meaningless.
        if (m_bare > 0 && m_handOver > 0)
            std::printf("hand-over / bare echo: %.2fx (goal: at most 3x)\n", m_handOver / m_bare);
    }

private:
    double m_bare = 0;
    double m_handOver = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    g_handOverPath = dir.filePath(QStringLiteral("handover")).toStdString();
    g_echoPath = dir.filePath(QStringLiteral("echo")).toStdString();
    int ready[2];
    if (pipe(ready) != 0)
        return 1;
    // Forking comes before any QCoreApplication exists, so each process builds its own and shares
    // no event loop state.
    const pid_t child = fork();
    if (child == 0)
        serve(ready[1], argc, argv);
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1 || byte != 'y') {
        std::fputs("the serving process did not come up\n", stderr);
        return 1;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    // The child has been reaped by now, so the directory holding both sockets is removed only
    // after the server has ended.
    return 0;
}
