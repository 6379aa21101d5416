/*
 * Drives the playlist page and the library page through writes that the database rejects, either
 * because a trigger aborts the statement or because a small disk has been filled. Each test seeds
 * a PagesWorld, shows a page and records the tables as text. Only then does it break the database,
 * since the seed itself has to be written. The user's gesture follows, the message bar is awaited,
 * and the same query is compared with the recorded text. On the small disk, room is given back
 * before that last query. Cases that need the disk are skipped when it cannot be mounted.
 */
#include "pages_world.h"

#include "../../../support/tiny_disk.h"

#include "core/platform/file_selector.h"
#include "core/widgets/message_bar.h"
#include "features/library/view/playlist_create_dialog.h"
#include "features/library/view/playlist_detail_page.h"
#include "features/library/view/rename_dialog.h"
#include "features/library/view/video_list.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

// Answers the open dialog with a fixed pick.
class PickingSelector : public FileSelector
{
public:
    // Must be filled before the menu's file action runs: openFiles() passes this list to its
    // callback before it returns.
    QStringList pick;
    void openFiles(const OpenOptions &, std::function<void(QStringList)> done) override { done(pick); }
    void getDirectory(const QString &, std::function<void(QString)> done) override { done({}); }
    void getSavePath(const QString &, const QString &, std::function<void(QString)> done) override { done({}); }
};

// The ids matter to the test: 11 is the playlist the page is opened on, and 22 gives the row its
// object name "video-22".
const char kSeed[] = "INSERT INTO playlists (id, profile_id, name, color) VALUES (11, 1, 'Hip hop', 1);"
                     "INSERT INTO videos (id, title, kind) VALUES (22, 'Warm-up', 'local');"
                     "INSERT INTO video_states (video_id) VALUES (22);"
                     "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (11, 22, 0);";

} // namespace

