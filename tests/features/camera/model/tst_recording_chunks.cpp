/*
 * Checks how one video's clip list changes with each new take, how a clip is found by position,
 * and how its files and thumbnail come and go. Clips enter through addChunk(), which cuts or drops
 * whatever reaches past the new start, and the notifier's list is compared with the rows in a real
 * database. The thumbnail tests encode a real clip and count the frame grabbers made, which tells
 * a new picture from one answered from disk.
 */
#include "../camera_rig.h"

#include "features/library/model/mpv_frame_grabber.h"

#include <QFile>
#include <QImage>
#include <QSemaphore>
#include <QTest>

namespace {

using Span = QPair<qint64, qint64>; // start, duration

// Leaves out ids and paths, so expected lists can be written as plain number pairs.
QList<Span> spans(const QList<RecordingChunk> &chunks)
{
    QList<Span> out;
    for (const RecordingChunk &c : chunks)
        out << Span{c.videoStartMs, c.durationMs};
    return out;
}

// The notifier is bound to video 1; video 2 exists so that a test can give it clips of its own.
struct ChunkWorld
{
    DbFixture dbf;
    std::unique_ptr<RecordingChunksNotifier> chunks;
    ChunkWorld()
    {
        dbf.open();
        await(dbf.db->customStatement("INSERT INTO videos (id, title, kind) VALUES (1, 'v', 'local'), (2, 'w', 'local')"));
        chunks = std::make_unique<RecordingChunksNotifier>(*dbf.db, 1);
    }
    void add(qint64 start, qint64 duration, const QString &path = "/r/x.mp4")
    {
        // Waits for the insert, so the list is up to date when the next clip is added.
        QFuture<void> f = chunks->addChunk(start, duration, path, "video");
        QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, 10000));
    }
};

