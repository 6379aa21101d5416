// The sparse cache file of a streamed video: its span bookkeeping, what it
// reads back, what survives a kill, and the names cloud ids may give files.

#include "features/sync/transfers/cloud_files.h"
#include "features/sync/transfers/part_claims.h"
#include "features/sync/transfers/partial_file.h"

#include "core/media/media_paths.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Spans = QList<Span>;

// Never 0, so an indexed byte that was never written shows.
char patternByte(qint64 position) { return char(1 + (position * 31) % 251); }

// Each byte depends only on its absolute position, so a block read from the middle of a file
// compares with a pattern made for the same start: pattern(100, 50) equals the last 50 bytes of
// pattern(0, 150). Overlapping writes also agree on the bytes they share, in whatever order they
// land.
QByteArray pattern(qint64 from, qint64 length)
{
    QByteArray out(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i)
        out[i] = patternByte(from + i);
    return out;
}

// Both ends are inclusive, as in Span. The callback returns true to get the next block; returning
// false would end the read early.
QByteArray readAll(PartialFile &file, qint64 from, qint64 to)
{
    QByteArray out;
    file.read(from, to, [&](const QByteArray &block) {
        out += block;
        return true;
    });
    return out;
}

// Opening for writing empties an existing file but makes no folders, so callers that write beside
// target() run CloudFiles::ensureFolderOf first. A failed QVERIFY leaves only this helper; the
// calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// All cases use the same target path in one temporary folder, and init() empties it before each
// case and each data row. Bytes still arriving live at CloudFiles::partPath(target()), their index
// at CloudFiles::spansPath(target()), and target() itself appears only once the file is complete.
class TestPartialFile : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString target() const { return dir.filePath("media/cloud_v1.mp4"); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(dir.isValid());
        // This removes the folder itself along with its content, so it has to be made again before
        // a test can write into it.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    // Span ends are inclusive: {0, 99} is 100 bytes, and {100, 199} touches it without
    // overlapping.
    void spans_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<Spans>("writes"); // each written with the pattern
        QTest::addColumn<Spans>("expected");
        QTest::addColumn<qint64>("firstMissing"); // -1: none
        QTest::addColumn<qint64>("gapFrom");
        // The result is the last missing byte before the next span, or the last byte of the video
        // if no span follows: with spans {0, 99} and {200, 299} a gap from 100 runs to 199. The
        // 1000 lies past the total of 300 in each row, so it never decides the answer.
        QTest::addColumn<qint64>("gapUntil"); // missingUntil(gapFrom, 1000)

