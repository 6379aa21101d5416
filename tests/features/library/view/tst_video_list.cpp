// Long lists of videos make only the rows in view, keep them by video, and a
// change touches the rows it concerns: the playlist and favourites pages over a
// real database file, offscreen.
#include "pages_world.h"

#include "core/motion/entrance.h"
#include "features/library/view/favorites_page.h"
#include "features/library/view/playlist_detail_page.h"
#include "features/library/view/video_list.h"
#include "features/library/view/video_row.h"

#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>

namespace {

constexpr int kLong = 2000;

// `count` favourite videos in playlist 11, ids 1000.. in list order.
QString longPlaylist(int count)
{
    return QStringLiteral(
               "INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized) VALUES "
               "(11, 1, 'Moves', 4283215696, 0, 0);"
               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
               "INSERT INTO videos (id, title, kind, file_path, is_favorite, updated_at) "
               "SELECT 1000 + i, 'v' || i, 'local', '/m/' || i || '.mp4', 1, 100000 - i FROM n;"
               "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) SELECT 11, id, id - 1000 FROM videos;")
        .arg(count);
}

const char *kStoredIds = "SELECT group_concat(video_id, ',') FROM (SELECT video_id FROM playlist_videos "
                         "WHERE playlist_id = 11 ORDER BY sort_order, video_id)";

QList<QPointer<QWidget>> pointers(const QList<QWidget *> &rows)
{
    return {rows.cbegin(), rows.cend()};
}

qint64 idOf(QWidget *row)
{
    return static_cast<VideoRow *>(row)->video().id;
}

// The rows made stand in list order, each where its entry is, and cover the view.
void checkRowsInPlace(VideoListArea *list)
{
    const QList<QWidget *> rows = list->rows();
    QVERIFY(!rows.isEmpty());
    for (int i = 0; i < rows.size(); ++i) {
        const int at = list->indexOf(idOf(rows[i]));
        if (i > 0)
            QCOMPARE(at, list->indexOf(idOf(rows[i - 1])) + 1);
        QCOMPARE(rows[i]->geometry(), list->entryRect(at));
        QCOMPARE(static_cast<VideoRow *>(rows[i])->options().index, at);
    }
    QVERIFY(rows.first()->geometry().top() <= 8);
    QVERIFY2(rows.last()->geometry().bottom() + 1 >= list->viewport()->height() - 8,
             qPrintable(QStringLiteral("%1 rows, the last (%2) ends at %3 in %4")
                            .arg(rows.size()).arg(list->indexOf(idOf(rows.last()))).arg(rows.last()->geometry().bottom())
                            .arg(list->viewport()->height())));
}

// A screenful of rows, and those kept within half a view of it: at most twice the rows that fit.
int mostRows(VideoListArea *list, QWidget *row)
{
    return 2 * list->viewport()->height() / row->height() + 3;
}

// Presses on `row`, moves in steps to `to` (in `view`'s coordinates), holds there.
void pressAndMove(QWidget *view, QWidget *row, QPoint to)
{
    const QPoint start = row->rect().center();
    QTest::mousePress(row, Qt::LeftButton, {}, start);
    const QPoint from = row->mapTo(view, start);
    for (int step = 1; step <= 10; ++step) {
        const QPoint p = row->mapFrom(view, from + (to - from) * step / 10);
        QMouseEvent move(QEvent::MouseMove, p, row->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &move);
    }
}

} // namespace

class TestVideoList : public QObject
{
    Q_OBJECT

    PlaylistDetailPage *openLong(PagesWorld &w, bool locked)
    {
        if (!w.sql(longPlaylist(kLong)))
            return nullptr;
        w.active.set(1);
        w.lock.locked = locked;
        auto *page = w.show<PlaylistDetailPage>(1040, [&w](QWidget *p) { return new PlaylistDetailPage(w.services(), 11, p); });
        if (page && !QTest::qWaitFor([page] { return page->list()->isVisible() && !page->list()->rows().isEmpty(); }, 20000))
            return nullptr;
        w.settle();
        return page;
    }

private Q_SLOTS:
    void initTestCase() { ReducedMotion::overrideForTesting(true); }

