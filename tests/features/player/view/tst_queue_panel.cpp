// The queue panel over a real database file, the real repository and the real
// player controller (fake media engine and timers), in a window offscreen.
#include "../../library/library_test_support.h"
#include "../player_fakes.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/widgets/modal_barrier.h"
#include "features/library/view/rename_dialog.h"
#include "features/library/view/video_list.h"
#include "features/library/view/video_row.h"
#include "features/player/player_controller_factory.h"
#include "features/player/player_links.h"
#include "features/player/view/queue_panel.h"
#include "features/settings/model/edit_lock.h"
#include "shell/routes/player_route.h"
#include "test_clips.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// Unsorted (1) holds 20 and 24; "Moves" (11) holds 21, 22, 23 in that order.
const char *kLibrary =
    "INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized) VALUES "
    "(11, 1, 'Moves', 4283215696, 0, 0);"
    "INSERT INTO videos (id, title, kind, file_path, updated_at) VALUES "
    "(20, 'loose', 'local', '%1/20.mp4', 100), (24, 'spare', 'local', '%1/24.mp4', 100),"
    "(21, 'first', 'local', '%1/21.mp4', 100), (22, 'second', 'local', '%1/22.mp4', 100),"
    "(23, 'third', 'local', '%1/23.mp4', 100);"
    "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES "
    "(1, 20, 0), (1, 24, 1), (11, 21, 0), (11, 22, 1), (11, 23, 2);";

// The inner select does the sorting because group_concat joins rows as they arrive. Equal
// sort_order values fall back to video_id, which keeps the answer repeatable. For playlist 11 the
// seed gives "21,22,23".
QString stored(qint64 playlist)
{
    return QStringLiteral("SELECT group_concat(video_id, ',') FROM (SELECT video_id FROM playlist_videos "
                          "WHERE playlist_id = %1 ORDER BY sort_order, video_id)")
        .arg(playlist);
}

// One complete setup for one test: fixture, locale, scope, player and a window with the panel in
// it. Member order matters, since destruction runs backwards: root goes first and takes the panel
// with it, then the player, then the scope, and last the locale and the fixture they were built
// on. A new member that uses another belongs below it.
struct QueueWorld
{
    LibraryFixture lib;
    MemoryAppLocaleStore localeStore{QStringLiteral("en")};
    LocaleController locale{localeStore};
    Scope scope;
    // Borrowed: makePlayerController() takes the ownership, so this is valid while player lives.
    FakeMediaPlayer *media = nullptr;
    std::unique_ptr<PlayerController> player;
    QWidget root;
    // Owned by root as its child widget; never delete it here.
    PlaylistSidePanel *panel = nullptr;

