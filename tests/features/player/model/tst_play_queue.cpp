/*
 * Checks the queue arithmetic of PlayQueue on plain values, with no player, database or event
 * loop. The start of a session is tested in two steps: fromPlaylist looks for the video among the
 * playlist rows, and when it gives nothing, alone decides between a single video and the playlist
 * from its top. The remaining tests cover moves by hand, the move after an entry ends and the
 * filter for jumps. Each is a table whose rows give an index, a size and the expected answer, and
 * an empty optional means there is nowhere to go.
 */
#include "features/player/model/play_queue.h"

#include <QTest>


namespace {

// Builds rows that differ in id and title only. The same id may be given twice, which is how the
// tests make repeats.
QList<Video> videos(const QList<qint64> &ids)
{
    QList<Video> out;
    for (qint64 id : ids) {
        Video v;
        v.id = id;
        v.title = QStringLiteral("v%1").arg(id);
        out << v;
    }
    return out;
}

QList<qint64> ids(const QList<Video> &queue)
{
    QList<qint64> out;
    for (const Video &v : queue)
        out << v.id;
    return out;
}

} // namespace

class TestPlayQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsFromThePlaylistOrAlone_data()
    {
        QTest::addColumn<QList<qint64>>("rows");
        QTest::addColumn<qint64>("videoId");
        QTest::addColumn<bool>("known");         // the video exists outside the playlist
        QTest::addColumn<QList<qint64>>("queue");
        QTest::addColumn<int>("index");
        QTest::newRow("in the playlist") << QList<qint64>{1, 2, 3} << qint64(2) << true << QList<qint64>{1, 2, 3} << 1;
        // The index counts in the queue without repeats: 3, 1, 3, 2, 1 becomes 3, 1, 2, where
        // video 1 stands at 1.
        QTest::newRow("a repeat keeps its first place") << QList<qint64>{3, 1, 3, 2, 1} << qint64(1) << true
                                                        << QList<qint64>{3, 1, 2} << 1;
        QTest::newRow("the last of repeats") << QList<qint64>{2, 2, 2} << qint64(2) << true << QList<qint64>{2} << 0;
        QTest::newRow("outside the playlist plays alone") << QList<qint64>{1, 2} << qint64(4) << true
                                                          << QList<qint64>{4} << 0;
        // Video 9 is neither in the rows nor known elsewhere, so the queue is the playlist less
        // its repeat, 2 and 1, from index 0.
        QTest::newRow("unknown video starts the playlist at 0") << QList<qint64>{2, 1, 2} << qint64(9) << false
                                                                << QList<qint64>{2, 1} << 0;
        QTest::newRow("no playlist rows, unknown video") << QList<qint64>{} << qint64(9) << false << QList<qint64>{} << 0;
    }
    void startsFromThePlaylistOrAlone()
    {
        QFETCH(QList<qint64>, rows);
        QFETCH(qint64, videoId);
        QFETCH(bool, known);
        QFETCH(QList<qint64>, queue);
        QFETCH(int, index);
        std::optional<PlayQueue::Start> start = PlayQueue::fromPlaylist(videos(rows), videoId);
        if (!start) {
            // The fallback takes an optional video: one that is known plays alone, an empty one
            // leaves the playlist rows as the queue.
            const std::optional<Video> alone = known ? std::optional<Video>(videos({videoId}).first()) : std::nullopt;
            start = PlayQueue::alone(alone, withoutRepeats(videos(rows)));
        }
        QCOMPARE(ids(start->queue), queue);
        QCOMPARE(start->index, index);
    }

    void aQueueWithoutRepeatsIsSharedNotCopied()
    {
        const QList<Video> rows = videos({4, 5, 6});
        // isSharedWith is true only while both lists use the same storage, so a list rebuilt with
        // equal content would fail here.
        QVERIFY(withoutRepeats(rows).isSharedWith(rows));
        QVERIFY(PlayQueue::fromPlaylist(rows, 5)->queue.isSharedWith(rows));
    }

    void movesWrap_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("size");
        QTest::addColumn<std::optional<int>>("next");
        QTest::addColumn<std::optional<int>>("previous");
        QTest::newRow("middle") << 1 << 3 << std::optional<int>(2) << std::optional<int>(0);
        QTest::newRow("last wraps to first") << 2 << 3 << std::optional<int>(0) << std::optional<int>(1);
        QTest::newRow("first wraps to last") << 0 << 3 << std::optional<int>(1) << std::optional<int>(2);
        // A queue of one wraps onto itself in both directions, while an empty queue has no target
        // at all.
        QTest::newRow("single") << 0 << 1 << std::optional<int>(0) << std::optional<int>(0);
        QTest::newRow("empty") << 0 << 0 << std::optional<int>() << std::optional<int>();
    }
    void movesWrap()
    {
        QFETCH(int, index);
        QFETCH(int, size);
        QFETCH(std::optional<int>, next);
        QFETCH(std::optional<int>, previous);
        QCOMPARE(PlayQueue::next(index, size), next);
        QCOMPARE(PlayQueue::previous(index, size), previous);
    }

    void afterTheEndFollowsTheLoopMode_data()
    {
        QTest::addColumn<LoopMode>("mode");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("size");
        QTest::addColumn<std::optional<int>>("next");
        QTest::newRow("all: on") << LoopMode::all << 0 << 3 << std::optional<int>(1);
        QTest::newRow("all: last to first") << LoopMode::all << 2 << 3 << std::optional<int>(0);
        // Looping one entry answers with the current index, which means opening it again.
        QTest::newRow("one: again") << LoopMode::one << 1 << 3 << std::optional<int>(1);
        QTest::newRow("none: on") << LoopMode::none << 1 << 3 << std::optional<int>(2);
        // Without looping, only the last entry has no successor: index 2 of 3 gives nothing,
        // whereas index 1 gives 2.
        QTest::newRow("none: stops at the last") << LoopMode::none << 2 << 3 << std::optional<int>();
        QTest::newRow("none: single stops") << LoopMode::none << 0 << 1 << std::optional<int>();
        QTest::newRow("empty queue") << LoopMode::all << 0 << 0 << std::optional<int>();
    }
    void afterTheEndFollowsTheLoopMode()
    {
        QFETCH(LoopMode, mode);
        QFETCH(int, index);
        QFETCH(int, size);
        QFETCH(std::optional<int>, next);
        QCOMPARE(PlayQueue::afterEnd(index, size, mode), next);
    }

    void jumpsOpenOnlyAnotherEntryInside_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("opens");
        QTest::newRow("another") << 0 << 1 << true << true;
        QTest::newRow("the open one") << 1 << 1 << true << false;
        // Matching the current index blocks a jump only while something is open. After a failed
        // start the same entry can still be asked for.
        QTest::newRow("the current one, nothing open yet") << 1 << 1 << false << true;
        QTest::newRow("past the end") << 3 << 1 << true << false;
        QTest::newRow("negative") << -1 << 1 << true << false;
    }
    void jumpsOpenOnlyAnotherEntryInside()
    {
        QFETCH(int, index);
        QFETCH(int, current);
        QFETCH(bool, open);
        QFETCH(bool, opens);
        // The size is fixed at 3, so index 3 in the table is the first one outside.
        QCOMPARE(PlayQueue::jumpOpens(index, current, 3, open), opens);
    }
};

QTEST_GUILESS_MAIN(TestPlayQueue)
#include "tst_play_queue.moc"