    // Two thousand entries: a screenful of rows, first shown with the pop-in;
    // the scroll bar spans them all; the end and any entry are reached.
    void aLongListMakesWhatIsInView_data()
    {
        QTest::addColumn<bool>("favourites");
        QTest::newRow("playlist") << false;
        QTest::newRow("favourites") << true;
    }
    void aLongListMakesWhatIsInView()
    {
        QFETCH(bool, favourites);
        ReducedMotion::overrideForTesting(false);
        const auto restore = qScopeGuard([] { ReducedMotion::overrideForTesting(true); });
        PagesWorld w;
        QVERIFY(w.sql(longPlaylist(kLong)));
        w.active.set(1);
        QWidget *page = favourites ? static_cast<QWidget *>(w.show<FavoritesPage>(
                                         900, [&w](QWidget *p) { return new FavoritesPage(w.services(), p); }))
                                   : w.show<PlaylistDetailPage>(900, [&w](QWidget *p) {
                                         return new PlaylistDetailPage(w.services(), 11, p);
                                     });
        QVERIFY(page);
        VideoListArea *list = page->findChild<VideoListArea *>();
        QTRY_VERIFY(list->isVisible() && !list->rows().isEmpty());
        w.settle();
        QCOMPARE(list->videos().size(), kLong);
        const QList<QWidget *> first = list->rows();
        QVERIFY2(first.size() <= mostRows(list, first.first()), qPrintable(QString::number(first.size())));
        QCOMPARE(page->findChildren<VideoRow *>().size(), first.size());
        QCOMPARE(idOf(first.first()), 1000);
        checkRowsInPlace(list);
        // The rows first shown pop in one after another.
        for (int i = 0; i < first.size(); ++i) {
            auto *entrance = first[i]->findChild<PopInEntrance *>(QString(), Qt::FindDirectChildrenOnly);
            QVERIFY(entrance);
            QCOMPARE(entrance->staggerTimer()->interval(), 45 * i);
        }

        // The scroll bar spans every entry at the height of the rows shown.
        QScrollBar *bar = list->verticalScrollBar();
        const int pitch = list->entryRect(1).top() - list->entryRect(0).top();
        QCOMPARE(bar->maximum() + bar->pageStep(), 16 + kLong * pitch - (pitch - first.first()->height()));

        // To the end: the last rows show, the first ones are let go, none pops in.
        const QList<QPointer<QWidget>> firstRows = pointers(first);
        bar->setValue(bar->maximum());
        QTRY_VERIFY(!firstRows.first());
        const QList<QWidget *> last = list->rows();
        QCOMPARE(idOf(last.last()), 1000 + kLong - 1);
        QVERIFY(last.last()->isVisible());
        QCOMPARE(last.last()->geometry().bottom() + 1 + 8, list->viewport()->height());
        QVERIFY(last.size() <= mostRows(list, last.last()));
        checkRowsInPlace(list);
        for (QWidget *row : last)
            QVERIFY(!row->findChild<PopInEntrance *>(QString(), Qt::FindDirectChildrenOnly));

        // Any entry, brought into view whole.
        VideoRow *middle = list->reveal(1234);
        QVERIFY(middle);
        QCOMPARE(middle->video().id, 1000 + 1234);
        QVERIFY(list->viewport()->rect().contains(middle->geometry()));
        checkRowsInPlace(list);
        QTRY_COMPARE(page->findChildren<VideoRow *>().size(), list->rows().size()); // the rows let go are gone
    }

    // Unlocking and locking again turns the shown rows' handles and actions in
    // place: the same rows; rows are made only for entries that come into view
    // as the rows grow shorter.
    void theEditLockTurnsTheRowsInPlace()
    {
        PagesWorld w;
        PlaylistDetailPage *page = openLong(w, true);
        QVERIFY(page);
        VideoListArea *list = page->list();
        QList<qint64> made;
        connect(list, &VideoListArea::rowMade, list, [&made](VideoRow *row) { made << row->video().id; });
        QHash<qint64, QPointer<QWidget>> before;
        for (QWidget *row : list->rows())
            before.insert(idOf(row), row);
        for (bool locked : {false, true, false}) {
            w.lock.set(locked);
            for (qint64 id : std::as_const(made))
                QVERIFY2(!before.contains(id), qPrintable(QString::number(id)));
            for (QWidget *row : list->rows()) {
                if (!before.contains(idOf(row)))
                    before.insert(idOf(row), row);
                QCOMPARE(before.value(idOf(row)).data(), row);
                QCOMPARE(row->findChild<QWidget *>(QStringLiteral("dragHandle")) != nullptr, !locked);
                QCOMPARE(row->findChild<QWidget *>(QStringLiteral("rename")) != nullptr, !locked);
                QCOMPARE(row->findChild<QWidget *>(QStringLiteral("delete")) != nullptr, !locked);
                QCOMPARE(row->findChild<QWidget *>(QStringLiteral("thumb"))->width(), locked ? 124 : 100);
            }
            QCOMPARE(idOf(list->rows().first()), 1000);
            checkRowsInPlace(list);
            made.clear();
        }
        // The actions act on their own video.
        QTest::mouseClick(list->rows()[2]->findChild<QWidget *>(QStringLiteral("delete")), Qt::LeftButton);
        ModalBarrier *ask = nullptr;
        QTRY_VERIFY((ask = w.barrier()));
        QCOMPARE(ask->findChild<QLabel *>(QStringLiteral("subject"))->text(), QStringLiteral("v2"));
    }