    // Plays `video` from `playlist` (none: alone) and shows the panel.
    // `more` videos 3000.. follow in "Moves", on 21's file.
    bool start(std::optional<qint64> playlist, qint64 video, bool locked, bool compact = false, int more = 0)
    {
        // The clip is read once and the same bytes are stored under five names, which match the
        // file names in the seed rows.
        const QByteArray clip = [] {
            QFile f(TestClips::short1500ms());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        for (int id : {20, 21, 22, 23, 24})
            lib.source(QStringLiteral("%1.mp4").arg(id), clip);
        // arg() replaces every %1 in the seed at once, so each file_path gets the same directory.
        if (!lib.sql(QString::fromLatin1(kLibrary).arg(lib.sources.path())))
            return false;
        // The recursive select counts from 0 to more - 1. With more = 3 it makes videos 3000, 3001
        // and 3002, and id - 2997 gives them sort_order 3, 4 and 5, straight after video 23 at 2.
        // The check for more > 0 is needed because the first SELECT 0 yields a row whatever the
        // limit is.
        if (more > 0
            && !lib.sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
                                       "INSERT INTO videos (id, title, kind, file_path, updated_at) "
                                       "SELECT 3000 + i, 'more ' || i, 'local', '%2/21.mp4', 100 FROM n;"
                                       "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) "
                                       "SELECT 11, id, id - 2997 FROM videos WHERE id >= 3000;")
                            .arg(more)
                            .arg(lib.sources.path())))
            return false;
        // No row is written for the locked case: with no stored value the panel is expected to
        // come up locked. The row has to be there before the panel is built further down.
        if (!locked && !lib.sql(QStringLiteral("INSERT INTO app_settings (key, value) VALUES ('edit_locked', 'false') "
                                              "ON CONFLICT(key) DO UPDATE SET value = 'false';")))
            return false;
        // The language is restored before any widget exists, because the tests compare English
        // texts such as dialog headings.
        locale.restore().waitForFinished();
        installLocalizations(&root, &locale);
        // These factories move the database and the repository out of the fixture, so a world can
        // be started just once. Afterwards test code gets the database from the scope, through
        // db().
        scope.override(appDatabaseProvider, [this](Scope &) { return std::move(lib.f.db); });
        scope.override(libraryRepositoryProvider, [this](Scope &) { return std::move(lib.repo); });
        scope.override(clockProvider, [](Scope &) { return std::make_unique<FakeClock>(); });
        scope.override(metronomeAudioProvider,
                       [](Scope &) { return std::make_unique<MetronomeAudio>(&ClickLog::bindings); });
        auto m = std::make_unique<FakeMediaPlayer>();
        // The pointer must be taken before the move on the next line, which leaves m null.
        media = m.get();
        player = makePlayerController(scope, std::move(m));
        player->loadSession(playlist, video);
        // The session loads asynchronously, so the event loop has to turn until the wanted video
        // is in the state. The deadline keeps a load that never finishes from hanging the run:
        // without a video, the final return gives false.
        QDeadlineTimer deadline(15000);
        while (!(player->state().video && player->state().video->id == video) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        panel = new PlaylistSidePanel(queuePanelDeps(scope), *player, playlist, &root);
        panel->setPresentation(false, compact);
        auto *layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        // The left alignment lets the panel keep its own width in the 600 wide window. Without it
        // the layout would stretch the panel, and the width checks in presentationAndClose() would
        // measure the window instead.
        layout->addWidget(panel, 0, Qt::AlignLeft);
        root.resize(600, 700);
        root.show();
        if (!QTest::qWaitForWindowExposed(&root))
            return false;
        // The panel learns the lock state after it is built. It is ready once isEditable() is the
        // opposite of locked; until then its rows may still lack their actions or show ones that
        // are about to go.
        deadline = QDeadlineTimer(15000);
        while (panel->isEditable() == locked && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return player->state().video && panel->isEditable() != locked;
    }

    AppDatabase &db() { return scope.get(appDatabaseProvider); }
    // Lets every queued database job and its answer run.
    void settle()
    {
        // This statement queues behind the jobs already waiting, so its end means that theirs are
        // done too. The event pass after it delivers the answers that were posted meanwhile.
        await(db().customStatement(QStringLiteral("SELECT 1")));
        QCoreApplication::processEvents();
    }
    QString text(const QString &query) { return lib.text(query); }

    // Lists the entries that exist as row widgets, in panel order. For a long queue that is a
    // small part of it; queueIds() gives the player's whole order.
    QList<qint64> rowIds() const
    {
        QList<qint64> out;
        for (VideoRow *row : panel->rows())
            out << row->video().id;
        return out;
    }
    QList<qint64> queueIds() const
    {
        QList<qint64> out;
        for (const Video &v : player->state().queue)
            out << v.id;
        return out;
    }
    // The result is an index into panel->rows(), not a position in the queue; the two differ when
    // a long queue has few of its rows made. It is -1 when no row is highlighted.
    int highlighted() const
    {
        const QList<VideoRow *> rows = panel->rows();
        int found = -1;
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->options().highlighted)
                found = found < 0 ? i : -2; // -2: more than one
        return found;
    }
    // Null when the entry has no row widget at the moment, which is normal for entries far out of
    // view. Look the row up again after a change to the list rather than keeping the pointer,
    // unless the test is about the widget being kept.
    VideoRow *row(qint64 videoId) const
    {
        for (VideoRow *r : panel->rows())
            if (r->video().id == videoId)
                return r;
        return nullptr;
    }
    // Hidden barriers don't count, so null means that no dialog is on screen. The tests poll this
    // both for a dialog to open and for it to close.
    ModalBarrier *barrier() const
    {
        for (ModalBarrier *b : root.findChildren<ModalBarrier *>())
            if (b->isVisible())
                return b;
        return nullptr;
    }
};

