// GET /version.json over loopback while 16 clients hold connections open by sending one header
// line every 4 s, against the same request with no slow client, same run. Reports both medians
// and their ratio.
#include "service_fixture.h"
#include "support/smoke.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Measures how long a small GET takes on an otherwise idle service and again while slow clients
// occupy connections. SlowClients keeps its sockets busy from a thread of its own, while measure()
// times requests on the benchmark's thread and stores the median in one of two globals. main()
// divides the two medians once both benchmarks have run.
std::unique_ptr<ServiceFixture> g_svc;
double g_medianAlone = 0, g_medianBeside = 0;

int connectSlow(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // The blank line that would end the header block is left out, so the service keeps waiting for
    // more. The -1 drops the string's terminating zero from what is sent.
    const char start[] = "GET /version.json HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ::send(fd, start, sizeof start - 1, MSG_NOSIGNAL);
    return fd;
}

// 16 connections that never finish their header block; one that the service closes is opened again.
class SlowClients {
public:
    explicit SlowClients(int port) : m_port(port)
    {
        for (int i = 0; i < 16; ++i)
            m_fds.push_back(connectSlow(port));
        // Started last, when the sockets are in place and the mutex and condition variable,
        // declared after m_thread, are built.
        m_thread = std::thread([this] { run(); });
    }
    ~SlowClients()
    {
        {
            // Set under the lock so that run() can't test m_stop, miss the change and then sleep
            // through the notification.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        // run() replaces entries of m_fds, so the thread must have ended before they are closed
        // here.
        m_thread.join();
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    int reopened() const { return m_reopened; }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        // False after 4 s without a stop, which sends the next round of lines; true as soon as
        // m_stop is set, which ends the thread.
        while (!m_cv.wait_for(lock, std::chrono::seconds(4), [this] { return m_stop; })) {
            for (int &fd : m_fds) {
                const char line[] = "X-Slow: still here\r\n";
                // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
                // SIGPIPE that would end the process. A slot holding -1 is tried again in each
                // round.
                if (fd < 0 || ::send(fd, line, sizeof line - 1, MSG_NOSIGNAL) <= 0) {
                    if (fd >= 0)
                        ::close(fd);
                    fd = connectSlow(m_port);
                    ++m_reopened;
                }
            }
        }
    }

    int m_port;
    std::vector<int> m_fds;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    // Atomic because the benchmark reads it while run() is still counting.
    std::atomic<int> m_reopened{0};
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // For an even count this is the upper of the two middle values: of four, the third.
    return v[v.size() / 2];
}

void measure(benchmark::State &state, double *out)
{
    std::vector<double> times;
    for (auto _ : state) {
        httplib::Client client("127.0.0.1", g_svc->port()); // a new connection each time, as a new client would
        const auto start = std::chrono::steady_clock::now();
        auto res = client.Get("/version.json");
        const auto end = std::chrono::steady_clock::now();
        if (!res || res->status != 200) {
            state.SkipWithError("no answer");
            break;
        }
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    *out = median(times);
    // The library may call the benchmark several times with more iterations; the last call's
    // median is the one that remains.
    state.counters["median_us"] = *out;
}

void BM_VersionAlone(benchmark::State &state) { measure(state, &g_medianAlone); }

void BM_VersionBesideSlowClients(benchmark::State &state)
{
    SlowClients slow(g_svc->port());
    measure(state, &g_medianBeside);
    state.counters["slow_reopened"] = slow.reopened();
}

} // namespace

const double kMinTime = benchSmokeRun() ? 0.01 : 1.0;
BENCHMARK(BM_VersionAlone)->Unit(benchmark::kMicrosecond)->MinTime(kMinTime);
BENCHMARK(BM_VersionBesideSlowClients)->Unit(benchmark::kMicrosecond)->MinTime(kMinTime);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_svc = std::make_unique<ServiceFixture>(ServiceFixture::Options{false, {}}); // as in a normal run
    if (!g_svc->isRunning())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // A benchmark that was filtered out or got no answer leaves its median at 0, and then no ratio
    // is printed.
    if (g_medianAlone > 0 && g_medianBeside > 0)
        std::printf("ratio median BesideSlowClients/Alone: %.2f (target: at most 3)\n", g_medianBeside / g_medianAlone);
    benchmark::Shutdown();
    g_svc.reset();
    return 0;
}