    // A rename changes one title, a removal drops one row, a reorder moves one:
    // the other rows stay as they were.
    void aChangeTouchesItsRow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<qint64>("video");
        QTest::addColumn<int>("at"); // the video's place afterwards; -1 gone
        QTest::newRow("rename") << "UPDATE videos SET title = 'renamed' WHERE id = 1003" << qint64(1003) << 3;
        QTest::newRow("remove") << "DELETE FROM playlist_videos WHERE video_id = 1003" << qint64(1003) << -1;
        QTest::newRow("reorder") << "UPDATE playlist_videos SET sort_order = -1 WHERE video_id = 1003" << qint64(1003) << 0;
    }
    void aChangeTouchesItsRow()
    {
        QFETCH(QString, change);
        QFETCH(qint64, video);
        QFETCH(int, at);
        PagesWorld w;
        PlaylistDetailPage *page = openLong(w, false);
        QVERIFY(page);
        VideoListArea *list = page->list();
        int made = 0;
        connect(list, &VideoListArea::rowMade, list, [&made] { ++made; });
        QHash<qint64, QPointer<QWidget>> before;
        QHash<qint64, QString> titles;
        for (QWidget *row : list->rows()) {
            before.insert(idOf(row), row);
            titles.insert(idOf(row), static_cast<VideoRow *>(row)->titleLabel()->text());
        }
        QVERIFY(w.sql(change));
        QTRY_COMPARE(list->indexOf(video), at);
        w.settle();
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (it.key() == video && at < 0) {
                QTRY_VERIFY(!it.value());
                continue;
            }
            QCOMPARE(list->rowOf(it.key()), it.value().data());
            const QString title = static_cast<VideoRow *>(it.value().data())->titleLabel()->text();
            QCOMPARE(title, it.key() == video && QTest::currentDataTag() == QLatin1String("rename") ? QStringLiteral("renamed")
                                                                                                  : titles[it.key()]);
        }
        // A removal brings one more entry into the margin; nothing else is made.
        QCOMPARE(made, at < 0 ? 1 : 0);
        checkRowsInPlace(list);
    }

    // A drag from the first entry held at the list's bottom edge scrolls to the
    // end; dropped on the last entry's lower half, the first video is stored last.
    void aDragFromFirstToLastReorders()
    {
        PagesWorld w;
        PlaylistDetailPage *page = openLong(w, false);
        QVERIFY(page);
        VideoListArea *list = page->list();
        QPointer<QWidget> dragged = list->rows().first();
        QCOMPARE(idOf(dragged), 1000);
        const QPoint edge = list->viewport()->mapTo(page, QPoint(list->viewport()->width() / 2, list->viewport()->height() - 4));
        pressAndMove(page, dragged, edge);
        QVERIFY(page->dragController().isDragging());
        QScrollBar *bar = list->verticalScrollBar();
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), 60000);
        QVERIFY(dragged); // kept while it is dragged, far from the view
        QVERIFY(list->rows().size() <= mostRows(list, list->rows().last()) + 1);
        VideoRow *last = list->rowOf(1000 + kLong - 1);
        QVERIFY(last);
        const QPoint onto = last->mapTo(page, QPoint(last->width() / 2, last->height() * 3 / 4));
        QMouseEvent move(QEvent::MouseMove, dragged->mapFrom(page, onto), dragged->mapToGlobal(dragged->mapFrom(page, onto)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dragged, &move);
        QCOMPARE(page->dragTracker()->dropTarget(), kLong - 1);
        QCOMPARE(page->dragTracker()->dropSide(), 1);
        QTest::mouseRelease(dragged, Qt::LeftButton, {}, dragged->mapFrom(page, onto));
        QVERIFY(!page->dragController().isDragging());
        QTRY_VERIFY(w.text(kStoredIds).endsWith(QStringLiteral(",2999,1000")));
        QVERIFY(w.text(kStoredIds).startsWith(QStringLiteral("1001,1002,")));
        QTRY_COMPARE(list->indexOf(1000), kLong - 1);
        QTRY_VERIFY(!dragged); // let go once the drag is over, far from the view
        checkRowsInPlace(list);
    }
};

QTEST_MAIN(TestVideoList)
#include "tst_video_list.moc"