// True once the editable list has its final size and its rows sit in their places.
bool laidOut(VideoListArea *list)
{
    const QList<QWidget *> rows = list->rows();
    // An empty list must count as not laid out, or the loop below would pass without having
    // checked a row. A width under 100 means the layout has not reached the list yet.
    if (rows.isEmpty() || list->width() < 100)
        return false;
    // Each row is compared with the place the list computes for its entry. A drag started earlier
    // would aim at positions that are still changing.
    for (QWidget *row : rows)
        if (!row->isVisible() || row->geometry() != list->entryRect(list->indexOf(static_cast<VideoRow *>(row)->video().id)))
            return false;
    return true;
}

// Presses on the row, drags it in steps to `to` (the list's coordinates), releases.
void dragRow(VideoListArea *list, VideoRow *row, QPoint to)
{
    const QPoint start(row->width() / 2, row->height() / 2);
    QTest::mousePress(row, Qt::LeftButton, {}, start);
    // The start is mapped to the list's coordinates once, before anything moves. The row may
    // follow the pointer during the drag, so each step below is worked out in the list and mapped
    // back to wherever the row is then.
    const QPoint from = row->mapTo(list, start);
    for (int step = 1; step <= 10; ++step) {
        // Ten even steps: from y = 100 to y = 0 the pointer passes 90, 80 and so on, and step 10
        // lands exactly on the target.
        const QPoint p = row->mapFrom(list, from + (to - from) * step / 10);
        // The event carries the left button as held, and no button as its cause, which is what a
        // move within a drag looks like.
        QMouseEvent move(QEvent::MouseMove, p, row->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &move);
    }
    QTest::mouseRelease(row, Qt::LeftButton, {}, row->mapFrom(list, to));
}

// A drop point just inside the list's upper or lower edge, in the middle across. In a list 400
// high that is y = 1 or y = 398, so the row lands before the first entry or after the last.
QPoint listPoint(VideoListArea *list, bool top)
{
    return QPoint(list->width() / 2, top ? 1 : list->height() - 2);
}

} // namespace

using IdList = QList<qint64>;

