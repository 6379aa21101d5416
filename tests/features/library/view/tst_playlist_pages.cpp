/*
 * Exercises the favourites page and the playlist page, with their rows, dragging, side pane, add
 * menu and error views, against a real database. A test typically seeds a PagesWorld with SQL,
 * sets the active profile, shows a page and polls until its rows have arrived, because reads come
 * in asynchronously. It then sends mouse or drag events to the widgets and checks both what is
 * drawn and what the tables hold. Navigation and sync kicks are recorded by the world, so the page
 * under test stays in place and its requests are read back from lists such as pushes and gos.
 */
#include "pages_world.h"

#include "core/platform/file_selector.h"
#include "features/library/model/video_site_client.h"
#include "features/library/view/drop_target_area.h"
#include "features/library/view/favorites_page.h"
#include "test_clips.h"
#include "core/widgets/message_bar.h"
#include "features/library/view/playlist_detail_page.h"
#include "features/library/view/video_list.h"
#include "features/library/view/video_row.h"
#include "features/library/view/youtube_add_dialog.h"
#include "video_site_stub.h"
#include "core/icons/icon_views.h"
#include "core/labels/label_text.h"
#include "core/labels/ruby_text_block.h"
#include "core/motion/entrance.h"

#include <QAction>
#include <QMimeData>
#include <QSignalSpy>
#include <QGraphicsOpacityEffect>
#include "core/widgets/modal_barrier.h"
#include "core/widgets/reorderable.h"
#include "core/widgets/surfaces.h"
#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>

#include <cmath>
#include <future>

