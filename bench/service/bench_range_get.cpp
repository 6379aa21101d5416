// Reading a 256 MiB stored video in 1 MiB ranges over loopback, against reading the same file
// from disk in 1 MiB pieces. Also reports the service's peak memory after a 200+ MiB streamed PUT.
#include "ratio_reporter.h"
#include "service_fixture.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Compares fetching one large stored video from the service in ranges with reading its blob
// straight from disk. Before any benchmark runs, prepare() uploads the video through the signed
// URL and fills g_path for the HTTP side and g_blobFile for the disk side, so both read the same
// bytes in the same piece size. RawClient does the HTTP reads over a plain socket. RatioReporter
// prints the quotient of the two times after the table.
constexpr std::size_t kSize = 256u << 20;
constexpr std::size_t kPiece = 1u << 20;
std::unique_ptr<ServiceFixture> g_svc;
std::string g_host, g_path, g_blobFile;
// Set once by prepare() and shown as a counter of the range benchmark; -1 when the value could not
// be read.
double g_peakRssMb = 0;
std::vector<char> g_buf(kPiece);

// Takes the VmHWM line, the kernel's high-water mark of resident memory in kB. A line holding
// "204800 kB" gives 200.0. The result is -1 when the file cannot be opened or has no such line.
double peakRssMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

bool prepare()
{
    const QJsonObject account = g_svc->newDeviceAccount();
    const QString token = account.value("token").toString();
    const QJsonObject sign = g_svc->post("/api/uploads/sign", {{"durationMs", 1000}, {"sizeBytes", double(kSize)}, {"title", "big"},
                                                               {"contentHash", "big"}, {"extension", "mp4"}}, token).json();
    const QString id = sign.value("videoId").toString();
    const QUrl put(sign.value("url").toString());
    httplib::Client client("127.0.0.1", g_svc->port());
    client.set_write_timeout(120);
    std::vector<char> piece(kPiece, 'x');
    // The body comes from a provider that httplib calls until kSize bytes are sent, so the client
    // holds one piece of it rather than 256 MiB.
    auto res = client.Put(
        (put.path() + "?" + put.query(QUrl::FullyEncoded)).toStdString(), kSize,
        [&](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            const std::size_t n = std::min(length, kPiece);
            // Offsets advance by whole pieces, so this is the piece's index: offset 3 MiB gives 3.
            // The 256 pieces thus start with the bytes 0 to 255 and no two are alike.
            piece[0] = char(offset / kPiece);
            return sink.write(piece.data(), n);
        },
        "application/octet-stream");
    if (!res || res->status != 200)
        return false;
    // Read before the completion call and the range reads, so the peak covers the service up to
    // the end of the upload.
    g_peakRssMb = peakRssMb(g_svc->pid());
    if (g_svc->post("/api/uploads/" + id + "/complete", {}, token).status != 200)
        return false;
    const QUrl get(g_svc->get("/api/videos/" + id + "/url", token).json().value("url").toString());
    // Path and query stay in encoded form because RawClient copies them into its request line as
    // they are.
    g_path = (get.path() + "?" + get.query(QUrl::FullyEncoded)).toStdString();
    // Follows the folder and file naming of the service's store; if that changes, the disk
    // benchmark has nothing to open.
    g_blobFile = (g_svc->storeDir() + "/blobs/" + account.value("userUid").toString() + "/v_" + id + ".bin").toStdString();
    return true;
}

// Opens the file again in each iteration and reads it at explicit offsets. A pread returns at most
// one piece, so a single short one makes total miss kSize and marks the run as failed.
void BM_ReadFromDisk(benchmark::State &state)
{
    std::vector<char> buf(kPiece);
    for (auto _ : state) {
        const int fd = ::open(g_blobFile.c_str(), O_RDONLY);
        std::size_t total = 0;
        for (std::size_t off = 0; off < kSize; off += kPiece)
            total += static_cast<std::size_t>(::pread(fd, buf.data(), kPiece, static_cast<off_t>(off)));
        ::close(fd);
        if (total != kSize)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// A plain keep-alive HTTP/1.1 client with large reads, so the service is what gets measured.
class RawClient {
public:
    explicit RawClient(int port) : m_port(port) { connectNow(); }
    void connectNow()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Bytes left from the old connection must not be taken for the start of the next answer.
        m_pending.clear();
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(m_port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { ::close(m_fd); }

    // Status of one GET; the body lands in `out`.
    int get(const std::string &path, const std::string &range, std::vector<char> &out, std::size_t &length)
    {
        const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + range + "\r\n\r\n";
        // Every failure in here returns 0, which can't equal the 206 the caller wants.
        if (!m_ok || ::send(m_fd, req.data(), req.size(), 0) != static_cast<ssize_t>(req.size()))
            return 0;
        std::string head;
        std::size_t end;
        // One recv may bring the head together with the first part of the body; what follows the
        // blank line stays in m_pending for the copy below.
        while ((end = m_pending.find("\r\n\r\n")) == std::string::npos) {
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return 0;
            m_pending.append(buf, static_cast<std::size_t>(n));
        }
        head = m_pending.substr(0, end);
        m_pending.erase(0, end + 4);
        const auto at = head.find("Content-Length: ");
        // 16 is the length of "Content-Length: ". The name is matched in exactly this spelling,
        // and a missing header counts as an empty body.
        length = at == std::string::npos ? 0 : std::stoull(head.substr(at + 16));
        // `out` is never grown, so a body larger than the caller's buffer is refused before
        // anything is copied.
        if (length > out.size())
            return 0;
        // The part of the body that came with the head is copied first; the rest is received
        // directly into `out` behind it.
        std::size_t got = std::min(length, m_pending.size());
        std::memcpy(out.data(), m_pending.data(), got);
        m_pending.erase(0, got);
        while (got < length) {
            const ssize_t n = ::recv(m_fd, out.data() + got, length - got, 0);
            if (n <= 0)
                return 0;
            got += static_cast<std::size_t>(n);
        }
        if (head.find("Connection: close") != std::string::npos)
            connectNow(); // the server ends this connection after its answer
        // In "HTTP/1.1 206 ..." the status code is the three characters from position 9.
        return std::stoi(head.substr(9, 3));
    }

private:
    int m_port;
    int m_fd = -1;
    bool m_ok = false;
    std::string m_pending;
};

void BM_RangeGetOverLoopback(benchmark::State &state)
{
    RawClient client(g_svc->port());
    for (auto _ : state) {
        std::size_t total = 0;
        for (std::size_t off = 0; off < kSize; off += kPiece) {
            // Both ends of an HTTP range are inclusive, hence the -1: the second piece is
            // "bytes=1048576-2097151".
            const std::string range = "bytes=" + std::to_string(off) + "-" + std::to_string(off + kPiece - 1);
            std::size_t got = 0;
            if (client.get(g_path, range, g_buf, got) != 206) {
                state.SkipWithError("range GET failed");
                return;
            }
            total += got;
        }
        if (total != kSize)
            state.SkipWithError("short body");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
    state.counters["service_peak_rss_mb_after_256mib_put"] = g_peakRssMb;
}

} // namespace

BENCHMARK(BM_ReadFromDisk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RangeGetOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_svc = std::make_unique<ServiceFixture>(ServiceFixture::Options{false, {}}); // as in a normal run
    if (!g_svc->isRunning() || !prepare())
        return 1;
    // The names are looked for inside the full benchmark names, so they must stay parts of the
    // function names above.
    RatioReporter reporter("ReadFromDisk", "RangeGetOverLoopback", 2);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_svc.reset();
    return 0;
}