// Each test builds its own QueueWorld, so no database, player or lock state carries over to the
// next. Changes reach the panel through the event loop, hence the pattern: act, wait with a QTRY
// macro for the change, then compare what has to have changed along with it.
class TestQueuePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entriesFollowTheLockAndTapsPlay_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("withPlaylist");
        QTest::newRow("locked") << true << false << true;
        QTest::newRow("locked compact") << true << true << true;
        QTest::newRow("editable") << false << false << true;
        QTest::newRow("editable compact") << false << true << true;
        QTest::newRow("editable, no playlist") << false << false << false;
    }
    void entriesFollowTheLockAndTapsPlay()
    {
        QFETCH(bool, locked);
        QFETCH(bool, compact);
        QFETCH(bool, withPlaylist);
        QueueWorld w;
        // Without a playlist video 22 plays alone, although it is stored in "Moves", and its
        // neighbours must not appear. With one, 21 is the first entry. The highlight therefore
        // belongs on row 0 in both cases.
        QVERIFY(w.start(withPlaylist ? std::optional<qint64>(11) : std::nullopt, withPlaylist ? 21 : 22, locked, compact));
        const IdList expected = withPlaylist ? IdList{21, 22, 23} : IdList{22};
        QTRY_COMPARE(w.rowIds(), expected);
        QCOMPARE(w.highlighted(), 0);
        QCOMPARE(w.panel->reorderableList() != nullptr, !locked);
        for (VideoRow *row : w.panel->rows()) {
            QCOMPARE(row->options().compact, compact);
            QCOMPARE(row->options().showPositionBadge, false);
            QCOMPARE(row->findChild<QWidget *>(QStringLiteral("dragHandle")) != nullptr, !locked);
            QCOMPARE(row->findChild<QWidget *>(QStringLiteral("rename")) != nullptr, !locked);
            // Removal needs a playlist to remove from.
            QCOMPARE(row->findChild<QWidget *>(QStringLiteral("delete")) != nullptr, !locked && withPlaylist);
        }

        // Position reports leave the list as it is.
        const int builds = w.panel->buildCount();
        // The reports run from 10 to 1000 ms. The position check below shows that they arrived, so
        // an unchanged build count means the panel ignored them and not that nothing was sent.
        for (int i = 1; i <= 100; ++i)
            w.media->reportPosition(i * 10);
        QCOMPARE(w.player->state().position, qint64(1000));
        QCOMPARE(w.panel->buildCount(), builds);

        // A queue of one has no third row to tap.
        if (!withPlaylist)
            return;
        VideoRow *third = w.panel->rows()[2];
        QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(third->width() / 2, 3));
        QTRY_COMPARE(w.player->state().currentIndex, 2);
        QVERIFY(w.media->opens().last().contains(QStringLiteral("23.mp4")));
        QTRY_COMPARE(w.highlighted(), 2);
        QCOMPARE(w.rowIds(), expected);

        // The lock turned while the panel is open.
        await(w.scope.get(editLockedProvider).setLocked(!locked));
        // Turning the lock swaps the expectation: a run that began with locked = true calls
        // setLocked(false), so the panel has to become editable, which is the old value of locked.
        QTRY_COMPARE(w.panel->isEditable(), locked);
        QCOMPARE(w.panel->rows()[0]->findChild<QWidget *>(QStringLiteral("dragHandle")) != nullptr, locked);
        QCOMPARE(w.rowIds(), expected);
        QCOMPARE(w.highlighted(), 2);
    }

    // "from" is a row index before the drag, and "playing" is where 22 stands after it: index 2 in
    // 23, 21, 22 and index 0 in 22, 23, 21.
    void dragReordersPlaylistAndQueue_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("toTop");
        QTest::addColumn<QString>("order");
        QTest::addColumn<IdList>("queue");
        QTest::addColumn<int>("playing"); // 22 stays the playing entry
        QTest::newRow("third to the top") << 2 << true << "23,21,22" << IdList{23, 21, 22} << 2;
        QTest::newRow("first to the bottom") << 0 << false << "22,23,21" << IdList{22, 23, 21} << 0;
    }
    void dragReordersPlaylistAndQueue()
    {
        QFETCH(int, from);
        QFETCH(bool, toTop);
        QFETCH(QString, order);
        QFETCH(IdList, queue);
        QFETCH(int, playing);
        QueueWorld w;
        QVERIFY(w.start(11, 22, false));
        QTRY_COMPARE(w.rowIds(), IdList({21, 22, 23}));
        QCOMPARE(w.highlighted(), 1);
        // Counted before the drag, since loading the session may already have opened media. The
        // last check compares against this number.
        const int opens = int(w.media->opens().size());
        VideoListArea *list = w.panel->reorderableList();
        QTRY_VERIFY(laidOut(list));
        dragRow(list, w.panel->rows()[from], listPoint(list, toTop));
        // The new order shows up in three places, each at its own time: the stored playlist, the
        // player's queue and the panel's rows. Each gets its own wait. The current index is
        // compared without one, as it has to change together with the queue.
        QTRY_COMPARE(w.text(stored(11)), order);
        QTRY_COMPARE(w.queueIds(), queue);
        QCOMPARE(w.player->state().currentIndex, playing);
        QCOMPARE(w.player->state().video->id, qint64(22));
        QTRY_COMPARE(w.rowIds(), queue);
        QCOMPARE(w.highlighted(), playing);
        QCOMPARE(w.panel->rows()[playing]->video().id, qint64(22));
        QCOMPARE(int(w.media->opens().size()), opens); // the playing entry was not reopened
    }

    void failingReorderPutsTheRowBack()
    {
        QueueWorld w;
        QVERIFY(w.start(11, 21, false));
        QTRY_COMPARE(w.rowIds(), IdList({21, 22, 23}));
        // The trigger aborts an update of sort_order, so the write behind the drag fails while
        // reading still works. Its text comes back in the logged message expected below.
        QVERIFY(w.lib.sql(QStringLiteral("CREATE TRIGGER refuse_reorder BEFORE UPDATE OF sort_order ON playlist_videos "
                                         "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;")));
        const int builds = w.panel->buildCount();
        // Both this and the spy have to be in place before the drag. An expected message that
        // never comes fails the test, so this line also checks that the failure is logged.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\\[QueuePanel\\] reorder failed .*disk is full")));
        QSignalSpy said(w.panel, &PlaylistSidePanel::writeFailed);
        VideoListArea *list = w.panel->reorderableList();
        QTRY_VERIFY(laidOut(list));
        dragRow(list, w.panel->rows()[2], listPoint(list, true));
        // The wait is for a new build and not for the order: 21, 22, 23 is also the order before
        // the drag, so comparing ids alone could pass before the failure had come back.
        QTRY_VERIFY(w.panel->buildCount() > builds);
        QCOMPARE(w.rowIds(), IdList({21, 22, 23}));
        QCOMPARE(w.highlighted(), 0);
        QCOMPARE(w.text(stored(11)), QStringLiteral("21,22,23"));
        QCOMPARE(w.queueIds(), IdList({21, 22, 23}));
        // The message may arrive after the rebuild, so it is waited for. One failed drag must give
        // one message.
        QTRY_COMPARE(said.size(), 1); // the player page shows it on its bar
        QCOMPARE(said.first().first().toString(), QStringLiteral("It couldn't be saved. Please try again."));
    }

    // Only the last row changes anything. Blanks at both ends are trimmed before the comparison,
    // so "  second " counts as the old title and " Second take " is stored as "Second take".
    void rename_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("title"); // stored afterwards
        QTest::newRow("cancelled") << false << "Other" << "second";
        QTest::newRow("same text") << true << "second" << "second";
        QTest::newRow("same text with blanks") << true << "  second " << "second";
        QTest::newRow("new title") << true << " Second take " << "Second take";
    }
    void rename()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, typed);
        QFETCH(QString, title);
        QueueWorld w;
        QVERIFY(w.start(11, 21, false));
        QTRY_COMPARE(w.rowIds(), IdList({21, 22, 23}));
        const int builds = w.panel->buildCount();
        QTest::mouseClick(w.row(22)->findChild<QWidget *>(QStringLiteral("rename")), Qt::LeftButton);
        ModalBarrier *dialog = nullptr;
        // The extra parentheses let the macro repeat the assignment on each try, so dialog holds
        // the barrier as soon as it is visible.
        QTRY_VERIFY((dialog = w.barrier()));
        auto *rename = dialog->findChild<RenameDialog *>();
        QVERIFY(rename);
        QCOMPARE(rename->field()->text(), QStringLiteral("second"));
        rename->field()->setText(typed);
        QTest::mouseClick(confirm ? rename->okButton() : rename->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.barrier());
        const bool changed = title != QLatin1String("second");
        // The row is looked up anew on each try, with an empty text while it is missing, because
        // the rename may replace the row widgets.
        if (changed)
            QTRY_COMPARE(w.row(22) ? w.row(22)->titleLabel()->text() : QString(), title);
        // When nothing should be written there is no change to wait for. Emptying the database
        // queue first makes sure that a stray write would be seen by the checks below.
        w.settle();
        QCOMPARE(w.text(QStringLiteral("SELECT title FROM videos WHERE id = 22")), title);
        QCOMPARE(w.lib.push.calls, changed ? QStringList{QStringLiteral("rename 22 ") + title} : QStringList());
        // The seed sets updated_at to 100, so that value shows that the row was not even rewritten
        // with the same title.
        if (!changed) {
            QCOMPARE(w.text(QStringLiteral("SELECT updated_at FROM videos WHERE id = 22")), QStringLiteral("100"));
            QCOMPARE(w.panel->buildCount(), builds);
        }
        QCOMPARE(w.rowIds(), IdList({21, 22, 23}));
        QCOMPARE(w.highlighted(), 0);
    }

    // "videoLeft" counts the video itself and "inUnsorted" its entry in playlist 1, both as text
    // from the database. Removing 24 from Unsorted deletes the video. Removing 22 from "Moves",
    // the one list that holds it, keeps the video and puts it into Unsorted. Cancelling leaves
    // both as they were.
    void remove_data()
    {
        QTest::addColumn<qint64>("playlist");
        QTest::addColumn<qint64>("playing");
        QTest::addColumn<qint64>("video");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<IdList>("queue");
        QTest::addColumn<QString>("videoLeft");
        QTest::addColumn<QString>("inUnsorted");
        QTest::newRow("from Unsorted: for good") << qint64(1) << qint64(20) << qint64(24) << true << "Delete it?"
                                                 << IdList{20} << "0" << "0";
        QTest::newRow("from a list") << qint64(11) << qint64(21) << qint64(22) << true << "Remove from this list?"
                                     << IdList{21, 23} << "1" << "1";
        QTest::newRow("cancelled") << qint64(11) << qint64(21) << qint64(22) << false << "Remove from this list?"
                                   << IdList{21, 22, 23} << "1" << "0";
    }
    void remove()
    {
        QFETCH(qint64, playlist);
        QFETCH(qint64, playing);
        QFETCH(qint64, video);
        QFETCH(bool, confirm);
        QFETCH(QString, heading);
        QFETCH(IdList, queue);
        QFETCH(QString, videoLeft);
        QFETCH(QString, inUnsorted);
        QueueWorld w;
        QVERIFY(w.start(playlist, playing, false));
        QTRY_VERIFY(w.row(video));
        QTest::mouseClick(w.row(video)->findChild<QWidget *>(QStringLiteral("delete")), Qt::LeftButton);
        ModalBarrier *ask = nullptr;
        QTRY_VERIFY((ask = w.barrier()));
        QCOMPARE(ask->findChild<QLabel *>(QStringLiteral("heading"))->text(), heading);
        QTest::mouseClick(ask->findChild<QPushButton *>(confirm ? QStringLiteral("confirm") : QStringLiteral("cancel")),
                          Qt::LeftButton);
        // After a cancel these two waits pass at once, as the queue never differed. The settle()
        // further down is what gives an unwanted write time to show.
        QTRY_COMPARE(w.queueIds(), queue);
        QTRY_COMPARE(w.rowIds(), queue);
        QCOMPARE(w.player->state().video->id, playing);
        // The playing entry keeps the highlight wherever it now stands: with 21 playing and 22
        // removed, the rows are 21, 23 and the index is 0.
        QCOMPARE(w.rowIds().indexOf(playing), w.highlighted());
        w.settle();
        QCOMPARE(w.text(QStringLiteral("SELECT count(*) FROM videos WHERE id = %1").arg(video)), videoLeft);
        if (playlist != 1)
            QCOMPARE(w.text(QStringLiteral("SELECT count(*) FROM playlist_videos WHERE playlist_id = 1 AND video_id = %1")
                                .arg(video)),
                     inUnsorted);
    }

    // A queue of two thousand playing its last entry: a screenful of rows, the
    // playing one in view and highlighted, and the rows at the start that Next
    // wraps to made beforehand; Next moves the highlight, the lock
    // turns the rows' actions in place; neither sets the entries again.
    void aLongQueueShowsWhatIsInView()
    {
        QueueWorld w;
        constexpr int kEntries = 2000;
        // With 1997 extra videos the ids run from 3000 to 4996, and 21, 22 and 23 before them make
        // 2000. Video 4996 has sort_order 1999, so it is the last entry.
        QVERIFY(w.start(11, 3000 + kEntries - 4, true, false, kEntries - 3));
        QTRY_COMPARE(w.player->state().queue.size(), kEntries);
        VideoListArea *list = w.panel->list();
        QTRY_VERIFY(w.row(3000 + kEntries - 4) && w.row(3000 + kEntries - 4)->isVisible());
        VideoRow *playing = w.row(3000 + kEntries - 4);
        QVERIFY(list->viewport()->rect().contains(playing->geometry()));
        QVERIFY(playing->options().highlighted);
        // The playing entry is number 1999 in the queue but has a far smaller index among the rows
        // that exist, so it is looked up here.
        QCOMPARE(w.highlighted(), w.panel->rows().indexOf(playing));
        // The view and half a view each side, and the view Next lands in (the start).
        const int most = 3 * list->viewport()->height() / playing->height() + 4;
        // With a view 600 high and rows of 60, the limit is 3 * 600 / 60 + 4 = 34 rows for 2000
        // entries. The 4 leaves room for rows cut by an edge.
        QVERIFY2(w.panel->rows().size() <= most, qPrintable(QString::number(w.panel->rows().size())));
        // Row widgets kept outside rows() would get round the limit, so the panel's children are
        // counted as well.
        QCOMPARE(w.panel->findChildren<VideoRow *>().size(), w.panel->rows().size());
        // The scroll range has to stand for the whole queue, although few of its rows exist.
        QVERIFY(list->verticalScrollBar()->maximum() >= (kEntries - 10) * playing->height());

        const int builds = w.panel->buildCount();
        int made = 0;
        connect(list, &VideoListArea::rowMade, list, [&made] { ++made; });
        QTRY_VERIFY(w.row(21)); // Next's rows wait made before the press
        VideoRow *next = w.row(21);
        w.player->jumpTo(0);
        QTRY_VERIFY(w.row(21) && w.row(21)->options().highlighted);
        // The same widget as before the jump: the row made in advance is used, not replaced.
        QCOMPARE(w.row(21), next);
        QVERIFY(list->viewport()->rect().contains(w.row(21)->geometry()));
        QTRY_COMPARE(w.highlighted(), 0);
        QCOMPARE(w.panel->buildCount(), builds);
        QCoreApplication::processEvents(); // the rows the next Next lands in, made a turn later

        // The counter starts again here, so that it holds just the rows made because of the lock.
        // The pointers kept in "top" then show that the existing rows gained their actions in
        // place.
        made = 0;
        const QList<VideoRow *> top = w.panel->rows();
        await(w.scope.get(editLockedProvider).setLocked(false));
        QTRY_VERIFY(w.panel->isEditable());
        QCOMPARE(w.panel->rows(), top);
        QCOMPARE(made, 0);
        for (VideoRow *row : top)
            QVERIFY(row->findChild<QWidget *>(QStringLiteral("dragHandle")) && row->findChild<QWidget *>(QStringLiteral("rename")));
        // Checked without waiting: the actions must not have moved or resized a row.
        QVERIFY(laidOut(list));
        QCOMPARE(w.panel->buildCount(), builds);
    }

    void presentationAndClose_data()
    {
        QTest::addColumn<bool>("translucent");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("alpha");
        QTest::newRow("docked") << false << false << 364 << 8 << 255;
        QTest::newRow("over the picture") << true << false << 364 << 8 << 209;
        QTest::newRow("docked compact") << false << true << 208 << 4 << 255;
    }
    void presentationAndClose()
    {
        QFETCH(bool, translucent);
        QFETCH(bool, compact);
        QFETCH(int, width);
        QFETCH(int, padding);
        QFETCH(int, alpha);
        QueueWorld w;
        QVERIFY(w.start(11, 21, true));
        // start() has already shown the panel docked, so the translucent case tests a switch on an
        // open panel.
        w.panel->setPresentation(translucent, compact);
        QTRY_COMPARE(w.panel->width(), width);
        QCOMPARE(w.panel->header()->layout()->contentsMargins(), QMargins(padding, padding, padding, padding));
        QTRY_COMPARE(w.rowIds(), IdList({21, 22, 23}));
        for (VideoRow *row : w.panel->rows()) {
            QCOMPARE(row->options().compact, compact);
            QTRY_COMPARE(row->height(), row->sizeHint().height()); // not stretched to fill the panel
        }
        // Below the last entry only the panel's surface shows.
        QImage picture(w.panel->size(), QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps the window's background out of the
        // picture. The image starts transparent, so the alpha read two pixels above the bottom
        // comes from what the panel paints itself: 255 when docked, 209 over the picture.
        w.panel->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(qAlpha(picture.pixel(width / 2, w.panel->height() - 2)), alpha);

        // The panel only has to ask to be closed; the test expects one signal for one click.
        QSignalSpy closed(w.panel, &PlaylistSidePanel::closeRequested);
        QTest::mouseClick(w.panel->closeButton(), Qt::LeftButton);
        QCOMPARE(closed.size(), 1);
    }
};

// Creates the QApplication that the widgets need. The moc include after it is required because a
// class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(TestQueuePanel)
#include "tst_queue_panel.moc"