// The picture of a fake take, written by the fake camera's encoder.
QString recordedClip(const QString &folder)
{
    const QString path = folder + "/rec_1.mp4";
    // One second of a moving test picture. An empty path is returned if the encoder does not end
    // in time.
    QFuture<void> f = runFakeEncoder({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-t", "1", "-c:v",
                                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
    if (!QTest::qWaitFor([&] { return f.isFinished(); }, 20000))
        return {};
    return path;
}

} // namespace

class TstRecordingChunks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aNewTakeReplacesWhatLiesFromItsStart_data()
    {
        QTest::addColumn<QList<Span>>("before");
        QTest::addColumn<Span>("take");
        QTest::addColumn<QList<Span>>("after");
        // The first clip reaches to 10000 and is cut to end at 5000. The second starts at 20000,
        // well after the take ends at 8000, and is dropped all the same: the start decides, not
        // the overlap.
        QTest::newRow("cut short and later dropped") << QList<Span>{{0, 10000}, {20000, 10000}} << Span{5000, 3000}
                                                     << QList<Span>{{0, 5000}, {5000, 3000}};
        // Cutting the old clip at 4000 would leave it with no length, so it goes entirely.
        QTest::newRow("same start replaces") << QList<Span>{{4000, 2000}} << Span{4000, 500}
                                             << QList<Span>{{4000, 500}};
        // The old clip's part from 6000 to 10000 is lost and not kept as a third clip.
        QTest::newRow("inside an old clip: no tail left") << QList<Span>{{0, 10000}} << Span{4000, 2000}
                                                          << QList<Span>{{0, 4000}, {4000, 2000}};
        // The old clip ends at 5000, the first moment of the take; ends are exclusive, so nothing
        // is cut.
        QTest::newRow("ending at the start stays") << QList<Span>{{0, 5000}} << Span{5000, 1000}
                                                   << QList<Span>{{0, 5000}, {5000, 1000}};
        // The take covers 1000 to 1500 and never touches the clip at 3000, which is dropped for
        // starting later.
        QTest::newRow("before every clip") << QList<Span>{{3000, 1000}} << Span{1000, 500}
                                           << QList<Span>{{1000, 500}};
    }
    void aNewTakeReplacesWhatLiesFromItsStart()
    {
        QFETCH(QList<Span>, before);
        QFETCH(Span, take);
        QFETCH(QList<Span>, after);
        ChunkWorld w;
        // Another video's clips are never touched.
        await(w.dbf.db->customStatement("INSERT INTO recording_chunks (video_id, video_start_ms, duration_ms, file_path) "
                                        "VALUES (2, 0, 99999, '/r/other.mp4')"));
        // The rows list earlier clips by rising start without overlap, so adding them this way
        // does not cut any of them.
        for (const Span &s : before)
            w.add(s.first, s.second);
        w.add(take.first, take.second);
        QCOMPARE(spans(w.chunks->chunks()), after);
        QCOMPARE(await(w.dbf.db->customSelect("SELECT duration_ms FROM recording_chunks WHERE video_id = 2")).value().size(), 1);
    }

    void aFailingInsertLeavesTheClipsAsTheyWere()
    {
        ChunkWorld w;
        w.add(0, 10000);
        w.add(20000, 5000);
        // Made after the two clips, which it would have blocked too. It lets the cutting and
        // dropping happen and stops just the insert, so those steps must be undone with it.
        QVERIFY(await(w.dbf.db->customStatement("CREATE TRIGGER no_insert BEFORE INSERT ON recording_chunks "
                                                "BEGIN SELECT RAISE(ABORT, 'full'); END")).ok());
        QFuture<void> f = w.chunks->addChunk(5000, 1000, "/r/y.mp4", "video");
        QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, 10000));
        bool failed = false;
        try {
            // Waiting on a finished future rethrows the exception it carries.
            f.waitForFinished();
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed); // reaches the caller
        // Without the undo, the first clip would be 5000 long and the second gone.
        QCOMPARE(spans(w.chunks->chunks()), (QList<Span>{{0, 10000}, {20000, 5000}}));
        ChunkWorld *again = &w;
        // The check above reads the list in memory; rereading shows that the stored rows are
        // unchanged as well.
        QFuture<void> reread = again->chunks->refresh();
        QVERIFY(QTest::qWaitFor([&] { return reread.isFinished(); }, 10000));
        QCOMPARE(spans(w.chunks->chunks()), (QList<Span>{{0, 10000}, {20000, 5000}}));
    }

    void findChunkAtCoversAHalfOpenSpan_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("found"); // id, 0: none
        // Clip 1 starts at 1000 and lasts 2000, so it covers 1000 to 2999.
        QTest::newRow("first millisecond") << qint64(1000) << qint64(1);
        QTest::newRow("last covered millisecond") << qint64(2999) << qint64(1);
        QTest::newRow("end is outside") << qint64(3000) << qint64(0);
        // Both clip 2 (4000 to 7000) and clip 3 (5000 to 6000) cover 5500; the one that started
        // later is found.
        QTest::newRow("latest start wins") << qint64(5500) << qint64(3);
        // Clips 4 and 5 have the same span from 7500 to 8500, so the list order decides.
        QTest::newRow("equal starts: first listed") << qint64(8000) << qint64(4);
    }
    void findChunkAtCoversAHalfOpenSpan()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, found);
        // Unsorted, with overlaps a stored list never has.
        const QList<RecordingChunk> list{{3, 5000, 1000, "c"}, {1, 1000, 2000, "a"}, {2, 4000, 3000, "b"},
                                         {4, 7500, 1000, "d"}, {5, 7500, 1000, "e"}};
        const std::optional<RecordingChunk> hit = findChunkAt(list, position);
        // 0 can stand for none because the ids in the list begin at 1.
        QCOMPARE(hit ? hit->id : 0, found);
    }

    void deletingAClipRemovesItsFilesEvenWhenTheMediaIsGone_data()
    {
        QTest::addColumn<bool>("mediaThere");
        QTest::newRow("media there") << true;
        QTest::newRow("media already gone") << false;
    }
    void deletingAClipRemovesItsFilesEvenWhenTheMediaIsGone()
    {
        QFETCH(bool, mediaThere);
        ChunkWorld w;
        const QString media = w.dbf.dir.filePath("rec_5.mp4");
        // Opening for writing creates an empty file, and the temporary closes it at once, so no
        // open handle stands in the way of the deletion.
        if (mediaThere)
            QVERIFY(QFile(media).open(QIODevice::WriteOnly));
        // The thumbnail lies beside its clip, under the full clip name with .jpg added.
        QFile thumb(media + ".jpg");
        QVERIFY(thumb.open(QIODevice::WriteOnly));
        thumb.close();
        w.add(0, 1000, media);
        const qint64 id = w.chunks->chunks().first().id;
        QFuture<void> f = w.chunks->deleteChunk(id);
        QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, 10000));
        QVERIFY(w.chunks->chunks().isEmpty());
        QVERIFY(!QFile::exists(media));
        // A missing clip file must not stop the deletion before it gets to the thumbnail, or the
        // picture would be left behind for good.
        QVERIFY(!QFile::exists(media + ".jpg"));
    }

    void thumbnails()
    {
        QTemporaryDir dir;
        const QString clip = recordedClip(dir.path());
        QVERIFY(!clip.isEmpty());
        // The file exists, so getting no picture is due to its kind and not to a missing file. It
        // can be empty, as nothing opens it.
        QFile(dir.filePath("voice.m4a")).open(QIODevice::WriteOnly);
        int grabbers = 0;
        ChunkThumbnails thumbs(
            [&grabbers](QSize size) {
                ++grabbers;
                return makeMpvFrameGrabber(size);
            },
            [](int) {});
        auto answer = [](QFuture<std::optional<QString>> f) {
            QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, 30000));
        };
        QFuture<std::optional<QString>> made = thumbs.get(clip);
        answer(made);
        QCOMPARE(made.result(), std::optional<QString>(clip + ".jpg"));
        QFile jpeg(clip + ".jpg");
        QVERIFY(jpeg.open(QIODevice::ReadOnly));
        // These two bytes open every JPEG, so this tells a real picture from an empty or foreign
        // file.
        QCOMPARE(jpeg.read(2), QByteArray("\xFF\xD8"));
        QCOMPARE(grabbers, 1);

        // Answered from the file, without a player.
        QFuture<std::optional<QString>> again = thumbs.get(clip);
        // Already finished with no turn of the event loop, so a caller can show a stored picture
        // at once.
        QVERIFY(again.isFinished());
        QCOMPARE(again.result(), std::optional<QString>(clip + ".jpg"));
        // Sound only, a row without file, a relative path: none, no player.
        for (const QString &none : {dir.filePath("voice.m4a"), QString(), QStringLiteral("rec_1.mp4")}) {
            QFuture<std::optional<QString>> f = thumbs.get(none);
            answer(f);
            QCOMPARE(f.result(), std::nullopt);
        }
        QCOMPARE(grabbers, 1);
    }

    // The owner goes while a picture is being made, and one more waits: it
    // does not wait for the worker, the running picture still lands whole and
    // answers, and the waiting one is never made.
    void thumbnailsOutliveTheirOwner()
    {
        QTemporaryDir dir;
        const QString clip = recordedClip(dir.path());
        QVERIFY(!clip.isEmpty());
        const QString second = dir.filePath("rec_2.mp4");
        QVERIFY(QFile::copy(clip, second));
        // The worker signals through the first semaphore that it has begun and is then held by the
        // second, which fixes the moment at which the owner goes.
        QSemaphore entered;
        QSemaphore open;
        std::atomic<int> grabbers = 0;
        auto thumbs = std::make_unique<ChunkThumbnails>(
            [&grabbers](QSize size) {
                ++grabbers;
                return makeMpvFrameGrabber(size);
            },
            [&](int) {
                entered.release();
                open.acquire();
            });
        QFuture<std::optional<QString>> made = thumbs->get(clip);
        QFuture<std::optional<QString>> waiting = thumbs->get(second);
        // The first picture must be under way before the owner is destroyed; otherwise it could be
        // dropped along with the waiting one.
        QVERIFY(entered.tryAcquire(1, 30000));
        thumbs.reset(); // a destructor that waited on the worker would never return here
        open.release();
        QVERIFY(QTest::qWaitFor([&] { return made.isFinished(); }, 30000));
        QCOMPARE(made.result(), std::optional<QString>(clip + ".jpg"));
        // Loading the whole picture shows that it was not cut off halfway.
        QVERIFY(!QImage(clip + ".jpg").isNull());
        QVERIFY(QTest::qWaitFor([&] { return waiting.isFinished(); }, 30000));
        // The waiting future ends as cancelled and holds no result, so a caller has to check for
        // this before reading it.
        QVERIFY(waiting.isCanceled());
        QVERIFY(!QFile::exists(second + ".jpg"));
        // One grabber in all: the second clip never got as far as having one made.
        QCOMPARE(grabbers.load(), 1);
    }
};

QTEST_MAIN(TstRecordingChunks)
#include "tst_recording_chunks.moc"