namespace {

// Gives 0 for black and 1 for white, the three weights adding up to 1; alpha is ignored.
// favoritesPage() builds a contrast ratio from two of these.
double relativeLuminance(const QColor &c)
{
    // The stored channel values are not linear in light, so each is converted before weighting:
    // 0.5 becomes about 0.214.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Profile 1: Unsorted (1) holds video 20; "Moves" (11) holds 21, 22, 23 in that order.
const char *kLibrary =
    "INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized) VALUES "
    "(11, 1, 'Moves', 4283215696, 0, 0), (12, 1, 'Empty', 4294940672, 1, 0);"
    "INSERT INTO videos (id, title, kind, file_path, is_favorite, updated_at) VALUES "
    "(20, 'loose', 'local', '/m/20.mp4', 1, 100), (21, 'first', 'local', '/m/21.mp4', 1, 300),"
    "(22, 'second', 'local', '/m/22.mp4', 0, 200), (23, 'third', 'local', '/m/23.mp4', 1, 200);"
    "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES "
    "(1, 20, 0), (11, 21, 0), (11, 22, 1), (11, 23, 2);";

// The file dialog cannot run here: answers with the paths it was given.
class ScriptedPicker : public FileSelector
{
public:
    // Passed to the callback before openFiles() returns. An empty list plays the part of a dialog
    // the user cancelled, which addMenu() expects to be reported as "Cancelled".
    QStringList answer;
    void openFiles(const OpenOptions &, std::function<void(QStringList)> done) override { done(answer); }
    void getDirectory(const QString &, std::function<void(QString)> done) override { done({}); }
    void getSavePath(const QString &, const QString &, std::function<void(QString)> done) override { done({}); }
};

// The names follow the order of rows(), not the positions on screen; aDropShowsBeforeItIsStored()
// sorts by y() where the drawn order matters.
QStringList rowNames(VideoListArea *list)
{
    QStringList out;
    for (QWidget *row : list->rows())
        out << row->objectName();
    return out;
}

// Five videos v0..v4 in "Moves" (11), in that order.
const char *kFiveVideos =
    "INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized) VALUES "
    "(11, 1, 'Moves', 4283215696, 0, 0), (12, 1, 'Empty', 4294940672, 1, 0);"
    "INSERT INTO videos (id, title, kind, file_path) VALUES (30, 'v0', 'local', '/m/0.mp4'), (31, 'v1', 'local', '/m/1.mp4'),"
    "(32, 'v2', 'local', '/m/2.mp4'), (33, 'v3', 'local', '/m/3.mp4'), (34, 'v4', 'local', '/m/4.mp4');"
    "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES "
    "(11, 30, 0), (11, 31, 1), (11, 32, 2), (11, 33, 3), (11, 34, 4);";

// The inner query sorts before group_concat() joins the titles, with the id breaking ties. Seeded
// with kFiveVideos it reads "v0,v1,v2,v3,v4" until something is moved. It looks at playlist 11
// only.
const char *kStoredVideos = "SELECT group_concat(title, ',') FROM (SELECT v.title FROM playlist_videos pv "
                            "JOIN videos v ON v.id = pv.video_id WHERE pv.playlist_id = 11 ORDER BY pv.sort_order, v.id)";

// Press on `item`, move in steps to `to` (in `view`'s coordinates); release there unless asked not to.
void dragRow(QWidget *view, QWidget *item, QPoint to, bool release = true)
{
    // `item` must be a descendant of `view`, since mapTo() and mapFrom() work along the parent
    // chain.
    const QPoint start = item->rect().center();
    QTest::mousePress(item, Qt::LeftButton, {}, start);
    // The path is kept in the view's coordinates and mapped back into the item at each step, so
    // the points stay right even if the item is moved meanwhile.
    const QPoint from = item->mapTo(view, start);
    // Ten even steps, so a 200 px drag arrives as moves of 20 px; the tenth lands exactly on `to`.
    for (int step = 1; step <= 10; ++step) {
        const QPoint p = item->mapFrom(view, from + (to - from) * step / 10);
        // A move changes no button, hence NoButton, while the left one is reported as held. The
        // event goes straight to the pressed item, as it would under a mouse grab, even when the
        // point lies over another widget.
        QMouseEvent move(QEvent::MouseMove, p, item->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(item, &move);
    }
    // A caller that passes false can inspect the page in the middle of the drag, and then has to
    // send the release to the same item itself.
    if (release)
        QTest::mouseRelease(item, Qt::LeftButton, {}, item->mapFrom(view, to));
}

// Aims a quarter of the height away from the top or bottom edge, clear of the middle where the two
// halves meet: in a row 80 px high that is y = 20 or y = 60. The result is in the page's
// coordinates, as dragRow() wants it.
QPoint rowPoint(QWidget *page, QWidget *row, bool lowerHalf)
{
    return row->mapTo(page, QPoint(row->width() / 2, lowerHalf ? row->height() * 3 / 4 : row->height() / 4));
}

QPoint centreOf(QWidget *page, QWidget *w)
{
    return w->mapTo(page, w->rect().center());
}

// The id may be one that no playlist has: playlistHeaderAndNavigation() opens 99 to see the page
// without its playlist.
PlaylistDetailPage *showPlaylist(PagesWorld &w, qint64 id, int width)
{
    return w.show<PlaylistDetailPage>(width, [&w, id](QWidget *p) { return new PlaylistDetailPage(w.services(), id, p); });
}

} // namespace

class TestPlaylistPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // rowsPopIn() switches motion back on for its own duration and restores this setting
    // afterwards.
    void initTestCase() { ReducedMotion::overrideForTesting(true); }
    // Runs after each test row, failed ones included, so a dialog left open by a check that
    // returned early does not reach the next row.
    void cleanup() { closeDialogs(); }

    // One page goes through both states: it is shown while no profile is active, and the library
    // is seeded and the profile set afterwards, so the list has to appear by itself.
    void favoritesPage()
    {
        PagesWorld w;
        auto *page = w.show<FavoritesPage>(800, [&w](QWidget *p) { return new FavoritesPage(w.services(), p); });
        // No profile, no favourites: the empty view with its two texts.
        QTRY_VERIFY(page->emptyView()->isVisible());
        QStringList texts;
        for (QLabel *l : page->emptyView()->findChildren<QLabel *>())
            texts << l->text();
        QCOMPARE(texts, QStringList({"No favorites yet", "Press ★ in the player to add one"}));
        // The app bar's light look, its title dark on it.
        auto *header = page->findChild<PalvoHeaderSurface *>();
        QVERIFY(header);
        const QImage bar = header->grab().toImage();
        // Sampled 2 px below the top edge, halfway across, to get the bar's background.
        const QColor ground = bar.pixelColor(bar.width() / 2, 2);
        QVERIFY2(ground.lightnessF() > 0.9, qPrintable(ground.name()));
        auto *title = header->findChild<RubyLabel *>();
        QVERIFY(title);
        const QImage words = title->grab().toImage();
        // The smoothed edges of letters are lighter than their strokes, so the darkest pixel is
        // taken as the text colour. The search starts from 1, the luminance of white.
        double darkest = 1;
        for (int y = 0; y < words.height(); ++y)
            for (int x = 0; x < words.width(); ++x)
                darkest = std::min(darkest, relativeLuminance(words.pixelColor(x, y)));
        // The usual contrast ratio, lighter plus 0.05 over darker plus 0.05, from 1 for equal
        // colours to 21 for black on white. On a pure white bar the title passes with a luminance
        // of 0.30 or less, since 1.05 / 0.35 = 3.
        QVERIFY2((relativeLuminance(ground) + 0.05) / (darkest + 0.05) >= 3.0, "the title does not stand out");

        QVERIFY(w.sql(kLibrary));
        w.active.set(1);
        QTRY_VERIFY(page->list()->isVisible());
        // The order fits updated_at, newest first: 300, 200, 100. Video 22 is missing because it
        // is not a favourite, and 20 shows that videos in Unsorted count too.
        QCOMPARE(rowNames(page->list()), QStringList({"video-21", "video-23", "video-20"}));
        auto *first = static_cast<VideoRow *>(page->list()->rows().first());
        QVERIFY(!first->findChild<QWidget *>(QStringLiteral("actions")));
        QVERIFY(!first->findChild<QWidget *>(QStringLiteral("dragHandle")));
        QTest::mouseClick(first, Qt::LeftButton);
        QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("back")), Qt::LeftButton);
        // The path carries no playlistId here, unlike the one that a row of the playlist page
        // opens.
        QCOMPARE(w.pushes, QStringList{"/player/21"});
        QCOMPARE(w.gos, QStringList{"/library"});
        // It neither wakes the sync engine nor asks for help.
        QCOMPARE(w.kicks, 0);
        QVERIFY(w.helpSeen.asked.isEmpty());
    }

    // A list that cannot be read shows "Error: " and the database's message in
    // the page body, neither the spinner nor an empty page; once it reads again
    // the list is back.
    void streamFailureShowsTheError_data()
    {
        // Each page is paired with a table its own query reads, so renaming that table makes
        // precisely this read fail.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("table"); // renamed away under the page's query
        QTest::newRow("library") << "library" << "playlists";
        QTest::newRow("favorites") << "favorites" << "playlist_videos";
        QTest::newRow("playlist") << "playlist" << "playlist_videos";
    }
    void streamFailureShowsTheError()
    {
        QFETCH(QString, page);
        QFETCH(QString, table);
        PagesWorld w;
        QVERIFY(w.sql(kLibrary));
        w.active.set(1);
        QWidget *shown = nullptr;
        // Held as functions so that the polling below looks at the page afresh each time; the
        // library's views are searched by name on every call.
        std::function<QWidget *()> errorView, listView;
        if (page == QLatin1String("library")) {
            auto *p = w.showLibrary(1040);
            shown = p;
            errorView = [p] { return p->findChild<QWidget *>(QStringLiteral("streamError")); };
            listView = [p] { return p->findChild<QWidget *>(QStringLiteral("gridScroll")); };
        } else if (page == QLatin1String("favorites")) {
            auto *p = w.show<FavoritesPage>(800, [&w](QWidget *parent) { return new FavoritesPage(w.services(), parent); });
            shown = p;
            errorView = [p] { return p->errorView(); };
            listView = [p] { return p->list(); };
        } else {
            auto *p = showPlaylist(w, 11, 800);
            shown = p;
            errorView = [p] { return p->errorView(); };
            listView = [p] { return p->list(); };
        }
        QVERIFY(shown);
        // The list has to be up first, so that the failure is seen to replace content already on
        // screen.
        QTRY_VERIFY(listView()->isVisible());

        // The query now meets a missing table, and the database's message names it. That is why
        // the error text is searched for the table's name as well as for its prefix.
        QVERIFY(w.sql(QStringLiteral("ALTER TABLE %1 RENAME TO gone").arg(table)));
        QTRY_VERIFY(errorView()->isVisible());
        const QString text = static_cast<QLabel *>(errorView())->text();
        QVERIFY2(text.startsWith(QStringLiteral("Error: ")) && text.contains(table), qPrintable(text));
        QVERIFY(!listView()->isVisible());
        // A page may drop its spinner or merely hide it; both are accepted.
        QVERIFY(!shown->findChild<QProgressBar *>() || !shown->findChild<QProgressBar *>()->isVisible());

        // Nothing is reopened or clicked after the table is back: the page must recover through
        // its own stream.
        QVERIFY(w.sql(QStringLiteral("ALTER TABLE gone RENAME TO %1").arg(table)));
        QTRY_VERIFY(listView()->isVisible());
        QVERIFY(!errorView()->isVisible());
    }

    // With motion on, rows pop in one after another by their place; rows that
    // were shown already stay still when the list changes, and a new one pops in.
    void rowsPopIn()
    {
        // Motion is on for this test only. The guard restores the setting even when a failed check
        // returns from the function early.
        ReducedMotion::overrideForTesting(false);
        const auto restore = qScopeGuard([] { ReducedMotion::overrideForTesting(true); });
        PagesWorld w;
        QVERIFY(w.sql(kFiveVideos));
        w.active.set(1);
        PlaylistDetailPage *page = showPlaylist(w, 11, 800);
        QTRY_COMPARE(page->list()->rows().size(), 5);
        // Looks at direct children only, so an entrance belonging to something nested inside the
        // row is not taken for the row's own. Gives null when the row has none.
        const auto entranceOf = [](QWidget *row) { return row->findChild<PopInEntrance *>(QString(), Qt::FindDirectChildrenOnly); };
        for (int i = 0; i < 5; ++i) {
            PopInEntrance *e = entranceOf(page->list()->rows()[i]);
            QVERIFY(e);
            // The poll may come before or after the timer fires, so a running timer and a started
            // entrance both count. The delay grows by 45 ms per place: 0 for the first row, 180
            // for the fifth.
            QTRY_VERIFY(e->isStarted() || e->staggerTimer()->isActive());
            QCOMPARE(e->staggerTimer()->interval(), 45 * i);
        }

        // Keeps the widgets themselves. Comparing pointers later proves that the rows were reused
        // and not rebuilt with the same content.
        const QList<QWidget *> shown = page->list()->rows();
        QVERIFY(w.sql("INSERT INTO videos (id, title, kind, file_path) VALUES (35, 'v5', 'local', '/m/5.mp4');"
                      "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (11, 35, 5);"));
        QTRY_COMPARE(page->list()->rows().size(), 6);
        // The shown rows stay as they are, with only the entrance they had.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(page->list()->rows()[i], shown[i]);
            QCOMPARE(shown[i]->findChildren<PopInEntrance *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
        }
        // The new row waits for its place in the list, 45 × 5 = 225 ms, although it is the only
        // one entering.
        PopInEntrance *added = entranceOf(page->list()->rows()[5]);
        QVERIFY(added);
        QTRY_VERIFY(added->isStarted() || added->staggerTimer()->isActive());
        QCOMPARE(added->staggerTimer()->interval(), 45 * 5);
    }

    void playlistHeaderAndNavigation_data()
    {
        QTest::addColumn<qint64>("playlist");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<QString>("title");
        // The colour is stored as an unsigned ARGB number: 4283215696 is 0xFF4CAF50, an opaque
        // green. A playlist that does not exist leaves the title empty and the tint at the page's
        // fallback.
        QTest::newRow("existing") << qint64(11) << QColor::fromRgba(4283215696u) << "Moves";
        QTest::newRow("missing") << qint64(99) << QColor(0xC4B5A3) << "";
    }
    void playlistHeaderAndNavigation()
    {
        QFETCH(qint64, playlist);
        QFETCH(QColor, tint);
        QFETCH(QString, title);
        PagesWorld w;
        QVERIFY(w.sql(kLibrary));
        w.active.set(1);
        w.lock.locked = true; // the List button works under the lock too
        PlaylistDetailPage *page = showPlaylist(w, playlist, 800);
        w.settle();
        QTRY_COMPARE(page->headerTitle(), title);
        QCOMPARE(page->headerTint(), tint);
        // Opening the page wakes the sync engine once, and asks for the playlist help once.
        QCOMPARE(w.kicks, 1);
        QTRY_COMPARE(w.helpSeen.asked, QStringList{helpSeenKey(HelpTopic::playlist)});

        // The List button opens the pane here and closes it at the end. The clicks in between only
        // record where the page wanted to go, so it is still there for the second press on List.
        QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("list")), Qt::LeftButton);
        QVERIFY(page->isPaneOpen());
        QTRY_VERIFY(page->sidePane()->findChild<QWidget *>(QStringLiteral("side-12")));
        QTest::mouseClick(page->sidePane()->findChild<QWidget *>(QStringLiteral("side-12")), Qt::LeftButton);
        QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("back")), Qt::LeftButton);
        QCOMPARE(w.gos, QStringList({"/library/12", "/library"}));
        QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("list")), Qt::LeftButton);
        QVERIFY(!page->isPaneOpen());
        QVERIFY(!page->sidePane()->isVisible());
    }

    // Both wide cases leave 1024 px between the margins: 1240 − 2 × 108 and 1040 − 2 × 8. The last
    // width is one pixel below 600, where the bottom bar comes in.
    void listMarginsAndRows_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("margin");
        QTest::addColumn<bool>("locked");
        QTest::newRow("1240") << 1240 << 108 << false;
        QTest::newRow("1040") << 1040 << 8 << true;
        QTest::newRow("599") << 599 << 4 << false;
    }
    void listMarginsAndRows()
    {
        QFETCH(int, width);
        QFETCH(int, margin);
        QFETCH(bool, locked);
        PagesWorld w;
        QVERIFY(w.sql(kLibrary));
        w.active.set(1);
        w.lock.locked = locked;
        PlaylistDetailPage *page = showPlaylist(w, 11, width);
        QTRY_COMPARE(rowNames(page->list()), QStringList({"video-21", "video-22", "video-23"}));
        QCOMPARE(page->list()->sideMargin(), margin);
        QCOMPARE(page->bottomBar()->isVisible(), width < 600);
        auto *row = static_cast<VideoRow *>(page->list()->rows()[1]);
        // The edit lock takes away both the action buttons and the drag handle, but the click
        // below still has to open the video.
        QCOMPARE(row->findChild<QWidget *>(QStringLiteral("actions")) != nullptr, !locked);
        QCOMPARE(row->findChild<QWidget *>(QStringLiteral("dragHandle")) != nullptr, !locked);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, 6));
        // The path names the playlist as well as the video, so the player is told which list the
        // video was opened from.
        QCOMPARE(w.pushes, QStringList{"/player/22?playlistId=11"});
    }

    // However few the videos, each row is its thumbnail plus its padding high; a
    // list longer than the page scrolls.
    void rowsTakeTheirOwnHeight_data()
    {
        // One and two videos leave room on the page and must not be stretched to fill it; forty
        // must overflow it.
        QTest::addColumn<int>("videos");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("one, editable") << 1 << false << false;
        QTest::newRow("two, locked") << 2 << true << false;
        QTest::newRow("forty") << 40 << false << true;
    }
    void rowsTakeTheirOwnHeight()
    {
        QFETCH(int, videos);
        QFETCH(bool, locked);
        QFETCH(bool, scrolls);
        PagesWorld w;
        QString sql = QStringLiteral("INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized)"
                                     " VALUES (11, 1, 'Moves', 4283215696, 0, 0);");
        // A single arg() call replaces every %1 in the string, so one number serves as id, title,
        // file name and sort order: the first video is 100, titled v100.
        for (int i = 0; i < videos; ++i)
            sql += QStringLiteral("INSERT INTO videos (id, title, kind, file_path) VALUES (%1, 'v%1', 'local', '/m/%1.mp4');"
                                  "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (11, %1, %1);")
                       .arg(100 + i);
        QVERIFY(w.sql(sql.toUtf8().constData()));
        w.active.set(1);
        w.lock.locked = locked;
        PlaylistDetailPage *page = showPlaylist(w, 11, 900);
        QTRY_COMPARE(page->list()->rows().size(), videos);
        w.settle();
        for (QWidget *row : page->list()->rows()) {
            // A layout that shared out spare height would make a lone row taller than its hint.
            QCOMPARE(row->height(), row->sizeHint().height());
            // With the buttons gone, the height must come out as the thumbnail's plus 20 px of
            // padding.
            if (locked) // no action buttons: the thumbnail decides
                QCOMPARE(row->height(), row->findChild<QWidget *>(QStringLiteral("thumb"))->height() + 20);
        }
        // A scroll bar whose maximum is 0 has nowhere to go, so this tells whether the content is
        // taller than the view.
        QCOMPARE(page->list()->verticalScrollBar()->maximum() > 0, scrolls);
    }

    // Playlist 12 is seeded without members. The view is checked for holding a single label, and
    // the wording is resolved separately from the label table.
    void emptyPlaylist()
    {
        PagesWorld w;
        QVERIFY(w.sql(kLibrary));
        w.active.set(1);
        PlaylistDetailPage *page = showPlaylist(w, 12, 800);
        QTRY_VERIFY(page->emptyView()->isVisible());
        const auto labels = page->emptyView()->findChildren<RubyLabel *>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(resolveLabelText(page, Labels::lblDropHereToAdd, RubyMode::kanjiOnly), QStringLiteral("Drop videos here"));
    }

    // Removing from Unsorted deletes the video itself, hence the harsher question. Removing it
    // from its last other list keeps the video and puts it into Unsorted. Cancelling changes
    // neither.
    void removeVideo_data()
    {
        QTest::addColumn<qint64>("playlist");
        QTest::addColumn<qint64>("video");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("videoLeft");   // count of the video's row afterwards
        QTest::addColumn<QString>("unsortedHas"); // memberships of the video in Unsorted afterwards
        QTest::newRow("from Unsorted") << qint64(1) << qint64(20) << true << "Delete it?" << "0" << "0";
        QTest::newRow("from a list") << qint64(11) << qint64(22) << true << "Remove from this list?" << "1" << "1";
        QTest::newRow("cancelled") << qint64(11) << qint64(22) << false << "Remove from this list?" << "1" << "0";
    }
    void removeVideo()
    {
        QFETCH(qint64, playlist);
        QFETCH(qint64, video);
        QFETCH(bool, confirm);
        QFETCH(QString, heading);
        QFETCH(QString, videoLeft);
        QFETCH(QString, unsortedHas);
        PagesWorld w;
        QVERIFY(w.sql(kLibrary));
        w.active.set(1);
        PlaylistDetailPage *page = showPlaylist(w, playlist, 800);
        QWidget *row = nullptr;
        QTRY_VERIFY((row = page->list()->findChild<QWidget *>(QStringLiteral("video-%1").arg(video))));
        w.settle();
        QTest::mouseClick(row->findChild<QWidget *>(QStringLiteral("delete")), Qt::LeftButton);
        ModalBarrier *ask = nullptr;
        QTRY_VERIFY((ask = w.barrier()));
        QCOMPARE(ask->findChild<QLabel *>(QStringLiteral("heading"))->text(), heading);
        QTest::mouseClick(ask->findChild<QPushButton *>(confirm ? QStringLiteral("confirm") : QStringLiteral("cancel")),
                          Qt::LeftButton);
        const QString inList = QStringLiteral("SELECT count(*) FROM playlist_videos WHERE playlist_id = %1 AND video_id = %2")
                                   .arg(playlist)
                                   .arg(video);
        // Only a confirmed removal gives something to wait for. After a cancel, settle() below
        // allows time for a wrongly started removal to show itself in the counts.
        if (confirm)
            QTRY_COMPARE(w.text(inList), QStringLiteral("0"));
        w.settle();
        QCOMPARE(w.text(QStringLiteral("SELECT count(*) FROM videos WHERE id = %1").arg(video)), videoLeft);
        // For Unsorted itself the membership was already counted by the query above, so the column
        // is compared only for other playlists.
        if (playlist != 1)
            QCOMPARE(w.text(QStringLiteral("SELECT count(*) FROM playlist_videos WHERE playlist_id = 1 AND video_id = %1")
                                .arg(video)),
                     unsortedHas);
    }

    // The half of the target row decides the side: the lower half puts the video after it, the
    // upper half before it. So v0 on the lower half of row 2 gives v1,v2,v0. The last three cases
    // drop a video where it already is and must leave the order alone.
    void rowDrag_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("lowerHalf");
        QTest::addColumn<QString>("stored");
        QTest::newRow("first onto lower half of row 2") << 0 << 2 << true << "v1,v2,v0,v3,v4";
        QTest::newRow("last onto upper half of row 0") << 4 << 0 << false << "v4,v0,v1,v2,v3";
        QTest::newRow("lower half of the row above") << 2 << 1 << true << "v0,v1,v2,v3,v4";
        QTest::newRow("upper half of the row below") << 2 << 3 << false << "v0,v1,v2,v3,v4";
        QTest::newRow("its own row") << 2 << 2 << true << "v0,v1,v2,v3,v4";
    }
    // A drag that starts on a row's rename or delete button moves the row; the
    // button comes up drawn as before and does nothing.
    void aDragFromARowButtonLeavesTheButtonUp_data()
    {
        // The width of 500 is below the 600 at which the page changes its layout, so a button is
        // dragged in the narrow form as well.
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("width");
        QTest::newRow("delete, wide") << "delete" << 1040;
        QTest::newRow("rename, wide") << "rename" << 1040;
        QTest::newRow("delete, narrow") << "delete" << 500;
    }
    void aDragFromARowButtonLeavesTheButtonUp()
    {
        QFETCH(QString, button);
        QFETCH(int, width);
        PagesWorld w;
        QVERIFY(w.sql(kFiveVideos));
        w.active.set(1);
        PlaylistDetailPage *page = showPlaylist(w, 11, width);
        QTRY_COMPARE(page->list()->rows().size(), 5);
        QWidget *row = page->list()->rows()[0];
        // A QPointer turns null if the button is deleted, so a vanished button is not mistaken for
        // a live one.
        QPointer<QWidget> pressed = row->findChild<QWidget *>(button);
        QVERIFY(pressed && pressed->isVisible());
        // Taken before the press as the reference; the button is compared with it pixel for pixel
        // while the drag is still going on.
        const QImage up = pressed->grab().toImage();
        // The lower half of the fourth row, so v0 has to end up right after v3, giving
        // v1,v2,v3,v0,v4.
        const QPoint onto = rowPoint(page, page->list()->rows()[3], true);
        dragRow(page, pressed, onto, false);
        // Once the drag has started the button is drawn up again.
        if (auto *b = qobject_cast<QAbstractButton *>(pressed.data()))
            QVERIFY(!b->isDown());
        QCOMPARE(pressed->grab().toImage(), up);
        QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->mapFrom(page, onto));
        QTRY_COMPARE(w.text(kStoredVideos), QStringLiteral("v1,v2,v3,v0,v4"));
        w.settle();
        QVERIFY(!page->window()->findChild<ModalBarrier *>()); // no rename or delete asked
    }

    // The release is held back so that the faded row and the drop line can be examined in
    // mid-drag; the stored order is read after it.
    void rowDrag()
    {
        QFETCH(int, from);
        QFETCH(int, target);
        QFETCH(bool, lowerHalf);
        QFETCH(QString, stored);
        PagesWorld w;
        QVERIFY(w.sql(kFiveVideos));
        w.active.set(1);
        PlaylistDetailPage *page = showPlaylist(w, 11, 1040);
        QTRY_COMPARE(page->list()->rows().size(), 5);
        QWidget *dragged = page->list()->rows()[from];
        QWidget *onto = page->list()->rows()[target];
        dragRow(page, dragged, rowPoint(page, onto, lowerHalf), false);
        // While dragged: the row at 32 %, the line on the chosen edge of the target.
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(dragged->graphicsEffect());
        QVERIFY(fade);
        QCOMPARE(fade->opacity(), 0.32);
        DropLine *line = page->dragTracker()->dropLine();
        // Over its own row the drag offers no line. The two neighbour cases do show one, although
        // dropping there leaves the order unchanged.
        if (from == target) {
            QVERIFY(!line->isVisible());
        } else {
            QVERIFY(line->isVisible());
            QCOMPARE(line->height(), 4);
            // The top of the target for its upper half, its bottom for the lower one. The line is
            // 4 px high and lies centred on that edge, so the point 2 px down inside it must
            // match.
            const int edge = onto->mapTo(page, QPoint(0, lowerHalf ? onto->height() : 0)).y();
            QCOMPARE(line->mapTo(page, QPoint(0, 2)).y(), edge);
            QCOMPARE(line->grab().toImage().pixelColor(1, 1).rgb(), QColor(0xD9A417).rgb());
        }
        QTest::mouseRelease(dragged, Qt::LeftButton, {}, dragged->mapFrom(page, rowPoint(page, onto, lowerHalf)));
        QTRY_COMPARE(w.text(kStoredVideos), stored);
        QVERIFY(!page->dragController().isDragging());
    }

    // A drop shows at once, while the database is still busy with earlier work;
    // a move the database refuses goes back to the stored order with a message.
    void aDropShowsBeforeItIsStored_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("stored") << false;
        QTest::newRow("refused") << true;
    }
    // A job that blocks the database thread keeps the move from being stored, which separates what
    // the page shows at once from what it shows after the database has answered.
    void aDropShowsBeforeItIsStored()
    {
        QFETCH(bool, refused);
        PagesWorld w;
        QVERIFY(w.sql(kFiveVideos));
        // The trigger aborts UPDATEs on playlist_videos, which a changed sort_order needs; the
        // rest of the database keeps working.
        if (refused)
            QVERIFY(w.sql("CREATE TRIGGER no_moves BEFORE UPDATE ON playlist_videos BEGIN SELECT RAISE(ABORT, 'no'); END;"));
        w.active.set(1);
        PlaylistDetailPage *page = showPlaylist(w, 11, 1040);
        QTRY_COMPARE(page->list()->rows().size(), 5);
        // Reads the titles from top to bottom as laid out, whatever order rows() has them in.
        const auto shown = [page] {
            QList<QWidget *> rows = page->list()->rows();
            std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
            QStringList titles;
            for (QWidget *row : rows)
                titles << static_cast<VideoRow *>(row)->video().title;
            return titles.join(',');
        };
        // The job waits on the future until the promise is set, and work queued behind it waits as
        // well. share() makes a future that can be copied along with the job.
        auto release = std::make_shared<std::promise<void>>();
        auto held = w.lib.f.db->run([gate = release->get_future().share()](SqlSession &) { gate.wait(); });
        // A failed check returns from the test early; without this guard the database thread would
        // then wait for ever.
        auto letGo = qScopeGuard([&] { release->set_value(); });
        QWidget *dragged = page->list()->rows()[4];
        dragRow(page, dragged, rowPoint(page, page->list()->rows()[0], false));
        QTRY_COMPARE(shown(), QStringLiteral("v4,v0,v1,v2,v3"));
        QCOMPARE(w.text(kStoredVideos), QStringLiteral("v0,v1,v2,v3,v4")); // not yet stored
        // The guard has to be called off before the promise is set by hand, because setting it a
        // second time throws.
        letGo.dismiss();
        release->set_value();
        await(held);
        const QString order = refused ? QStringLiteral("v0,v1,v2,v3,v4") : QStringLiteral("v4,v0,v1,v2,v3");
        QTRY_COMPARE(w.text(kStoredVideos), order);
        QTRY_COMPARE(shown(), order);
        // Checked once more after everything has settled, so a late refresh that brings back
        // another order would be caught.
        w.settle();
        QCOMPARE(shown(), order);
        // The message belongs to the refused move alone; a stored one passes without a word.
        QCOMPARE(page->messageBar()->isVisible(), refused);
    }

    // An empty message marks a target that refuses the video, and dropOnPane() derives its
    // expectations from that. Refused are the playlist the video is already in, and Unsorted while
    // no profile is active.
    void dropOnPane_data()
    {
        QTest::addColumn<bool>("openWithList");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("activeProfile");
        QTest::addColumn<QString>("memberOf"); // playlists holding v0 afterwards
        QTest::addColumn<QString>("message");
        QTest::newRow("pane opened by the drag") << false << "side-12" << true << "12" << "Moved \"v0\" to \"Empty\"";
        QTest::newRow("pane opened by List") << true << "side-12" << true << "12" << "Moved \"v0\" to \"Empty\"";
        QTest::newRow("current playlist refuses") << false << "side-11" << true << "11" << "";
        QTest::newRow("Unsorted with a profile") << false << "side-1" << true << "1" << "Moved \"v0\" to \"Unsorted\"";
        QTest::newRow("Unsorted without a profile") << false << "side-1" << false << "11" << "";
    }
    void dropOnPane()
    {
        QFETCH(bool, openWithList);
        QFETCH(QString, target);
        QFETCH(bool, activeProfile);
        QFETCH(QString, memberOf);
        QFETCH(QString, message);
        PagesWorld w;
        QVERIFY(w.sql(kFiveVideos));
        // Without an active profile the page still lists the playlist's videos, so the drag can
        // start in that case too.
        if (activeProfile)
            w.active.set(1);
        PlaylistDetailPage *page = showPlaylist(w, 11, 1040);
        QTRY_COMPARE(page->list()->rows().size(), 5);
        w.settle();
        if (openWithList)
            page->togglePane();
        QWidget *dragged = page->list()->rows()[0];
        // Starting the drag opens the pane.
        dragRow(page, dragged, rowPoint(page, page->list()->rows()[1], true), false);
        QVERIFY(page->isPaneOpen());
        // The pane's rows may arrive after it has opened, so the target is polled for before it is
        // aimed at.
        QWidget *side = nullptr;
        QTRY_VERIFY((side = page->sidePane()->findChild<QWidget *>(target)) && side->isVisible());
        // Over the pane the move picture follows the pointer.
        const QPoint over = centreOf(page, side);
        // Carries on the drag that dragRow() left open, from the row it stopped on to the pane,
        // with the left button still held.
        QMouseEvent move(QEvent::MouseMove, dragged->mapFrom(page, over), dragged->mapToGlobal(dragged->mapFrom(page, over)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dragged, &move);
        QVERIFY(page->dragController().isOverPane());
        MoveGhost *ghost = page->dragTracker()->ghost();
        QVERIFY(ghost->isVisible());
        // The ghost's position is expected in the page's coordinates, exactly at the pointer.
        QCOMPARE(ghost->pos(), over);
        // A row that takes the drop is marked while the video hovers over it;
        // one that refuses it keeps its own look.
        const bool takes = !message.isEmpty();
        // Two samples at half height: 14 px from the right edge for the fill, 7 px from it for the
        // marking colour. Comparing each result with `takes` also proves that a refusing row has
        // neither.
        const QImage held = side->grab().toImage();
        const QColor fill = held.pixelColor(held.width() - 14, held.height() / 2);
        QCOMPARE(fill == QColor(0xFF, 0xF3, 0xC4), takes);
        QCOMPARE(held.pixelColor(held.width() - 7, held.height() / 2) == QColor(0xD9, 0xA4, 0x17), takes);
        QTest::mouseRelease(dragged, Qt::LeftButton, {}, dragged->mapFrom(page, over));
        // The row is looked up again because the pane may have closed or rebuilt its rows after
        // the drop. If it is still there, the highlight must be gone.
        if (QWidget *after = page->sidePane()->findChild<QWidget *>(target)) {
            const QImage left = after->grab().toImage();
            QVERIFY(left.pixelColor(left.width() - 14, left.height() / 2) != QColor(0xFF, 0xF3, 0xC4));
        }
        // A pane that the drag opened closes with it, while one opened through List stays open.
        QCOMPARE(page->isPaneOpen(), openWithList);
        const QString query = QStringLiteral("SELECT group_concat(playlist_id) FROM playlist_videos WHERE video_id = 30");
        // Video 30 is v0. All its memberships are joined, so a copy instead of a move would show
        // as two ids and fail the comparison.
        QTRY_COMPARE(w.text(query), memberOf);
        // A refused drop gives no signal to wait for, so pending work is settled before checking
        // that the bar stayed hidden.
        if (message.isEmpty()) {
            w.settle();
            QVERIFY(!page->messageBar()->isVisible());
        } else {
            QTRY_VERIFY(page->messageBar()->isVisible());
            QCOMPARE(page->messageBar()->text(), message);
            QCOMPARE(page->messageBar()->durationMs(), 2000);
        }
    }

    // The pane's rows: the inbox or queue icon and, on the page's own playlist,
    // the pin, in the playlist's colour; names at 13 pt, bold on the current one.
    void sidePaneRows_data()
    {
        // The colours are ARGB numbers as stored: 4289901234 is 0xFFB2B2B2, a grey, and 4294940672
        // is 0xFFFF9800, an orange.
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("icon");
        QTest::addColumn<quint32>("colour");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<int>("weight");
        QTest::newRow("Unsorted") << "side-1" << int(PalvoLineIcon::inbox) << 4289901234u << false << int(QFont::Medium);
        QTest::newRow("current") << "side-11" << int(PalvoLineIcon::queueMusic) << 4283215696u << true << int(QFont::Bold);
        QTest::newRow("other") << "side-12" << int(PalvoLineIcon::queueMusic) << 4294940672u << false << int(QFont::Medium);
    }
    void sidePaneRows()
    {
        QFETCH(QString, row);
        QFETCH(int, icon);
        QFETCH(quint32, colour);
        QFETCH(bool, pin);
        QFETCH(int, weight);
        PagesWorld w;
        QVERIFY(w.sql(kLibrary));
        // kLibrary does not insert playlist 1, so its colour is set here to a known value for the
        // comparison.
        QVERIFY(w.sql("UPDATE playlists SET color = 4289901234 WHERE id = 1;"));
        w.active.set(1);
        w.settle(); // the profile's playlists read, not the list read before it was set
        PlaylistDetailPage *page = showPlaylist(w, 11, 1040);
        page->togglePane();
        QWidget *side = nullptr;
        QTRY_VERIFY((side = page->sidePane()->findChild<QWidget *>(row)) && side->isVisible());
        auto *mark = side->findChild<PalvoLineIconView *>(QStringLiteral("icon"));
        QVERIFY(mark);
        QCOMPARE(int(mark->icon()), icon);
        QCOMPARE(mark->effectiveTint().rgba(), QRgb(colour));
        QCOMPARE(mark->sizeHint(), QSize(18, 18));
        // The pin exists only in the row of the playlist the page shows; elsewhere it is absent,
        // not just hidden.
        auto *place = side->findChild<PalvoLineIconView *>(QStringLiteral("pin"));
        QCOMPARE(place != nullptr, pin);
        if (place) {
            QCOMPARE(place->icon(), PalvoLineIcon::place);
            QCOMPARE(place->effectiveTint().rgba(), QRgb(colour));
            QCOMPARE(place->sizeHint(), QSize(14, 14));
        }
        auto *name = side->findChild<QLabel *>(QStringLiteral("name"));
        QCOMPARE(name->font().pointSizeF(), 13.0);
        QCOMPARE(int(name->font().weight()), weight);
    }

    // Before the playlists arrive the pane shows a spinner; when their read
    // fails, the failure; once they read again, the rows.
    void sidePaneLoadingAndFailure()
    {
        PagesWorld w;
        QVERIFY(w.sql(kLibrary));
        w.active.set(1);
        w.settle();
        w.root.resize(1040, 800);
        w.root.show();
        // The page is put together by hand, with a playlists stream of its own, and not through
        // showPlaylist(). No event loop turn lies between making the stream and checking the
        // spinner, so the pane is caught before its first read is delivered.
        LibraryPageServices services = w.services();
        PlaylistsStream playlists(*w.lib.f.db, w.active); // read on the database's thread from here
        services.playlists = &playlists;
        auto *page = new PlaylistDetailPage(services, 11, &w.root);
        w.root.layout()->addWidget(page);
        page->togglePane();
        auto *busy = page->sidePane()->findChild<QProgressBar *>(QStringLiteral("paneBusy"));
        QVERIFY(busy);
        // isVisibleTo() asks whether the spinner would show once the pane does, which needs no
        // events to have been processed.
        QVERIFY(busy->isVisibleTo(page->sidePane()));
        QTRY_VERIFY(page->sidePane()->findChild<QWidget *>(QStringLiteral("side-11")));
        // The spinner is expected to be removed when the rows come, not merely hidden.
        QVERIFY(!page->sidePane()->findChild<QProgressBar *>(QStringLiteral("paneBusy")));

        // The same rename as in streamFailureShowsTheError(), here for the pane: the message takes
        // the place of the rows, and they return once the table has its name back.
        QVERIFY(w.sql(QStringLiteral("ALTER TABLE playlists RENAME TO gone")));
        QLabel *failure = nullptr;
        QTRY_VERIFY((failure = page->sidePane()->findChild<QLabel *>(QStringLiteral("streamError"))));
        QVERIFY2(failure->text().startsWith(QStringLiteral("Error: ")) && failure->text().contains(QStringLiteral("playlists")),
                 qPrintable(failure->text()));
        QVERIFY(!page->sidePane()->findChild<QWidget *>(QStringLiteral("side-11")));
        QVERIFY(w.sql(QStringLiteral("ALTER TABLE gone RENAME TO playlists")));
        QTRY_VERIFY(page->sidePane()->findChild<QWidget *>(QStringLiteral("side-11")));
    }

    // A third playlist is added so that moving the first to the end passes over more than one row:
    // Moves,Empty,Third becomes Empty,Third,Moves.
    void paneReorderStoresOrder()
    {
        PagesWorld w;
        QVERIFY(w.sql(kFiveVideos));
        QVERIFY(w.sql("INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized) VALUES "
                      "(13, 1, 'Third', 4294940672, 2, 0);"));
        w.active.set(1);
        PlaylistDetailPage *page = showPlaylist(w, 11, 1040);
        page->togglePane();
        ReorderableView *list = nullptr;
        // Three items are the two seeded playlists and "Third"; Unsorted is not among the rows
        // that can be reordered, and the query below leaves it out as well.
        QTRY_VERIFY((list = page->sidePane()->findChild<ReorderableView *>(QStringLiteral("paneList")))
                    && list->items().size() == 3);
        // "Moves" (first) onto the place of "Third" (last).
        dragRow(list, list->items()[0], list->items()[2]->geometry().center());
        QTRY_COMPARE(w.text(QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM playlists WHERE "
                                           "profile_id = 1 AND is_uncategorized = 0 ORDER BY sort_order, id)")),
                     QStringLiteral("Empty,Third,Moves"));
    }

    // The message counts only what was new and names what was skipped: of a.mp4, b.mp4 and the
    // known file, two are added and one is reported as a duplicate.
    void addMenu_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QStringList>("picked"); // names of new files; "dup" is a file already in the library
        QTest::addColumn<QString>("message");
        QTest::newRow("locked") << true << QStringList() << "";
        QTest::newRow("cancelled") << false << QStringList() << "Cancelled";
        QTest::newRow("two new and a duplicate") << false << QStringList({"a.mp4", "b.mp4", "dup"})
                                                 << "Added 2 (skipped duplicates: known)";
    }
    void addMenu()
    {
        QFETCH(bool, locked);
        QFETCH(QStringList, picked);
        QFETCH(QString, message);
        PagesWorld w;
        QVERIFY(w.sql(kLibrary));
        w.active.set(1);
        w.lock.locked = locked;
        ScriptedPicker picker;
        // Put into playlist 11 beforehand, so that picking the same file again through the menu is
        // a duplicate.
        const QString known = w.lib.source(QStringLiteral("known.mp4"), QByteArray("known bytes"));
        DB_OK(await(w.lib.repo->addLocalFiles(11, {known})));
        // Each new file gets bytes made from its own name, so no two of them have the same
        // content.
        for (const QString &name : picked)
            picker.answer << (name == QLatin1String("dup") ? known
                                                          : w.lib.source(name, QByteArray("content of ") + name.toUtf8()));
        auto *page = w.show<PlaylistDetailPage>(800, [&](QWidget *p) {
            LibraryPageServices s = w.services();
            s.picker = &picker;
            return new PlaylistDetailPage(s, 11, p);
        });
        QWidget *add = page->wideActions()->findChild<QWidget *>(QStringLiteral("add"));
        QTest::mouseClick(add, Qt::LeftButton);
        // Under the edit lock the same button explains itself in a dialog and makes no menu, so
        // the rest of the test does not apply.
        if (locked) {
            QTRY_VERIFY(liveDialogText().contains(QStringLiteral("To Add a video, turn off the edit lock")));
            QVERIFY(!page->addMenu());
            return;
        }
        QTRY_VERIFY(page->addMenu() && page->addMenu()->isVisible());
        QMenu *menu = page->addMenu();
        QStringList entries;
        for (QAction *a : menu->actions())
            entries << a->text();
        QCOMPARE(entries, QStringList({"Add a video from a file", "Add from YouTube"}));
        // Each entry 48 px high with its 20 px icon; the video site's mark in its red.
        QCOMPARE(menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu), 20);
        for (QAction *a : menu->actions()) {
            QVERIFY2(!a->icon().isNull(), qPrintable(a->text()));
            QCOMPARE(menu->actionGeometry(a).height(), 48);
        }
        // Looks for at least one opaque pixel of pure red. Smoothed edges blend with what
        // surrounds them and would not match.
        const QImage mark = menu->actions().last()->icon().pixmap(20, 20).toImage();
        bool red = false;
        for (int y = 0; y < mark.height(); ++y)
            for (int x = 0; x < mark.width(); ++x)
                red = red || (mark.pixelColor(x, y).alpha() == 255 && mark.pixelColor(x, y).rgb() == qRgb(0xFF, 0, 0));
        QVERIFY(red);
        // Right under the button.
        QCOMPARE(menu->pos().y(), add->parentWidget()->mapToGlobal(QPoint(0, add->parentWidget()->height())).y());
        // The picker answers within this call. trigger() runs the action without closing the menu,
        // so it is closed separately.
        menu->actions().first()->trigger();
        menu->close();
        QTRY_VERIFY(page->messageBar()->isVisible());
        QCOMPARE(page->messageBar()->text(), message);
    }

    // The page carries the sync views its services make, and asks for the
    // multi-device tip after a drop that added a video.
    void syncViewsAndTheTipAfterADrop()
    {
        const QString file = TestClips::short1500ms();
        const int tips = 1;
        PagesWorld w;
        QVERIFY(w.sql(kFiveVideos));
        w.active.set(1);
        int shownTips = 0;
        // The factories return plain named widgets parented to the page, which lets findChild()
        // prove that the page called both of them and kept the results.
        auto services = [&w, &shownTips] {
            LibraryPageServices s = w.services();
            s.makeSyncIndicator = [](QWidget *parent) {
                auto *mark = new QWidget(parent);
                mark->setObjectName("syncIndicatorStandIn");
                return mark;
            };
            s.makeSyncStatusBar = [](QWidget *parent) {
                auto *bar = new QWidget(parent);
                bar->setObjectName("syncStatusBarStandIn");
                return bar;
            };
            // A failed QVERIFY here leaves only the lambda, before the counter is raised, so a
            // call without a context also shows in the final count.
            s.firstUploadTip = [&shownTips](QWidget *context) {
                QVERIFY(context);
                ++shownTips;
            };
            return s;
        };
        auto *page = w.show<PlaylistDetailPage>(1040, [&services](QWidget *p) { return new PlaylistDetailPage(services(), 11, p); });
        QVERIFY(page->findChild<QWidget *>("syncIndicatorStandIn"));
        QVERIFY(page->findChild<QWidget *>("syncStatusBarStandIn"));
        auto *area = page->findChild<DropTargetArea *>();
        QVERIFY(area);
        // Both signals are watched before the drop is sent, so neither outcome can slip by
        // unnoticed.
        QSignalSpy done(area, &DropTargetArea::added);
        QSignalSpy failed(area, &DropTargetArea::failed);
        auto *mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(file)});
        // The area gets the enter event before the drop, as in a real drag. Neither event takes
        // ownership of the mime data, so the test deletes it once both have been delivered.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &dropped);
        delete mime;
        // A failed import ends the wait as well, so the test then stops at the tip count and not
        // at the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(done.size() + failed.size() > 0, 30000);
        w.settle();
        QCOMPARE(shownTips, tips);
    }
    // The video-site dialog the page opens asks for the same tip once a video
    // is in, with the page as its caller; a lookup that fails asks for nothing.
    void theTipAfterAVideoSiteAdd()
    {
        PagesWorld w;
        QVERIFY(w.sql(kLibrary));
        w.active.set(1);
        // Each of the three is built on the one before it, so they are declared in this order and
        // destroyed in reverse. Both addresses of the client point at the local stub.
        VideoSiteStub site;
        VideoSiteClient client({site.url(), site.url()}, 2000);
        VideoSiteAdder adder(*w.lib.f.db, client, w.lib.f.folders.applicationSupport() + "/thumbnails");
        // Records the widget passed with each request for the tip, so the number of requests and
        // their origin can be checked together.
        QList<QWidget *> callers;
        auto *page = w.show<PlaylistDetailPage>(800, [&](QWidget *p) {
            LibraryPageServices s = w.services();
            s.siteAdder = &adder;
            s.firstUploadTip = [&callers](QWidget *context) { callers << context; };
            return new PlaylistDetailPage(s, 11, p);
        });
        QTest::mouseClick(page->wideActions()->findChild<QWidget *>(QStringLiteral("add")), Qt::LeftButton);
        QTRY_VERIFY(page->addMenu() && page->addMenu()->isVisible());
        QAction *fromSite = page->addMenu()->findChild<QAction *>(QStringLiteral("youtube"));
        QVERIFY(fromSite);
        fromSite->trigger();
        page->addMenu()->close();
        // Turns null when the dialog is deleted, which the test waits for after the successful
        // add.
        QPointer<YoutubeAddDialog> dialog;
        QTRY_VERIFY((dialog = w.root.findChild<YoutubeAddDialog *>()) && dialog->isVisible());
        QSignalSpy added(dialog.data(), &YoutubeAddDialog::added);

        // The answer is set before the click that triggers the lookup. After the 404 the dialog
        // stays open with an error text, and no tip may have been asked for.
        site.oembed = {404, {}};
        dialog->linkField()->setText(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog->isBusy());
        QVERIFY(!dialog->errorText().isEmpty());
        QVERIFY(callers.isEmpty());

        // The link is still in the field, so a second click on the same dialog is enough once the
        // stub answers with a title.
        site.oembed = {200, R"({"title":"Step"})"};
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        QVERIFY(added.wait(10000));
        // One request, and its context is the page and not the dialog, which is about to go away.
        QCOMPARE(callers, QList<QWidget *>{page});
        QTRY_COMPARE(page->messageBar()->text(), QStringLiteral("Added \"Step\""));
        QTRY_VERIFY(!dialog);
        // The three videos seeded into the playlist plus the new one; the failed first attempt
        // must have left nothing behind.
        QCOMPARE(w.text("SELECT COUNT(*) FROM playlist_videos WHERE playlist_id = 11"), QStringLiteral("4"));
    }
};

QTEST_MAIN(TestPlaylistPages)
#include "tst_playlist_pages.moc"
