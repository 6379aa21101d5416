// Lists of videos keep their rows: a change to one video touches its own row,
// pictures are decoded off the UI thread, and a long list paints its first rows at once.
#include "pages_world.h"

#include "core/widgets/thumbnail_images.h"
#include "features/library/view/favorites_page.h"
#include "features/library/view/playlist_detail_page.h"
#include "features/library/view/rotated_video_thumb.h"
#include "features/library/view/video_list.h"
#include "features/library/view/video_row.h"
#include "features/library/model/video_sync_state.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// `count` videos in playlist 11, all favourites, each sending its file and with
// a picture of its own; ids 1000.. in list order.
QString bigPlaylist(int count, const QString &pictures)
{
    return QStringLiteral(
               "INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized) VALUES "
               "(11, 1, 'Moves', 4283215696, 0, 0);"
               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
               "INSERT INTO videos (id, title, kind, file_path, is_favorite, cloud_video_id, sync_state, thumbnail_path) "
               "SELECT 1000 + i, 'v' || i, 'local', '/m/' || i || '.mp4', 1, 'c' || i, 'syncing', '%2/' || (i % 50) || '.jpg' "
               "FROM n;"
               "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) SELECT 11, id, id - 1000 FROM videos "
               "WHERE id >= 1000;")
        .arg(count)
        .arg(pictures);
}

// Fifty small pictures, 0.jpg .. 49.jpg.
bool writePictures(const QTemporaryDir &dir)
{
    for (int i = 0; i < 50; ++i) {
        QImage picture(32, 18, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 7, 200, 200));
        if (!picture.save(dir.filePath(QStringLiteral("%1.jpg").arg(i))))
            return false;
    }
    return true;
}

struct Snapshot
{
    QList<QPointer<QWidget>> rows;
    QList<QWidget *> syncLines;
};

Snapshot snapshot(VideoListArea *list)
{
    Snapshot s;
    for (QWidget *w : list->rows()) {
        s.rows << w;
        s.syncLines << static_cast<VideoRow *>(w)->syncLine();
    }
    return s;
}

QString syncText(VideoRow *row)
{
    if (!row->syncLine())
        return {};
    auto *label = row->syncLine()->findChild<QLabel *>(QStringLiteral("syncLabel"));
    return label ? label->text() : QString();
}

VideoRow *rowOf(VideoListArea *list, int index)
{
    return static_cast<VideoRow *>(list->rows().value(index));
}

// The page's world with the pictures' loader and the per-video sync states.
struct RowsWorld
{
    PagesWorld w;
    ThumbnailImages images;
    VideoSyncStates states{*w.lib.f.db};
    QTemporaryDir pictures;

    LibraryPageServices services()
    {
        LibraryPageServices s = w.services();
        s.syncStates = &states;
        s.images = &images;
        return s;
    }
};

// What a page holds when a row of it is first painted: the rows built, placed
// or not, and the rows placed.
class ListWatch : public QObject
{
public:
    explicit ListWatch(PlaylistDetailPage *page) : m_page(page) { qApp->installEventFilter(this); }
    int builtAtFirstPaint = -1;
    int placedAtFirstPaint = -1;
    // At the first paint: where the last row placed starts and ends in the list,
    // the list's visible height and its window's.
    int lastTop = -1;
    int lastBottom = -1;
    int viewHeight = -1;
    int windowHeight = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && builtAtFirstPaint < 0 && qobject_cast<VideoRow *>(watched)
            && m_page->isAncestorOf(static_cast<QWidget *>(watched))) {
            builtAtFirstPaint = int(m_page->findChildren<VideoRow *>().size());
            placedAtFirstPaint = int(m_page->list()->rows().size());
            const QWidget *last = m_page->list()->rows().last();
            lastTop = last->geometry().top();
            lastBottom = last->geometry().bottom();
            viewHeight = m_page->list()->viewport()->height();
            windowHeight = m_page->window()->height();
        }
        return false;
    }

private:
    PlaylistDetailPage *m_page;
};

} // namespace

