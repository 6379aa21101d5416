/*
 * Checks extractTools against archives written on the spot: which entries count as the programs
 * asked for, what is reported as missing or as an error, and what the target folder holds
 * afterwards. A table-driven test packs its items as zip or tar and extracts them over a folder
 * with an old ffmpeg, expecting either both programs in place or no change. Two smaller tests
 * cover bytes that are no usable archive and a stop raised from inside the extraction.
 */
#include "tool_archive.h"

#include "features/web_import/model/archive_extract.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The two contents differ from each other and from the "old", "later" and "outside" used below, so
// a file from the wrong entry shows up in the comparison.
const QByteArray kFfmpeg = "ffmpeg program";
const QByteArray kFfprobe = "ffprobe program";

// Short form for plain files. Folders and links are spelled out as ArchiveItem, where the second
// field of a link holds its target.
ArchiveItem file(const QByteArray &path, const QByteArray &content)
{
    return ArchiveItem{path, content, ArchiveItem::file};
}

} // namespace

// QTest needs the metatype to carry these types through addColumn and QFETCH.
Q_DECLARE_METATYPE(QList<ArchiveItem>)
Q_DECLARE_METATYPE(ArchiveKind)

class TestArchiveExtract : public QObject
{
    Q_OBJECT

private slots:
    // Only the two programs come out, and only from honest entries; when one
    // is missing or an entry is refused the tools folder stays as it was.
    void extraction_data()
    {
        QTest::addColumn<ArchiveKind>("kind");
        QTest::addColumn<QList<ArchiveItem>>("items");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("error"); // the start of it; empty: none

        const qint64 big = kMaxToolEntryBytes;
        // The programs sit in a subfolder between files nobody asked for, so they must be found by
        // file name and LICENSE.txt and ffplay left behind.
        const QList<ArchiveItem> build{ArchiveItem{"build/", {}, ArchiveItem::folder},
                                       file("build/LICENSE.txt", "license"), file("build/bin/ffmpeg", kFfmpeg),
                                       file("build/bin/ffplay", "ffplay"), file("build/bin/ffprobe", kFfprobe)};
        QTest::newRow("zip build") << ArchiveKind::zip << build << big << QStringList() << "";
        QTest::newRow("tar build") << ArchiveKind::tar << build << big << QStringList() << "";
        // The ffmpeg here is good, yet it must not replace the old one, because its partner is
        // missing.
        QTest::newRow("no ffprobe") << ArchiveKind::zip << QList<ArchiveItem>{file("bin/ffmpeg", kFfmpeg)} << big
                                    << QStringList{"ffprobe"} << "";
        QTest::newRow("neither") << ArchiveKind::zip << QList<ArchiveItem>{file("README", "x")} << big
                                 << QStringList{"ffmpeg", "ffprobe"} << "";
        QTest::newRow("the first of a name wins")
            << ArchiveKind::tar
            << QList<ArchiveItem>{file("a/ffmpeg", kFfmpeg), file("b/ffmpeg", "later"), file("a/ffprobe", kFfprobe)}
            << big << QStringList() << "";
        // The folder's last path part is also ffmpeg. It must not use up the name, or the real
        // program inside it would be passed over.
        QTest::newRow("a folder of that name is no program")
            << ArchiveKind::tar
            << QList<ArchiveItem>{ArchiveItem{"x/ffmpeg/", {}, ArchiveItem::folder}, file("x/ffmpeg/ffmpeg", kFfmpeg),
                                  file("x/ffprobe", kFfprobe)}
            << big << QStringList() << "";
        // Both forms end outside the folder: "bin/../../ffmpeg" goes down one level and up two,
        // which leaves "../ffmpeg". A refused entry counts as absent, so ffmpeg is reported
        // missing and no error is set.
        QTest::newRow("climbing out") << ArchiveKind::tar
                                      << QList<ArchiveItem>{file("../ffmpeg", "outside"), file("bin/../../ffmpeg", "outside"),
                                                            file("bin/ffprobe", kFfprobe)}
                                      << big << QStringList{"ffmpeg"} << "";
        QTest::newRow("absolute") << ArchiveKind::tar
                                  << QList<ArchiveItem>{file("/tmp/ffmpeg", "outside"), file("bin/ffprobe", kFfprobe)} << big
                                  << QStringList{"ffmpeg"} << "";
        QTest::newRow("a symbolic link")
            << ArchiveKind::zip
            << QList<ArchiveItem>{ArchiveItem{"bin/ffmpeg", "/bin/sh", ArchiveItem::symlink}, file("bin/ffprobe", kFfprobe)}
            << big << QStringList{"ffmpeg"} << "";
        // The link follows the file it points to, so its target is already known when it is met,
        // and it is refused all the same.
        QTest::newRow("a hard link")
            << ArchiveKind::tar
            << QList<ArchiveItem>{file("bin/ffprobe", kFfprobe), ArchiveItem{"bin/ffmpeg", "bin/ffprobe", ArchiveItem::hardlink}}
            << big << QStringList{"ffmpeg"} << "";
        // The ffmpeg has 4097 bytes, one over the limit of 4096. The small ffprobe comes first and
        // fits, so it must not be left behind when ffmpeg fails. Too large is an error, hence
        // nothing is listed as missing.
        QTest::newRow("over the entry limit")
            << ArchiveKind::zip << QList<ArchiveItem>{file("bin/ffprobe", kFfprobe), file("bin/ffmpeg", QByteArray(4097, 'f'))}
            << qint64(4096) << QStringList() << "ffmpeg が大きすぎます";
    }
    void extraction()
    {
        QFETCH(ArchiveKind, kind);
        QFETCH(QList<ArchiveItem>, items);
        QFETCH(qint64, limit);
        QFETCH(QStringList, missing);
        QFETCH(QString, error);
        QTemporaryDir root;
        // With a parent folder of its own, an entry that climbs one level would land in "deep",
        // where the last check sees it.
        const QString folder = root.filePath(QStringLiteral("deep/tools"));
        QVERIFY(QDir().mkpath(folder));
        const QString archive = root.filePath(QStringLiteral("build.archive"));
        QVERIFY(writeToolArchive(archive, kind, items));
        // An older ffmpeg stays unless both new ones are in.
        QFile old(QDir(folder).filePath(QStringLiteral("ffmpeg")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();

        const std::atomic<bool> stop{false};
        const ToolExtractionResult result = extractTools(
            ToolExtraction{archive, folder, {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")}, limit}, stop, {}, {});

        QCOMPARE(result.missing, missing);
        // Only the start of the message is compared. For an empty expectation that holds for any
        // text, so the next line checks whether there is an error at all.
        QCOMPARE(result.error.value_or(QString()).left(error.size()), error);
        QCOMPARE(result.error.has_value(), !error.isEmpty());
        const bool placed = missing.isEmpty() && error.isEmpty();
        const QStringList expected = placed ? QStringList{"ffmpeg", "ffprobe"} : QStringList{"ffmpeg"};
        // Hidden files are listed too, so a leftover working file with a leading dot would fail
        // the test. The names come back sorted, which fixes the order of the expected list.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), expected);
        QCOMPARE(readWholeFile(QDir(folder).filePath(QStringLiteral("ffmpeg"))), placed ? kFfmpeg : QByteArray("old"));
        if (placed) {
            QCOMPARE(readWholeFile(QDir(folder).filePath(QStringLiteral("ffprobe"))), kFfprobe);
            // In Qt's flags 0x7000 is the owner's read, write and execute (0x4000, 0x2000,
            // 0x1000), and 0x0077 covers group and others. The 0x0700 bits are left out, as they
            // describe the user running the test.
            for (const QString &name : expected)
                QCOMPARE(QFileInfo(QDir(folder).filePath(name)).permissions() & 0x7000,
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QCOMPARE(QFileInfo(QDir(folder).filePath(QStringLiteral("ffmpeg"))).permissions() & 0x0077, 0);
        }
        // Nothing ever lands beside or above the tools folder.
        QCOMPARE(QDir(root.filePath(QStringLiteral("deep"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"tools"});
    }

    void unreadable_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not an archive") << QByteArray("<html>a proxy's page</html>");
        QTest::newRow("empty") << QByteArray();
    }
    void unreadable()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir root;
        const QString archive = root.filePath(QStringLiteral("x.zip"));
        QFile f(archive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const std::atomic<bool> stop{false};
        // The archive's own folder is the target, so the archive must be the only file there
        // afterwards.
        const ToolExtractionResult result =
            extractTools(ToolExtraction{archive, root.path(), {QStringLiteral("ffmpeg")}}, stop, {}, {});
        // Either answer will do: the bytes may be rejected as unreadable or taken for an archive
        // without the program.
        QVERIFY(result.error || result.missing == QStringList{"ffmpeg"});
        QCOMPARE(QDir(root.path()).entryList(QDir::Files), QStringList{"x.zip"});
    }

    // A stop ends the copy at its next block and leaves nothing behind.
    void stop()
    {
        QTemporaryDir root;
        const QString archive = root.filePath(QStringLiteral("build.zip"));
        QVERIFY(writeToolArchive(archive, ArchiveKind::zip,
                                 {file("bin/ffmpeg", QByteArray(1 << 20, 'f')), file("bin/ffprobe", kFfprobe)}));
        const QString folder = root.filePath(QStringLiteral("tools"));
        QVERIFY(QDir().mkpath(folder));
        std::atomic<bool> halt{false};
        // The callback raises the flag from inside the extraction, so the test needs no second
        // thread and no timing. If it were never called, the run would finish without the expected
        // error.
        const ToolExtractionResult result = extractTools(
            ToolExtraction{archive, folder, {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")}}, halt,
            [&](const QString &) { halt = true; }, {});
        QCOMPARE(result.error, std::optional<QString>(QStringLiteral("やめました。")));
        // The folder started empty, so even a half-written hidden file would show here.
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
};

// No widgets are used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestArchiveExtract)
#include "tst_archive_extract.moc"