// The playlist page's writes refused by the database: the page's bar says so
// in the family's language and the list keeps what is stored.
class TestPageWriteFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ReducedMotion::overrideForTesting(true); }

    // Three writes, two faults and two languages make twelve rows. The expected text depends on
    // the fault and the language, not on which write was tried.
    void aRefusedWriteIsShownOnThePage_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("fault"); // "refused": a trigger aborts it; "full": the disk is full
        QTest::addColumn<QString>("message");
        const QString again = QStringLiteral("It couldn't be saved. Please try again.");
        const QString encore = QStringLiteral("L'enregistrement a échoué. Veuillez réessayer.");
        const QString full = QStringLiteral("There is no room left on this device, so it wasn't saved. Free up some space and try again.");
        const QString plein = QStringLiteral("Il n'y a plus de place sur cet appareil, rien n'a donc été enregistré. Libérez de l'espace et réessayez.");
        for (const char *write : {"rename", "remove", "add"}) {
            QTest::addRow("%s refused, en", write) << write << "en" << "refused" << again;
            QTest::addRow("%s refused, fr", write) << write << "fr" << "refused" << encore;
            QTest::addRow("%s on a full disk, en", write) << write << "en" << "full" << full;
            QTest::addRow("%s on a full disk, fr", write) << write << "fr" << "full" << plein;
        }
    }
    void aRefusedWriteIsShownOnThePage()
    {
        QFETCH(QString, write);
        QFETCH(QString, language);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        // Declared ahead of the world, so it is destroyed after it: the database living on this
        // disk goes first.
        std::unique_ptr<TinyDisk> disk;
        if (fault == QLatin1String("full")) {
            disk = std::make_unique<TinyDisk>();
            if (!disk->mounted())
                QSKIP("mounting a small tmpfs needs root");
        }
        // The world's database on the small disk when there is one.
        PagesWorld w(disk ? disk->path() : QString());
        QVERIFY(w.sql(QString::fromLatin1(kSeed)));
        w.controller.apply(language).waitForFinished();
        w.active.set(1);
        PickingSelector picker;
        // Written before the disk is filled, whichever write the row tests; 3 << 20 makes it
        // 3,145,728 bytes long.
        picker.pick = {w.lib.source(QStringLiteral("new clip.mp4"), QByteArray(3 << 20, 'n'))};
        PlaylistDetailPage *page = w.show<PlaylistDetailPage>(800, [&](QWidget *parent) {
            LibraryPageServices s = w.services();
            s.picker = &picker;
            return new PlaylistDetailPage(s, 11, parent);
        });
        QWidget *row = nullptr;
        // The assignment sits inside the polled condition, so the lookup repeats until the row
        // exists and leaves it in `row`.
        QTRY_VERIFY((row = page->list()->findChild<QWidget *>(QStringLiteral("video-22"))));
        w.settle();
        // The left join keeps a video that belongs to no playlist, so a lost membership shows up
        // as a changed line and not as a missing one.
        const QString stored = QStringLiteral("SELECT v.id, v.title, p.playlist_id FROM videos v "
                                              "LEFT JOIN playlist_videos p ON p.video_id = v.id ORDER BY 1, 3");
        const QString before = w.text(stored);
        // One trigger per write: rename hits the UPDATE on videos, remove the DELETE on
        // playlist_videos, add the INSERT on videos. The first carries a path in its text, which
        // the exact comparison of the bar's message would catch if it leaked through.
        if (disk)
            QVERIFY(disk->fill());
        else
            QVERIFY(w.sql("CREATE TRIGGER no_videos BEFORE UPDATE ON videos BEGIN SELECT RAISE(ABORT, 'disk I/O at /home/x'); END;"
                          "CREATE TRIGGER no_members BEFORE DELETE ON playlist_videos BEGIN SELECT RAISE(ABORT, 'no'); END;"
                          "CREATE TRIGGER no_new BEFORE INSERT ON videos BEGIN SELECT RAISE(ABORT, 'no'); END;"));

        if (write == QLatin1String("rename")) {
            QTest::mouseClick(row->findChild<QWidget *>(QStringLiteral("rename")), Qt::LeftButton);
            RenameDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = w.root.findChild<RenameDialog *>()));
            dialog->field()->setText(QStringLiteral("Cool-down"));
            dialog->okButton()->click();
        } else if (write == QLatin1String("remove")) {
            QTest::mouseClick(row->findChild<QWidget *>(QStringLiteral("delete")), Qt::LeftButton);
            ModalBarrier *ask = nullptr;
            QTRY_VERIFY((ask = w.barrier()));
            ask->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
        } else {
            QTest::mouseClick(page->wideActions()->findChild<QWidget *>(QStringLiteral("add")), Qt::LeftButton);
            QTRY_VERIFY(page->addMenu() && page->addMenu()->isVisible());
            page->addMenu()->findChild<QAction *>(QStringLiteral("file"))->trigger();
        }
        auto *bar = page->findChild<MessageBar *>(QStringLiteral("messageBar"));
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->text(), message);
        // Lets pending work finish before the comparison, so a write that got through late would
        // be noticed.
        w.settle();
        if (disk)
            QVERIFY(disk->free());
        QCOMPARE(w.text(stored), before);
        QVERIFY(page->list()->findChild<QWidget *>(QStringLiteral("video-22")));
    }

    // The library page: a new playlist on a full disk says so in its bar.
    void aNewPlaylistOnAFullDiskIsShownOnTheLibrary()
    {
        TinyDisk disk;
        if (!disk.mounted())
            QSKIP("mounting a small tmpfs needs root");
        PagesWorld w(disk.path());
        w.active.set(1);
        w.controller.apply(QStringLiteral("fr")).waitForFinished();
        LibraryPage *page = w.showLibrary(800);
        w.settle();
        const QString before = w.text(QStringLiteral("SELECT id, name FROM playlists ORDER BY id"));
        // Filled after the page is up and the list recorded, so the first write to meet the full
        // disk comes from the dialog's save.
        QVERIFY(disk.fill());
        page->createPlaylist();
        PlaylistCreateDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->window()->findChild<PlaylistCreateDialog *>()) && dialog->isVisible());
        dialog->nameField()->setText(QStringLiteral("Danse"));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(page->messageBar()->isVisible());
        QCOMPARE(page->messageBar()->text(),
                 QStringLiteral("Il n'y a plus de place sur cet appareil, rien n'a donc été enregistré. Libérez de l'espace et réessayez."));
        QVERIFY(disk.free());
        QCOMPARE(w.text(QStringLiteral("SELECT id, name FROM playlists ORDER BY id")), before);
    }
};

QTEST_MAIN(TestPageWriteFailures)
#include "tst_page_write_failures.moc"