class TestVideoRowsInPlace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ReducedMotion::overrideForTesting(true); }

    // A sync-state step during an upload, in a playlist of a thousand, on a row
    // in its middle.
    void oneVideosChangeTouchesOnlyItsRow()
    {
        RowsWorld r;
        QVERIFY(writePictures(r.pictures));
        QVERIFY(r.w.sql(bigPlaylist(1000, r.pictures.path())));
        r.w.active.set(1);
        auto *page = r.w.show<PlaylistDetailPage>(900, [&r](QWidget *p) { return new PlaylistDetailPage(r.services(), 11, p); });
        QVERIFY(page);
        QTRY_COMPARE(page->list()->videos().size(), 1000);
        VideoRow *changed = page->list()->reveal(500);
        QVERIFY(changed);
        // Every picture shown was decoded once, none of them on this thread.
        QTRY_VERIFY(!changed->thumbnail()->findChild<RotatedVideoThumb *>()->showsPlaceholder());
        r.w.settle();
        const int decoded = r.images.decodeCount();
        QVERIFY2(decoded > 0 && decoded <= 50, qPrintable(QString::number(decoded)));
        QVERIFY(!r.images.decodeThreads().isEmpty());
        QVERIFY(!r.images.decodeThreads().contains(QThread::currentThread()));

        const Snapshot before = snapshot(page->list());
        const int at = int(page->list()->rows().indexOf(changed));
        const QString sending = syncText(rowOf(page->list(), at - 1));
        QVERIFY(!sending.isEmpty());
        QVERIFY(r.w.sql(QStringLiteral("UPDATE videos SET sync_state = 'meta_only' WHERE id = 1500")));
        QTRY_COMPARE(syncText(changed), QStringLiteral("Details only"));

        const Snapshot after = snapshot(page->list());
        QCOMPARE(after.rows, before.rows);
        for (int i = 0; i < after.rows.size(); ++i)
            if (i != at)
                QVERIFY2(after.syncLines[i] == before.syncLines[i], qPrintable(QString::number(i)));
        QCOMPARE(syncText(rowOf(page->list(), at - 1)), sending);
        r.w.settle();
        QCOMPARE(r.images.decodeCount(), decoded);
    }

    // The list's order, additions and removals in one small playlist.
    void rowsFollowTheirVideos_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<int>>("order"); // indexes of the old rows; -1 a new one
        QTest::newRow("reorder") << "UPDATE playlist_videos SET sort_order = 4 - sort_order WHERE playlist_id = 11"
                                 << QList<int>{4, 3, 2, 1, 0};
        QTest::newRow("add") << "UPDATE playlist_videos SET sort_order = sort_order * 10 WHERE playlist_id = 11;"
                                "INSERT INTO videos (id, title, kind) VALUES (2000, 'new', 'local');"
                                "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (11, 2000, 15)"
                             << QList<int>{0, 1, -1, 2, 3, 4};
        QTest::newRow("remove") << "DELETE FROM playlist_videos WHERE video_id = 1001" << QList<int>{0, 2, 3, 4};
        QTest::newRow("rename") << "UPDATE videos SET title = 'renamed' WHERE id = 1003" << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("picture") << "UPDATE videos SET thumbnail_path = NULL WHERE id = 1002" << QList<int>{0, 1, 2, 3, 4};
        // The star sits on the picture: that row is built again.
        QTest::newRow("unfavourite") << "UPDATE videos SET is_favorite = 0 WHERE id = 1004" << QList<int>{0, 1, 2, 3, -1};
    }
    void rowsFollowTheirVideos()
    {
        QFETCH(QString, change);
        QFETCH(QList<int>, order);
        RowsWorld r;
        QVERIFY(writePictures(r.pictures));
        QVERIFY(r.w.sql(bigPlaylist(5, r.pictures.path())));
        r.w.active.set(1);
        auto *page = r.w.show<PlaylistDetailPage>(900, [&r](QWidget *p) { return new PlaylistDetailPage(r.services(), 11, p); });
        QTRY_COMPARE(page->list()->rows().size(), 5);
        const Snapshot before = snapshot(page->list());
        QVERIFY(r.w.sql(change));
        QTRY_COMPARE(page->list()->rows().size(), order.size());
        r.w.settle();
        const QList<QWidget *> rows = page->list()->rows();
        for (int i = 0; i < order.size(); ++i) {
            if (order[i] >= 0)
                QCOMPARE(rows[i], before.rows[order[i]].data());
            else
                QVERIFY(!before.rows.contains(rows[i]));
            // The position badge and the row's own record follow the list.
            QCOMPARE(static_cast<VideoRow *>(rows[i])->options().index, i);
        }
        for (QWidget *row : rows) {
            auto *v = static_cast<VideoRow *>(row);
            QCOMPARE(v->titleLabel()->text(), v->video().title);
        }
        if (QTest::currentDataTag() == QLatin1String("picture"))
            QTRY_VERIFY(rowOf(page->list(), 2)->thumbnail()->findChild<RotatedVideoThumb *>()->showsPlaceholder());
        if (QTest::currentDataTag() == QLatin1String("remove"))
            QTRY_VERIFY(!before.rows[1]); // the removed video's row is gone
    }

    // A list of a thousand paints the rows that fill its view, and no more.
    void aLongListPaintsItsFirstRowsAtOnce()
    {
        RowsWorld r;
        QVERIFY(writePictures(r.pictures));
        QVERIFY(r.w.sql(bigPlaylist(1000, r.pictures.path())));
        r.w.active.set(1);
        std::unique_ptr<ListWatch> watch;
        auto *page = r.w.show<PlaylistDetailPage>(900, [&r, &watch](QWidget *p) {
            auto *made = new PlaylistDetailPage(r.services(), 11, p);
            watch = std::make_unique<ListWatch>(made);
            return made;
        });
        QVERIFY(page);
        QTRY_VERIFY(watch->builtAtFirstPaint >= 0);
        QVERIFY(page->list()->rows().first()->isVisible());
        // The rows first drawn are those that fill the view: they cover the
        // list's visible height, and none starts below the window's; no more
        // are built than are placed.
        QCOMPARE(watch->builtAtFirstPaint, watch->placedAtFirstPaint);
        QVERIFY2(watch->lastBottom >= watch->viewHeight, qPrintable(QStringLiteral("%1 < %2").arg(watch->lastBottom).arg(watch->viewHeight)));
        QVERIFY2(watch->lastTop < watch->windowHeight, qPrintable(QStringLiteral("%1 >= %2").arg(watch->lastTop).arg(watch->windowHeight)));
        r.w.settle();
        watch.reset();
        const QList<QWidget *> rows = page->list()->rows();
        QVERIFY2(rows.size() < 1000 / 10, qPrintable(QString::number(rows.size())));
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rowOf(page->list(), i)->video().id, 1000 + i);
    }

    // The favourites list keeps its rows the same way.
    void favouritesKeepTheirRows()
    {
        RowsWorld r;
        QVERIFY(writePictures(r.pictures));
        QVERIFY(r.w.sql(bigPlaylist(60, r.pictures.path())));
        r.w.active.set(1);
        auto *page = r.w.show<FavoritesPage>(900, [&r](QWidget *p) { return new FavoritesPage(r.services(), p); });
        QTRY_COMPARE(page->list()->rows().size(), 60);
        const Snapshot before = snapshot(page->list());
        const int at = int(before.rows.indexOf(page->list()->findChild<VideoRow *>(QStringLiteral("video-1030"))));
        QVERIFY(at >= 0);
        QVERIFY(r.w.sql(QStringLiteral("UPDATE videos SET sync_state = 'meta_only' WHERE id = 1030")));
        QTRY_COMPARE(syncText(rowOf(page->list(), at)), QStringLiteral("Details only"));
        const Snapshot after = snapshot(page->list());
        QCOMPARE(after.rows, before.rows);
        for (int i = 0; i < 60; ++i)
            if (i != at)
                QVERIFY(after.syncLines[i] == before.syncLines[i]);
    }

    // A picture decoded once shows at once in a view built again; a file
    // written anew is decoded again, a file gone leaves the placeholder.
    void picturesComeFromTheCache()
    {
        RowsWorld r;
        QVERIFY(writePictures(r.pictures));
        const QString path = r.pictures.filePath(QStringLiteral("3.jpg"));
        const auto make = [&] {
            auto *thumb = new RotatedVideoThumb(1, path, new QWidget, nullptr, &r.images, &r.w.root);
            thumb->resize(32, 18);
            return thumb;
        };
        r.w.root.show();
        RotatedVideoThumb *first = make();
        QSignalSpy firstLoaded(first, &RotatedVideoThumb::pictureLoaded);
        first->show();
        QTRY_COMPARE(firstLoaded.size(), 1);
        QVERIFY(!first->showsPlaceholder());
        QCOMPARE(r.images.decodeCount(), 1);

        RotatedVideoThumb *again = make();
        QSignalSpy againLoaded(again, &RotatedVideoThumb::pictureLoaded);
        again->show();
        QVERIFY(!again->showsPlaceholder()); // before the file was looked at
        QTRY_COMPARE(againLoaded.size(), 1);
        QCOMPARE(r.images.decodeCount(), 1);

        QImage other(32, 18, QImage::Format_RGB32);
        other.fill(Qt::black);
        QFile::remove(path);
        QVERIFY(other.save(path, "PNG"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        file.close();
        again->hide();
        again->show();
        QTRY_COMPARE(againLoaded.size(), 2);
        QCOMPARE(r.images.decodeCount(), 2);

        QVERIFY(QFile::remove(path));
        again->hide();
        again->show();
        QTRY_COMPARE(againLoaded.size(), 3);
        QVERIFY(again->showsPlaceholder());
    }

    // The row follows its video's entry of the sync states by itself.
    void aRowFollowsItsSyncState()
    {
        RowsWorld r;
        QVERIFY(r.w.sql(bigPlaylist(1, r.pictures.path())));
        AppDatabase &db = *r.w.lib.f.db;
        const Video video = await(db.getSingle(Select(db.videos()).where(db.videos().id.eq(1000)))).value().value();
        VideoRow::Options o;
        o.syncStates = &r.states;
        o.images = &r.images;
        auto *row = new VideoRow(video, o, nullptr, &r.w.root);
        r.w.root.layout()->addWidget(row);
        r.w.root.resize(600, r.w.root.sizeHint().height()); // a list's width: room for every sync text
        r.w.root.show();
        QCOMPARE(syncText(row), QStringLiteral("Sending"));
        QVERIFY(r.w.sql(QStringLiteral("UPDATE videos SET sync_state = 'synced' WHERE id = 1000")));
        QTRY_VERIFY(!row->syncLine());
        QVERIFY(r.w.sql(QStringLiteral("UPDATE videos SET sync_state = 'meta_only' WHERE id = 1000")));
        QTRY_COMPARE(syncText(row), QStringLiteral("Details only"));
    }
};

QTEST_MAIN(TestVideoRowsInPlace)
#include "tst_video_rows_in_place.moc"
