/*
 * Checks how thumbnail jobs run, from enqueueThumbnail to the stored picture. A test queues source
 * files through the repository, waits for the queue's finished signal, which carries the video id
 * and the picture path, and then compares the video's row, the picture folder and the grabber's
 * own call log. Most tests use the fixture's scripted grabber; the two realPlayer tests put mpv in
 * its place. The queue's log lines are read from a process-wide list that init empties and cleanup
 * stops filling.
 */
#include "../library_test_support.h"

#include "features/library/model/mpv_frame_grabber.h"

#include "broken_files.h"
#include "test_clips.h"

#include <QSignalSpy>

namespace {

// Global because a Qt message handler is a plain function with no object to keep state in. Both
// are used together: g_log is touched only with g_logMutex held.
QStringList g_log;
QMutex g_logMutex;

// Runs on whichever thread logs the message, hence the lock.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&g_logMutex);
    g_log << message;
}

// Despite the parameter's name this matches anywhere in a line: "generation FAILED" finds a line
// that begins with "[Thumbnail] ". The result is a copy, so callers may read it after the lock is
// gone.
QStringList logged(const QString &prefix)
{
    QMutexLocker lock(&g_logMutex);
    return g_log.filter(prefix);
}

} // namespace

class TestThumbnailQueue : public QObject
{
    Q_OBJECT

    static void addVideos(LibraryFixture &l, int count)
    {
        QString sql;
        // Both %1 marks take the same number, so i = 3 gives id 3 and title 'v3'. The ids run from
        // 1 to count, which lets tests name rows directly.
        for (int i = 1; i <= count; ++i)
            sql += QStringLiteral("INSERT INTO videos (id, title, kind) VALUES (%1, 'v%1', 'local');").arg(i);
        QVERIFY(l.sql(sql));
    }

private Q_SLOTS:
    // Runs before each test function and each data row. Without the clear, counts such as the
    // three "start id=" lines would include lines from earlier tests.
    void init()
    {
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
        qInstallMessageHandler(captureLog);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void jobsRunOneAtATimeInQueueOrder()
    {
        LibraryFixture l;
        addVideos(l, 10);
        // The spy is connected before the first job is queued, so no finished signal can slip by
        // uncounted.
        QSignalSpy done(&l.repo->thumbnails(), &ThumbnailQueue::finished);
        QStringList expected;
        for (int i = 1; i <= 10; ++i) {
            l.repo->enqueueThumbnail(l.source(QStringLiteral("f%1.mp4").arg(i), "x"), i);
            expected << QStringLiteral("open f%1.mp4").arg(i);
        }
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 10, 20000);
        QCOMPARE(l.grabber.log.filter("open "), expected);
        // The order of the "open" lines alone would not rule out overlapping jobs; this peak count
        // does.
        QCOMPARE(l.grabber.mostAtOnce, 1);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(done[i][0].toLongLong(), qint64(i + 1));
        // Job 7 is checked in depth: its row holds the full path of 7.jpg, and the file holds the
        // grabber's bytes unchanged.
        const QString folder = l.repo->thumbnailsFolder();
        QCOMPARE(l.text("SELECT thumbnail_path FROM videos WHERE id = 7"), QDir(folder).filePath("7.jpg"));
        QFile picture(QDir(folder).filePath("7.jpg"));
        QVERIFY(picture.open(QIODevice::ReadOnly));
        QCOMPARE(picture.readAll(), l.grabber.picture);
    }

    void aMissingFirstFrameStillSeeksSettlesAndShoots()
    {
        LibraryFixture l;
        addVideos(l, 1);
        // Only the wait for the first frame fails. The job logs that and carries on, so a picture
        // is still taken and stored.
        l.grabber.firstFrameFailure = QStringLiteral("timed out");
        QSignalSpy done(&l.repo->thumbnails(), &ThumbnailQueue::finished);
        l.repo->enqueueThumbnail(l.source("a.mp4", "x"), 1);
        QVERIFY(done.wait(10000));
        // The exact call order of one job. The seek and the settling come before the shot, and
        // dispose is last.
        QCOMPARE(l.grabber.log, (QStringList{"create 320x240", "open a.mp4", "wait 8000", "seek 1", "settle 600",
                                             "shot", "dispose"}));
        QCOMPARE(logged("[Thumbnail] waitUntilFirstFrameRendered failed: "),
                 QStringList{"[Thumbnail] waitUntilFirstFrameRendered failed: timed out"});
        QCOMPARE(done[0][1].toString(), QDir(l.repo->thumbnailsFolder()).filePath("1.jpg"));
    }

