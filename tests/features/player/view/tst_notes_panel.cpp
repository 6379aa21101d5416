// The time notes panel over a real database file and its notes stream.
#include "../../../core/db/db_test_support.h"
#include "../player_fakes.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "features/player/model/notes_by_video.h"
#include "features/player/model/time_notes.h"
#include "features/player/view/notes_panel.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// One test's whole setup. Members are destroyed in reverse order, so root goes first and takes its
// child panel with it, while the streams, the push fake, the locale and the database that the
// panel was built on are still alive. Keep root below them when adding members.
struct NotesPanelWorld
{
    DbFixture f;
    MemoryAppLocaleStore localeStore{QStringLiteral("en")};
    LocaleController locale{localeStore};
    FakePush push;
    // Read inside the callback each time the editor asks for a push service, so its value counts
    // at that moment, not when the world is built.
    bool withPush = true;
    std::unique_ptr<NotesByVideo> streams;
    QWidget root;
    // Owned by root as its child widget. It stays null until start() gets past its database steps.
    NotesPanel *panel = nullptr;

    // Writes the video row and the given notes before the panel exists, so its first read already
    // finds them. Returns false when the database can't be opened, when a statement fails or when
    // the list never finishes loading, so callers wrap it in QVERIFY.
    bool start(const QString &notesSql = {})
    {
        // The notes in these tests belong to video 7, so its row goes in before any of them. The
        // || matters too: the path is used only once open() has succeeded.
        if (!f.open() || !RawDb(f.path()).exec(QStringLiteral("INSERT INTO videos (id, title, kind) VALUES (7, 'a', 'local');")))
            return false;
        if (!notesSql.isEmpty() && !RawDb(f.path()).exec(notesSql))
            return false;
        // The saved language is restored and installed on root before the panel is made, because
        // the tests compare English texts.
        locale.restore().waitForFinished();
        installLocalizations(&root, &locale);
        streams = std::make_unique<NotesByVideo>(*f.db);
        panel = new NotesPanel(*streams, TimeNoteEditor(*f.db, [this]() -> PlayerPushService * {
                                   return withPush ? &push : nullptr;
                               }),
                               &root);
        panel->setVideo(7);
        root.resize(340, 700);
        panel->resize(340, 700);
        root.show();
        // The list counts as loaded once the status line is hidden, which happens when there are
        // notes, or once it shows something other than the ellipsis, such as "No notes yet".
        return QTest::qWaitFor([this] { return panel->listStatus()->isHidden() || panel->listStatus()->text() != QStringLiteral("\u2026"); }, 15000);
    }
    // Reads the notes back from the file itself rather than from the panel. A row comes out as
    // "13000,spin here", and an empty table compares equal to QString().
    QString stored()
    {
        // A trivial query is awaited on the database object the panel writes through before the
        // file is read by the separate RawDb route.
        await(f.db->customSelect(QStringLiteral("SELECT 1")));
        return RawDb(f.path()).text(QStringLiteral("SELECT position_ms, body FROM video_notes ORDER BY id"));
    }
    // Replaces the whole text instead of adding to it, so typing "new" over a loaded "old" leaves
    // just "new".
    void type(const QString &text)
    {
        panel->textField()->setPlainText(text);
    }
};

} // namespace