        QTest::newRow("adjacent writes merge") << 300LL << Spans{{0, 99}, {100, 199}} << Spans{{0, 199}} << 200LL
                                               << 200LL << 299LL;
        QTest::newRow("a gap of one byte stays") << 300LL << Spans{{0, 99}, {101, 199}}
                                                 << Spans{{0, 99}, {101, 199}} << 100LL << 100LL << 100LL;
        QTest::newRow("a write inside a span changes nothing") << 300LL << Spans{{0, 199}, {50, 60}}
                                                               << Spans{{0, 199}} << 200LL << 200LL << 299LL;
        QTest::newRow("two spans, gap between") << 300LL << Spans{{0, 99}, {200, 299}} << Spans{{0, 99}, {200, 299}}
                                                << 100LL << 100LL << 199LL;
        // {200, 249} and {0, 9} first stand apart; {5, 210} then overlaps both and joins them into
        // {0, 249}, which leaves 250 as the first missing byte.
        QTest::newRow("out of order and overlapping") << 300LL << Spans{{200, 249}, {0, 9}, {5, 210}}
                                                      << Spans{{0, 249}} << 250LL << 250LL << 299LL;
        // Here gapFrom is a byte that is present, and the answer is still the end of the video.
        // missingUntil looks for the next span after the start, so callers have to pass a missing
        // position for the answer to mean a gap.
        QTest::newRow("complete") << 300LL << Spans{{0, 299}} << Spans{{0, 299}} << -1LL << 0LL << 299LL;
        QTest::newRow("missing start") << 300LL << Spans{{10, 299}} << Spans{{10, 299}} << 0LL << 0LL << 9LL;
    }
    void spans()
    {
        QFETCH(qint64, total);
        QFETCH(Spans, writes);
        QFETCH(Spans, expected);
        QFETCH(qint64, firstMissing);
        QFETCH(qint64, gapFrom);
        QFETCH(qint64, gapUntil);
        PartialFile file(target(), total);
        for (const Span &w : writes)
            QVERIFY(file.write(w.s, pattern(w.s, w.e - w.s + 1)));
        QCOMPARE(file.spans(), expected);
        QCOMPARE(file.isComplete(), firstMissing < 0);
        // No position is negative, so -1 can stand for an empty optional in the table.
        QCOMPARE(file.firstMissing().value_or(-1), firstMissing);
        QCOMPARE(file.missingUntil(gapFrom, 1000), gapUntil);
        // Reading goes by the merged spans and not by the single writes, so a read also crosses
        // the seams where writes were joined.
        for (const Span &span : expected)
            QCOMPARE(readAll(file, span.s, span.e), pattern(span.s, span.e - span.s + 1));
    }

    void readsInBlocksAndZerosWhereMissing()
    {
        // Three full blocks and 5 bytes over, so that the last block handed out is a short one.
        const qint64 total = 3 * PartialFile::kReadBlock + 5;
        // A data file shorter than the video grows to its length, zeros where nothing came.
        QVERIFY(CloudFiles::ensureFolderOf(target()));
        // These 200 bytes are in no index. The write below covers the first 100, which leaves
        // three zones to tell apart: pattern up to 99, 'x' from 100 to 199, zeros from 200 on.
        writeFile(CloudFiles::partPath(target()), QByteArray(200, 'x'));
        PartialFile file(target(), total);
        QVERIFY(file.write(0, pattern(0, 100)));
        QCOMPARE(QFileInfo(CloudFiles::partPath(target())).size(), total);
        QList<qint64> blocks;
        QByteArray all;
        // read() does not consult the index: the whole range comes back although only {0, 99} was
        // written through the object. Whoever needs real video bytes must ask for the spans first.
        file.read(0, total - 1, [&](const QByteArray &b) {
            blocks.append(b.size());
            all += b;
            return true;
        });
        QCOMPARE(blocks, (QList<qint64>{PartialFile::kReadBlock, PartialFile::kReadBlock, PartialFile::kReadBlock, 5}));
        QCOMPARE(all.left(100), pattern(0, 100));
        QCOMPARE(all.mid(100, 100), QByteArray(100, 'x'));
        QCOMPARE(all.mid(200), QByteArray(total - 200, '\0'));
        int calls = 0;
        // The callback says true to the first block and false to the second, so the read must stop
        // there with two more blocks still to come.
        file.read(0, total - 1, [&](const QByteArray &) { return ++calls < 2; });
        QCOMPARE(calls, 2);
    }

    void reopenedKeepsIndexedBytes()
    {
        {
            // This object is closed and gone before the next one opens, so the second knows only
            // what is on disk.
            PartialFile file(target(), 1000);
            QVERIFY(file.write(100, pattern(100, 50)));
            QVERIFY(file.write(700, pattern(700, 300)));
            file.close();
        }
        PartialFile again(target(), 1000);
        QCOMPARE(again.spans(), (Spans{{100, 149}, {700, 999}}));
        QCOMPARE(readAll(again, 100, 149), pattern(100, 50));
        QCOMPARE(readAll(again, 700, 999), pattern(700, 300));
    }

    // The total is 100 in each row, so the last valid end is 99. A text that does not parse as an
    // array gives no spans at all, while a bad entry in a readable array costs only itself.
    void unusableIndex_data()
    {
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<Spans>("expected");
        QTest::newRow("truncated") << QByteArray("[{\"s\":0,\"e\":9},{\"s\":2") << Spans{};
        QTest::newRow("garbage") << QByteArray("\x01\x02 not json") << Spans{};
        QTest::newRow("not an array") << QByteArray("{\"s\":0,\"e\":9}") << Spans{};
        QTest::newRow("reversed span dropped") << QByteArray("[{\"s\":50,\"e\":10},{\"s\":0,\"e\":9}]") << Spans{{0, 9}};
        // The end 100 is one past the last byte. The span is dropped whole and not cut to {90,
        // 99}.
        QTest::newRow("beyond the total dropped") << QByteArray("[{\"s\":0,\"e\":9},{\"s\":90,\"e\":100}]")
                                                  << Spans{{0, 9}};
        QTest::newRow("negative and fractional dropped")
            << QByteArray("[{\"s\":-5,\"e\":3},{\"s\":1.5,\"e\":4},{\"s\":20,\"e\":29}]") << Spans{{20, 29}};
        QTest::newRow("unsorted overlapping merged") << QByteArray("[{\"s\":20,\"e\":29},{\"s\":0,\"e\":25}]")
                                                     << Spans{{0, 29}};
    }
    void unusableIndex()
    {
        QFETCH(QByteArray, index);
        QFETCH(Spans, expected);
        QVERIFY(CloudFiles::ensureFolderOf(target()));
        writeFile(CloudFiles::partPath(target()), pattern(0, 100));
        writeFile(CloudFiles::spansPath(target()), index);
        PartialFile file(target(), 100);
        QCOMPARE(file.spans(), expected);
        // The data stays: what the index still names reads as written.
        QCOMPARE(readAll(file, 0, 99), pattern(0, 100));
    }

    void downloadPrefixWithoutIndex()
    {
        QVERIFY(CloudFiles::ensureFolderOf(target()));
        writeFile(CloudFiles::partPath(target()), pattern(0, 40));
        {
            // The third argument lets a part file that has no index count as one unbroken run from
            // the start: 40 bytes become {0, 39}.
            PartialFile file(target(), 100, true);
            QCOMPARE(file.spans(), (Spans{{0, 39}}));
        }
        // The grown file is not taken for a longer prefix next time.
        PartialFile again(target(), 100, true);
        // A part file of the full 100 bytes taken as a prefix would give {0, 99} and pass 60 zero
        // bytes off as video.
        QCOMPARE(again.spans(), (Spans{{0, 39}}));
    }

    void finalize()
    {
        PartialFile file(target(), 300);
        QVERIFY(file.write(0, pattern(0, 100)));
        // Bytes 100 to 299 are missing, so the call refuses. It must still leave the index on
        // disk, which is read back below without any flush() or close() here.
        QVERIFY(!file.finalizeIfComplete());
        QFile index(CloudFiles::spansPath(target()));
        QVERIFY(index.open(QIODevice::ReadOnly));
        QCOMPARE(PartialFile::parseIndex(index.readAll(), 300), (Spans{{0, 99}}));
        index.close();
        QVERIFY(!QFile::exists(target()));

        // A file already stands at the target, and finalizing has to replace it. A plain
        // QFile::rename would refuse to do so.
        writeFile(target(), "an older copy");
        // The refused finalize above left the object usable, so the download can go on with it.
        QVERIFY(file.write(100, pattern(100, 200)));
        QVERIFY(file.finalizeIfComplete());
        QFile done(target());
        QVERIFY(done.open(QIODevice::ReadOnly));
        QCOMPARE(done.readAll(), pattern(0, 300));
        QVERIFY(!QFile::exists(CloudFiles::partPath(target())));
        QVERIFY(!QFile::exists(CloudFiles::spansPath(target())));
    }

    // A writer killed at a seeded moment: whatever the index names was on disk.
    void killedWriterKeepsIndexedSpans_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 7u, 42u, 1234u, 99991u})
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }
    // The child writes until it is killed and sends one byte through the pipe after each round, so
    // the parent can count rounds and kill it in mid-work. The parent then reopens the files and
    // compares every indexed span with the pattern.
    void killedWriterKeepsIndexedSpans()
    {
        QFETCH(quint32, seed);
        const qint64 total = 4 * 1024 * 1024;
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child must never return into the test runner. It loops until SIGKILL or leaves by
        // _exit, which skips the exit handlers it shares with the parent.
        if (child == 0) {
            ::close(ready[0]);
            QRandomGenerator rng(seed);
            PartialFile file(target(), total);
            for (int i = 0;; ++i) {
                const qint64 length = 1 + rng.bounded(200'000);
                // The start lies below total - length, so a write never reaches past the end of
                // the file.
                const qint64 at = rng.bounded(total - length);
                file.write(at, pattern(at, length));
                // Flushes come after rounds 3, 6, 9 and so on, before that round's byte is sent. A
                // parent that has counted three bytes knows one flush is done.
                if (i % 3 == 2)
                    file.flush();
                const char tick = 1;
                if (::write(ready[1], &tick, 1) != 1)
                    ::_exit(1);
            }
        }
        ::close(ready[1]);
        // A second stream, apart from the child's, picks the moment: 5 to 64 rounds. Five is
        // enough for the first flush to have happened.
        QRandomGenerator rng(seed ^ 0x5eed);
        const int killAfter = 5 + int(rng.bounded(60));
        char tick;
        // The read returns 0 once the child is gone, because the parent has closed its own write
        // end; the loop then ends instead of hanging.
        for (int seen = 0; seen < killAfter && ::read(ready[0], &tick, 1) == 1; ++seen) {
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);
        // A child that left by _exit(1) fails here, since then no kill in mid-write took place.
        QVERIFY(WIFSIGNALED(status));

        PartialFile reopened(target(), total);
        const Spans spans = reopened.spans();
        // Without this an empty index would pass, as the loop below would have nothing to compare.
        QVERIFY(!spans.isEmpty());
        for (const Span &span : spans)
            QVERIFY2(readAll(reopened, span.s, span.e) == pattern(span.s, span.e - span.s + 1), qPrintable(span.text()));
    }

    void cloudIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("uuid") << "6f1c2a9e-0d3b-4c1e-9a55-3e0f5b7c1d20" << true;
        QTest::newRow("underscore") << "A_b-9" << true;
        QTest::newRow("128 chars") << QString(128, 'a') << true;
        QTest::newRow("129 chars") << QString(129, 'a') << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("parent") << "../x" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("dot") << "a.b" << false;
        // In a regular expression, $ also matches before a final newline, so a check anchored that
        // way would let this id through.
        QTest::newRow("newline") << "abc\n" << false;
        // These are full-width letters, which a test for Unicode letters would accept.
        QTest::newRow("non-ascii") << QString::fromUtf8("ａｂｃ") << false;
    }
    void cloudIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        MediaPaths::setRootForTesting(dir.path());
        QCOMPARE(CloudFiles::isValidCloudId(id), valid);
        // Both target functions must refuse the same ids as the check, so an invalid id never
        // becomes a path. The optional is opened below only for valid ones.
        QCOMPARE(CloudFiles::mediaTarget(id).has_value(), valid);
        QCOMPARE(CloudFiles::thumbnailTarget(id).has_value(), valid);
        if (valid)
            QCOMPARE(*CloudFiles::mediaTarget(id), dir.filePath("media/cloud_" + id + ".mp4"));
        MediaPaths::setRootForTesting({});
    }

    void oneWriterPerPart()
    {
        PartClaims &claims = PartClaims::instance();
        QSignalSpy released(&claims, &PartClaims::released);
        auto first = claims.tryClaim("/x/a.part");
        QVERIFY(first);
        QVERIFY(!claims.tryClaim("/x/a.part"));
        // This claim is a temporary and ends with the statement, which gives the first released
        // signal. first.reset() gives the second; the refused claim above gives none, hence the
        // count of 2.
        QVERIFY(claims.tryClaim("/x/b.part"));
        first.reset();
        QCOMPARE(released.count(), 2);
        QVERIFY(claims.tryClaim("/x/a.part"));
    }
};

QTEST_GUILESS_MAIN(TestPartialFile)
#include "tst_partial_file.moc"