    void aFailingJobIsLoggedAndTheNextRuns()
    {
        LibraryFixture l;
        addVideos(l, 2);
        // A value set beforehand shows that a failed job leaves the path alone: an empty mark or a
        // NULL written by the failure would replace 'kept'.
        QVERIFY(l.sql("UPDATE videos SET thumbnail_path = 'kept' WHERE id = 1"));
        l.grabber.throwOnOpenFor = l.source("bad.mp4", "x");
        QSignalSpy done(&l.repo->thumbnails(), &ThumbnailQueue::finished);
        l.repo->enqueueThumbnail(l.grabber.throwOnOpenFor, 1);
        l.repo->enqueueThumbnail(l.source("good.mp4", "x"), 2);
        // A job that throws also emits finished, so two signals are due even though one picture is
        // made.
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 10000);
        QCOMPARE(logged("generation FAILED"),
                 QStringList{"[Thumbnail] generation FAILED id=1: cannot open on purpose"});
        QCOMPARE(l.grabber.log.filter("dispose").size(), 2); // the failing job's player too
        // The fixture's text() joins rows with a semicolon, here row 1 and then row 2.
        QCOMPARE(l.text("SELECT thumbnail_path FROM videos ORDER BY id"),
                 "kept;" + QDir(l.repo->thumbnailsFolder()).filePath("2.jpg"));
    }

    // The add run and a sync tick both ask while the first job is still waiting.
    void aVideoAskedForTwiceWhileQueuedGetsOneJob()
    {
        LibraryFixture l;
        addVideos(l, 2);
        QSignalSpy done(&l.repo->thumbnails(), &ThumbnailQueue::finished);
        const QString a = l.source("a.mp4", "x");
        l.repo->enqueueThumbnail(a, 1);
        l.repo->enqueueThumbnail(l.source("b.mp4", "x"), 2);
        // Same path and id as the first request, so it adds no job: three requests give two
        // finished signals and two opens, in the order a, b.
        l.repo->enqueueThumbnail(a, 1);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 10000);
        QCOMPARE(l.grabber.log.filter("open "), (QStringList{"open a.mp4", "open b.mp4"}));
        // Once it ended, asking again makes a new job.
        l.repo->enqueueThumbnail(a, 1);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, 10000);
        // Two opens from before plus the one just asked for.
        QCOMPARE(l.grabber.log.filter("open ").size(), 3);
    }

    void noPictureStoresTheEmptyMark_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("picture");
        // Whether the grabber is expected to be used at all.
        QTest::addColumn<bool>("grabbed");
        QTest::newRow("no bytes") << "clip.mp4" << QByteArray() << true;
        // The grabber would return bytes here, so the empty mark can only come from skipping it.
        // The file's content is just "x", so the decision rests on the name, and the upper-case
        // extension shows that case does not matter.
        QTest::newRow("audio") << "song.FLAC" << QByteArray("\xFF\xD8") << false;
    }
    void noPictureStoresTheEmptyMark()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, picture);
        QFETCH(bool, grabbed);
        LibraryFixture l;
        addVideos(l, 1);
        l.grabber.picture = picture;
        QSignalSpy done(&l.repo->thumbnails(), &ThumbnailQueue::finished);
        l.repo->enqueueThumbnail(l.source(name, "x"), 1);
        QVERIFY(done.wait(10000));
        // In SQL, NULL = '' yields NULL and not 1, so this passes only for a stored empty string
        // and not for a path that was left unset.
        QCOMPARE(l.text("SELECT thumbnail_path = '' FROM videos"), QStringLiteral("1"));
        QVERIFY(!QDir(l.repo->thumbnailsFolder()).exists("1.jpg"));
        QCOMPARE(!l.grabber.log.isEmpty(), grabbed);
    }

    void pictureNamesKeepAccountsApart_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("name");
        // The default database gives the bare id; another one puts its base name in front. Video
        // 42 of two accounts therefore gets two different files in a shared folder.
        QTest::newRow("default account") << "palvo.sqlite" << "42.jpg";
        QTest::newRow("signed-in account") << "palvo_u7.sqlite" << "palvo_u7_42.jpg";
    }
    void pictureNamesKeepAccountsApart()
    {
        QFETCH(QString, database);
        QFETCH(QString, name);
        QCOMPARE(thumbnailFileName(database, 42), name);
    }

    void realPlayerMakesAJpegAndTheListFollows()
    {
        LibraryFixture l{FrameGrabberFactory(makeMpvFrameGrabber)};
        auto watch = l.f.db->watch(Select(l.f.db->videos()));
        QSignalSpy emitted(watch.get(), &QueryWatchBase::changed);
        // Takes the first result before adding anything, so what follows must arrive through the
        // watch as an update.
        QVERIFY(emitted.wait(5000));
        DB_OK(await(l.repo->addLocalFiles(1, {TestClips::videoWithAudio()})));
        // The new row may show up before its picture is ready; the optional path stays empty until
        // the job has written it.
        QTRY_VERIFY_WITH_TIMEOUT(!watch->value().isEmpty() && watch->value().first().thumbnailPath.has_value(), 30000);
        const QString path = *watch->value().first().thumbnailPath;
        QCOMPARE(path, QDir(l.repo->thumbnailsFolder()).filePath("1.jpg"));
        QFile picture(path);
        QVERIFY(picture.open(QIODevice::ReadOnly));
        // A JPEG file begins with the bytes FF D8.
        QVERIFY(picture.read(2) == QByteArray("\xFF\xD8"));
    }

    // Files the player cannot open get the no-picture mark after one job, and
    // their copies stay; a file that is not there keeps its row unchanged, so
    // it is tried again once it arrives.
    void realPlayerMarksUnplayableFilesOnce()
    {
        LibraryFixture l{FrameGrabberFactory(makeMpvFrameGrabber)};
        QSignalSpy done(&l.repo->thumbnails(), &ThumbnailQueue::finished);
        const QStringList broken = BrokenFiles::makeIn(l.sources.path());
        QCOMPARE(broken.size(), 3);
        const DbResult<AddLocalFilesResult> added = await(l.repo->addLocalFiles(1, broken));
        DB_OK(added);
        QCOMPARE(added.value().addedCount, 3);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, 60000);
        // quote() tells the two states apart: an empty string prints as '' and a missing value as
        // NULL.
        QCOMPARE(l.text("SELECT quote(thumbnail_path) FROM videos ORDER BY id"), QStringLiteral("'';'';''"));
        // Three starts for three files: being marked did not lead to a second job.
        QCOMPARE(logged("[Thumbnail] start id=").size(), 3);
        QCOMPARE(logged("[Thumbnail] unplayable, marked id=").size(), 3);
        // The copies in the media folder still have their full size, so marking a file did not
        // delete or cut it.
        for (const BrokenFiles::File &f : BrokenFiles::all())
            QCOMPARE(QFileInfo(l.media(QString::fromUtf8(f.name))).size(), qint64(f.bytes.size()));
        QVERIFY(QDir(l.repo->thumbnailsFolder()).entryList(QDir::Files).isEmpty());

        // Inserted by SQL rather than by addLocalFiles, since the file does not exist. Its job
        // also ends with finished, the fourth signal, but the path stays NULL and not ''.
        QVERIFY(l.sql("INSERT INTO videos (id, title, kind, file_path) VALUES (9, 'later', 'local', '/gone/later.mp4')"));
        l.repo->enqueueThumbnail(QStringLiteral("/gone/later.mp4"), 9);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 4, 30000);
        QCOMPARE(l.text("SELECT quote(thumbnail_path) FROM videos WHERE id = 9"), QStringLiteral("NULL"));
    }
};

QTEST_MAIN(TestThumbnailQueue)
#include "tst_thumbnail_queue.moc"
