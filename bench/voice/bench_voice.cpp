// The keyword backend's handling of one full 8192-byte chunk (level, the copy for
// the engine, a push the engine ignores) against a bare sum of squares over the
// same bytes (target: within 3x).
#include "features/voice/model/kws_backend.h"

#include "../service/ratio_reporter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Compares the backend's work on one chunk of sound with a plain loop over the same bytes. The
// idle engine, capture and libraries stand in for the native ones and do next to nothing, so the
// time left is the backend's own. BM_BackendChunk starts the backend with them and then calls
// handleChunk directly, with no audio stream. The two benchmarks build their input with
// speechLikeChunk, which returns the same bytes on every call.
struct IdleEngine final : KeywordEngine
{
    bool init(const QString &) override { return true; }
    bool loadTemplates(const QString &) override { return true; }
    int setThreshold() override { return 0; }
    int reset() override { return 0; }
    int push(const std::int16_t *samples, int) override { return samples[0] == 12345 ? 0 : -1; }
    int shutdown() override { return 0; }
    std::optional<QString> lastError() override { return std::nullopt; }
};

struct IdleCapture final : AudioCapture
{
    // Reports success and drops the callback, so no chunk arrives except those the benchmark hands
    // over.
    Status<QString> startStream(const std::optional<QString> &, int, OnChunk) override { return std::monostate(); }
    void stop() override {}
};

struct IdleLibraries final : KwsLibraries
{
    std::unique_ptr<AudioCapture> loadCapture(const QString &) override { return std::make_unique<IdleCapture>(); }
    std::unique_ptr<KeywordEngine> loadEngine() override { return std::make_unique<IdleEngine>(); }
};

// A sine of amplitude 8000 plus an offset from -100 to 99, which stays well inside 16 bits. Each
// sample is stored low byte first: the first one, -100, becomes 9C FF. As it is not 12345,
// IdleEngine::push returns -1.
QByteArray speechLikeChunk()
{
    QByteArray out;
    for (int i = 0; i < 4096; ++i) {
        const auto s = std::int16_t(8000 * std::sin(i * 0.05) + (i * 37 % 200) - 100);
        out.append(char(s & 0xff));
        out.append(char((s >> 8) & 0xff));
    }
    return out;
}

} // namespace

static void BM_SumOfSquares(benchmark::State &state)
{
    const QByteArray chunk = speechLikeChunk();
    for (auto _ : state) {
        const auto *b = reinterpret_cast<const unsigned char *>(chunk.constData());
        double sum = 0;
        for (qsizetype i = 0; i + 1 < chunk.size(); i += 2) {
            // Joins the bytes unsigned and then converts to signed to get the sign back: 9C FF
            // gives 65436, which becomes -100.
            const double s = std::int16_t(std::uint16_t(b[i]) | std::uint16_t(b[i + 1]) << 8);
            sum += s * s;
        }
        benchmark::DoNotOptimize(std::sqrt(sum / 4096));
    }
}
BENCHMARK(BM_SumOfSquares)->Unit(benchmark::kMicrosecond);

static void BM_BackendChunk(benchmark::State &state)
{
    QTemporaryDir dir;
    // Empty files are enough, because IdleEngine accepts any path without opening it.
    for (const char *name : {"kws_ja.onnx", "templates_ja.bin"}) {
        QFile f(QDir(dir.path()).filePath(name));
        f.open(QIODevice::WriteOnly);
    }
    IdleLibraries libraries;
    KwsBackend backend(libraries, {dir.path(), dir.path(), dir.path()});
    if (!backend.initialize())
        state.SkipWithError("backend did not start");
    double level = 0;
    // The callback stores the level in a local that the loop passes to DoNotOptimize, so the
    // result counts as used.
    backend.startListening([](const QString &) {}, [&level](double l) { level = l; });
    const QByteArray chunk = speechLikeChunk();
    for (auto _ : state) {
        backend.handleChunk(chunk);
        benchmark::DoNotOptimize(level);
    }
}
BENCHMARK(BM_BackendChunk)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // The two names must stay equal to the benchmark function names; 3 is the allowed ratio.
    RatioReporter chunks("BM_SumOfSquares", "BM_BackendChunk", 3);
    benchmark::RunSpecifiedBenchmarks(&chunks);
    benchmark::Shutdown();
    return 0;
}