// Each test that needs a panel builds its own NotesPanelWorld, so no notes or recorded push calls
// carry over from one data row to the next.
class TestNotesPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Parts of a second are cut off, not rounded, and minutes run on past 59 without an hours
    // field: 3903000 ms is 3903 s, which is 65 * 60 + 3, so "65:03".
    void noteTimesAreMinutesAndSeconds_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("below a second") << qint64(999) << "00:00";
        QTest::newRow("a minute") << qint64(60000) << "01:00";
        QTest::newRow("1 h 5 min 3 s") << qint64(3903000) << "65:03";
        QTest::newRow("100 minutes") << qint64(6000000) << "100:00";
    }
    void noteTimesAreMinutesAndSeconds()
    {
        QFETCH(qint64, ms);
        QTEST(formatNoteTime(ms), "text");
    }

    // The notes column holds SQL value tuples of video, position and body. A note at 60000 is 1000
    // ms from 61000 and gets edited, but 2000 ms from 62000, so a new one is offered there. At
    // 60000 the notes at 59000 and 61000 are equally near, and the later one wins. An empty edits
    // column stands for a new note.
    void theEntryButtonEditsANoteWithinOneAndAHalfSeconds_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("edits");
        QTest::newRow("a second away") << "(7, 60000, 'a')" << qint64(61000) << "Edit the note at\n01:00" << "a";
        QTest::newRow("two seconds away") << "(7, 60000, 'a')" << qint64(62000) << "Add a note at\n01:02" << "";
        QTest::newRow("equally near: the later") << "(7, 59000, 'early'), (7, 61000, 'late')" << qint64(60000)
                                                 << "Edit the note at\n01:01" << "late";
        QTest::newRow("none") << "" << qint64(5000) << "Add a note at\n00:05" << "";
    }
    void theEntryButtonEditsANoteWithinOneAndAHalfSeconds()
    {
        QFETCH(QString, notes);
        QFETCH(qint64, position);
        NotesPanelWorld w;
        // With no tuples the whole statement is left out, since an INSERT with nothing after
        // VALUES is a syntax error and start() would return false.
        QVERIFY(w.start(notes.isEmpty() ? QString()
                                        : QStringLiteral("INSERT INTO video_notes (video_id, position_ms, body) VALUES %1;")
                                              .arg(notes)));
        w.panel->setPositionMs(position);
        QTEST(w.panel->entryButton()->text(), "entry");
        QTest::mouseClick(w.panel->entryButton(), Qt::LeftButton);
        QVERIFY(w.panel->formOpen());
        QFETCH(QString, edits);
        // editing() is empty while a new note is being written, so that case is compared as an
        // empty string. The next checks confirm that the text field and the save button agree with
        // it.
        QCOMPARE(w.panel->editing() ? w.panel->editing()->body : QString(), edits);
        QCOMPARE(w.panel->textField()->toPlainText(), edits);
        QCOMPARE(w.panel->saveButton()->text(), edits.isEmpty() ? QStringLiteral("Add") : QStringLiteral("Save"));
    }

    // The form opens at 12000 but the video moves on to 13000 before saving, so 13000 is what must
    // be stored. The spaces and the line break around the text are trimmed, and the push carries
    // the trimmed text too.
    void aNewNoteIsSavedAtThePositionAndPushedAsReadBack()
    {
        NotesPanelWorld w;
        QVERIFY(w.start());
        QCOMPARE(w.panel->listStatus()->text(), QStringLiteral("No notes yet"));
        w.panel->setPositionMs(12000);
        QTest::mouseClick(w.panel->entryButton(), Qt::LeftButton);
        // The form's time follows the video while it plays.
        w.panel->setPositionMs(13000);
        QCOMPARE(w.panel->formTime()->text(), QStringLiteral("00:13 "));
        w.type(QStringLiteral("  spin here \n"));
        QTest::mouseClick(w.panel->saveButton(), Qt::LeftButton);
        // Saving finishes after the click returns, so the closing of the form is waited for before
        // the file is read. The push call and the new list row may come later still, hence their
        // own waits.
        QTRY_VERIFY(!w.panel->formOpen());
        QCOMPARE(w.stored(), QStringLiteral("13000,spin here"));
        QTRY_COMPARE(w.push.calls, QStringList{QStringLiteral("note 1 13000 spin here")});
        QTRY_COMPARE(w.panel->rows().size(), 1);
        QVERIFY(w.panel->listStatus()->isHidden());
    }

    // Both rows are empty once trimmed, the second one holding only spaces, a line break and a
    // tab.
    void aBlankTextSavesNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "  \n\t ";
    }
    void aBlankTextSavesNothing()
    {
        QFETCH(QString, text);
        NotesPanelWorld w;
        QVERIFY(w.start());
        QTest::mouseClick(w.panel->entryButton(), Qt::LeftButton);
        w.type(text);
        QTest::mouseClick(w.panel->saveButton(), Qt::LeftButton);
        // The form stays open after the refused save, so the user can go on typing.
        QVERIFY(w.panel->formOpen());
        QCOMPARE(w.stored(), QString());
        QVERIFY(w.push.calls.isEmpty());
    }

    // At 31000 the note at 30000 is 1000 ms away, so the button opens it for editing. The form
    // then shows the note's own time, 00:30, and not the video's 00:31, and saving leaves the
    // position at 30000.
    void editingChangesOnlyTheTextAndCancelKeepsTheNote()
    {
        NotesPanelWorld w;
        QVERIFY(w.start(QStringLiteral("INSERT INTO video_notes (video_id, position_ms, body) VALUES (7, 30000, 'old');")));
        w.panel->setPositionMs(31000);
        QTest::mouseClick(w.panel->entryButton(), Qt::LeftButton);
        QCOMPARE(w.panel->formTime()->text(), QStringLiteral("00:30 "));
        w.type(QStringLiteral("changed"));
        QTest::mouseClick(w.panel->cancelButton(), Qt::LeftButton);
        QVERIFY(!w.panel->formOpen());
        QVERIFY(!w.panel->editing());
        QCOMPARE(w.stored(), QStringLiteral("30000,old"));

        // The position is still 31000, so the same button opens the same note again. The field
        // must show the stored "old", which proves that the cancelled "changed" was dropped.
        QTest::mouseClick(w.panel->entryButton(), Qt::LeftButton);
        QCOMPARE(w.panel->textField()->toPlainText(), QStringLiteral("old"));
        w.type(QStringLiteral("new"));
        QTest::mouseClick(w.panel->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.panel->formOpen());
        QCOMPARE(w.stored(), QStringLiteral("30000,new"));
        QTRY_COMPARE(w.push.calls, QStringList{QStringLiteral("note 1 30000 new")});
    }

    // An empty cloud id and a missing one are separate rows because the column can hold either ''
    // or NULL. Neither may lead to a delete call, as there is no cloud note to name.
    void deletingSendsTheCloudIdOfASentNoteOnly_data()
    {
        QTest::addColumn<QString>("cloudId");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("sent") << "c-42" << QStringList{QStringLiteral("note delete c-42")};
        QTest::newRow("never sent") << "" << QStringList();
        QTest::newRow("no cloud id") << QString() << QStringList();
    }
    void deletingSendsTheCloudIdOfASentNoteOnly()
    {
        QFETCH(QString, cloudId);
        NotesPanelWorld w;
        // isNull() tells the two cases apart: QString() becomes the SQL word NULL, while ""
        // becomes the quoted empty string ''.
        QVERIFY(w.start(QStringLiteral("INSERT INTO video_notes (video_id, position_ms, body, cloud_note_id) VALUES "
                                       "(7, 1000, 'x', %1);")
                            .arg(cloudId.isNull() ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(cloudId))));
        QTRY_COMPARE(w.panel->rows().size(), 1);
        QTest::mouseClick(w.panel->deleteButton(0), Qt::LeftButton);
        // The row leaves the list some time after the click, so this wait comes before the checks
        // on the file, the status text and the push calls.
        QTRY_COMPARE(w.panel->rows().size(), 0);
        QCOMPARE(w.stored(), QString());
        QCOMPARE(w.panel->listStatus()->text(), QStringLiteral("No notes yet"));
        QTEST(w.push.calls, "sent");
    }

    // The callback returns nullptr here, and the save must still reach the database and close the
    // form. No position was ever set, so the note is stored at 0.
    void withoutAPushServiceNotesAreStillSaved()
    {
        NotesPanelWorld w;
        w.withPush = false;
        QVERIFY(w.start());
        QTest::mouseClick(w.panel->entryButton(), Qt::LeftButton);
        w.type(QStringLiteral("kept"));
        QTest::mouseClick(w.panel->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.panel->formOpen());
        QCOMPARE(w.stored(), QStringLiteral("0,kept"));
        QVERIFY(w.push.calls.isEmpty());
    }

    // The notes are inserted through RawDb, behind the back of the app's database object, so the
    // list learns of them through the notify call that follows. The 45000 note goes in first yet
    // is expected at index 1, because the list is ordered by time and not by insertion.
    void theListFollowsSyncWritesAndATapSeeks()
    {
        NotesPanelWorld w;
        QVERIFY(w.start());
        QVERIFY(RawDb(w.f.path()).exec(QStringLiteral("INSERT INTO video_notes (video_id, position_ms, body) VALUES "
                                                      "(7, 45000, 'from the tablet'), (7, 5000, 'first');")));
        w.f.db->notifySyncTablesChanged();
        QTRY_COMPARE(w.panel->rows().size(), 2);
        QSignalSpy seek(w.panel, &NotesPanel::seekRequested);
        QTest::mouseClick(w.panel->rows().at(1), Qt::LeftButton, {}, QPoint(60, 8));
        QCOMPARE(seek.size(), 1);
        QCOMPARE(seek.first().first().toLongLong(), qint64(45000));
    }
};

QTEST_MAIN(TestNotesPanel)
#include "tst_notes_panel.moc"
