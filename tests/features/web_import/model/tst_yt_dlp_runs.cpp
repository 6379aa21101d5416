// The installed yt-dlp, run by the importer against loopback origins: what it keeps and
// where, two runs of one link at once, and what a stopped or failed run leaves behind.
#include "import_world.h"
#include "tool_archive.h"
#include "video_site_stub.h"

#include "features/web_import/model/web_importer.h"

#include "test_clips.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// The installed yt-dlp in place of the fake one; false when there is none.
bool useRealYtDlp(ImportWorld &w)
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("yt-dlp"), {QStringLiteral("/usr/bin")});
    QFile::remove(w.fake.path());
    return !real.isEmpty() && QFile::link(real, w.fake.path());
}

// The partial downloads anywhere under `folder`.
QStringList partFiles(const QString &folder)
{
    QStringList out;
    for (QDirIterator it(folder, {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        out << it.next();
    return out;
}

} // namespace

class TestYtDlpRuns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The installed downloader and FFmpeg fetch a page's video from a loopback host.
    void realDownloaderFetchesAServedClip()
    {
        ImportWorld w(ImportWorld::Ffmpeg::pair);
        if (!useRealYtDlp(w))
            QSKIP("yt-dlp is not installed");
        QFile clip(TestClips::twoSeconds());
        QVERIFY(clip.open(QIODevice::ReadOnly));
        VideoSiteStub host;
        host.paths.insert("/clip.mp4", StubAnswer{200, clip.readAll()});
        WebImporter importer(w.env());
        WebImportResult result;
        QVERIFY(ImportWorld::finish(importer.run(host.url().toString() + QStringLiteral("/clip.mp4"), std::nullopt), result));
        QVERIFY2(!result.error, qPrintable(result.error.value_or(QString())));
        QVERIFY(w.inRunFolder(result.paths, QStringLiteral("clip [clip].mp4")));
        const QString kept = result.paths.first();
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                        QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                                                        QStringLiteral("-of"), QStringLiteral("csv=p=0"), kept});
        QVERIFY(probe.waitForFinished(30000));
        const double seconds = probe.readAllStandardOutput().trimmed().toDouble();
        QVERIFY2(qAbs(seconds - 2.0) < 0.1, qPrintable(QString::number(seconds)));
    }

    // The real yt-dlp against a slow loopback origin: two runs of one link at once write into
    // folders of their own, and each keeps a whole copy of the source.
    void runsOfOneLinkKeepTheirOwnFiles()
    {
        ImportWorld w;
        if (!useRealYtDlp(w))
            QSKIP("yt-dlp is not installed");
        const QByteArray source = readWholeFile(TestClips::twoSeconds());
        QVERIFY(!source.isEmpty());
        VideoSiteStub site;
        site.paths.insert("/clip.mp4", StubAnswer{200, source, false, false, int(source.size() / 2), -1, {{"Content-Type", "video/mp4"}}});
        const QString link = site.url().toString() + QStringLiteral("/clip.mp4");
        WebImporter first(w.env()), second(w.env());
        const QFuture<WebImportResult> runs[] = {first.run(link, std::nullopt), second.run(link, std::nullopt)};
        // Both downloads under way, each with its first bytes on disk, before the origin goes on.
        QVERIFY(QTest::qWaitFor([&] { return partFiles(w.inbox()).size() == 2; }, 60000));
        site.sendMore(source.size());
        QStringList kept;
        for (const QFuture<WebImportResult> &run : runs) {
            WebImportResult result;
            QVERIFY(ImportWorld::finish(run, result));
            QVERIFY2(result.ok(), qPrintable(result.error.value_or(QString())));
            QCOMPARE(result.paths.size(), 1);
            QCOMPARE(readWholeFile(result.paths.first()), source);
            kept << QFileInfo(result.paths.first()).path();
        }
        QVERIFY(kept.first() != kept.last());
        QCOMPARE(QFileInfo(kept.first()).dir().path(), w.inbox());
        QVERIFY(partFiles(w.inbox()).isEmpty());
    }

    // A run stopped or failed mid-download leaves nothing of its own in the share inbox.
    void stoppedOrFailedRunLeavesNoPartialFile_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("the origin closes early") << false;
    }
    void stoppedOrFailedRunLeavesNoPartialFile()
    {
        QFETCH(bool, cancel);
        ImportWorld w;
        if (!useRealYtDlp(w))
            QSKIP("yt-dlp is not installed");
        const QByteArray source = readWholeFile(TestClips::twoSeconds());
        VideoSiteStub site;
        StubAnswer answer{200, source, false, false, int(source.size() / 2), -1, {{"Content-Type", "video/mp4"}}};
        if (!cancel) {
            answer.stallAfter = -1;
            answer.closeAfter = source.size() / 2;
        }
        site.paths.insert("/clip.mp4", answer);
        WebImporter importer(w.env());
        const QFuture<WebImportResult> run = importer.run(site.url().toString() + QStringLiteral("/clip.mp4"), std::nullopt);
        if (cancel) {
            QVERIFY(QTest::qWaitFor([&] { return partFiles(w.inbox()).size() == 1; }, 60000));
            importer.cancel();
        }
        WebImportResult result;
        QVERIFY(QTest::qWaitFor([&] { return run.isFinished(); }, 120000));
        result = run.result();
        QVERIFY(!result.ok());
        QCOMPARE(QDir(w.inbox()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestYtDlpRuns)
#include "tst_yt_dlp_runs.moc"
