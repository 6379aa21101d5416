// Reading yt-dlp's output: 100,000 lines split and matched for progress against
// a baseline of only splitting the same bytes into lines (target: within 3x).
// The digest of a 50 MiB download read from its file against the same digest
// over the bytes in memory (within 1.5x).
#include "core/network/checked_download.h"
#include "features/web_import/model/web_importer.h"

#include "../service/ratio_reporter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Builds lines in a repeating cycle of four, so 25,000 of the 100,000 carry a percentage. The
// operators run left to right and only multiples of 4 get here: i = 1996 gives 996 / 10.0, printed
// as 99.6, and the value never reaches 100.
QByteArray ytDlpOutput()
{
    QByteArray out;
    for (int i = 0; i < 100000; ++i) {
        switch (i % 4) {
        case 0:
            out += "[download]  " + QByteArray::number(i % 1000 / 10.0, 'f', 1) + "% of 10.00MiB at 2.00MiB/s ETA 00:03\n";
            break;
        case 1:
            out += "[youtube] clip: Downloading webpage\n";
            break;
        case 2:
            out += "[Merger] Merging formats into \"clip [clip].mp4\"\n";
            break;
        default:
            // Starts with the same tag as a progress line but has no percentage, so the matcher
            // also meets lines that differ only after the prefix.
            out += "[download] Destination: /support/share_inbox/clip [clip].f137.mp4\n";
        }
    }
    return out;
}

// Built once on the first call, which both split benchmarks make before their timed loop, so
// generating the text is not measured and both read the same bytes.
const QByteArray &output()
{
    static const QByteArray bytes = ytDlpOutput();
    return bytes;
}

// Member order matters: path is derived from dir, so dir has to be constructed first. The folder
// is removed when dir is destroyed.
struct BigFile
{
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
    BigFile() : path(dir.filePath(QStringLiteral("download.part"))), bytes(50 * 1024 * 1024, Qt::Uninitialized)
    {
        // The buffer starts uninitialised, so each byte is written here. The product alone would
        // repeat every 256 bytes; the shifted term adds one more every 4096, so byte 0 is 0 and
        // byte 4096 is 1.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 131 + (i >> 12));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The file object closes at the end of the constructor, which flushes the data before a
        // benchmark opens the path.
        f.write(bytes);
    }
};

BigFile &bigFile()
{
    static BigFile f;
    return f;
}

} // namespace

// Converting each line to QString belongs to the baseline too, so the ratio shows the cost of
// progressFromLine alone. Bytes after the last newline would be skipped; the generated text ends
// with one.
static void BM_SplitLines(benchmark::State &state)
{
    const QByteArray &bytes = output();
    for (auto _ : state) {
        qsizetype start = 0, end;
        while ((end = bytes.indexOf('\n', start)) >= 0) {
            benchmark::DoNotOptimize(QString::fromUtf8(bytes.constData() + start, end - start));
            start = end + 1;
        }
    }
}
BENCHMARK(BM_SplitLines)->Unit(benchmark::kMillisecond);

static void BM_SplitAndReadProgress(benchmark::State &state)
{
    const QByteArray &bytes = output();
    for (auto _ : state) {
        qsizetype start = 0, end;
        while ((end = bytes.indexOf('\n', start)) >= 0) {
            const QString line = QString::fromUtf8(bytes.constData() + start, end - start);
            benchmark::DoNotOptimize(progressFromLine(line));
            start = end + 1;
        }
    }
}
BENCHMARK(BM_SplitAndReadProgress)->Unit(benchmark::kMillisecond);

static void BM_DigestInMemory(benchmark::State &state)
{
    const QByteArray &bytes = bigFile().bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}
BENCHMARK(BM_DigestInMemory)->Unit(benchmark::kMillisecond);

static void BM_DigestOfFile(benchmark::State &state)
{
    // Fetched before the loop, because the first bigFile() call creates and writes the 50 MiB.
    const QString path = bigFile().path;
    for (auto _ : state)
        benchmark::DoNotOptimize(sha256OfFile(path));
}
BENCHMARK(BM_DigestOfFile)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter lines("BM_SplitLines", "BM_SplitAndReadProgress", 3);
    benchmark::RunSpecifiedBenchmarks(&lines, "BM_SplitLines|BM_SplitAndReadProgress");
    RatioReporter digest("BM_DigestInMemory", "BM_DigestOfFile", 1.5);
    benchmark::RunSpecifiedBenchmarks(&digest, "BM_DigestInMemory|BM_DigestOfFile");
    benchmark::Shutdown();
    return 0;
}
