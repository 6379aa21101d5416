/*
 * Drives the flow that files received videos into a playlist, from the offer to the closing
 * message. SheetWorld supplies the window, the repository and the settings, and collects the
 * messages; the tests wait for a sheet by its title, click a button and wait for the flow to end.
 * Then they compare four things that must agree: the messages, the rows in videos, the pending
 * list and the files left in the inbox. Each test or data row builds a SheetWorld of its own.
 */
#include "../../library/view/pages_world.h"

#include "features/settings/model/settings_repository.h"
#include "features/web_import/view/incoming_share_sheet.h"

#include <QPushButton>
#include <QTest>

namespace {

// The share flow over the library's world, with the real repository and settings.
struct SheetWorld
{
    PagesWorld w;
    // Built from the database and preferences inside w, so it must stay declared after w.
    SettingsRepository settings{*w.lib.f.db, w.lib.f.preferences};
    QStringList messages;
    QWidget *page = nullptr;

    // The window has to be really shown: sheet() goes by isVisible(), which is false for any child
    // of a hidden window.
    SheetWorld()
    {
        w.root.resize(800, 700);
        page = new QWidget(&w.root);
        w.root.layout()->addWidget(page);
        w.root.show();
        QTest::qWaitForWindowExposed(&w.root);
        w.settle();
    }
    // The services point into this object and the message callback captures it, so the SheetWorld
    // must outlive any flow started with them.
    ShareSheetServices services()
    {
        ShareSheetServices s;
        s.repository = w.lib.repo.get();
        s.profiles = &w.profiles;
        s.active = &w.active;
        s.settings = &settings;
        s.pending = &w.pending;
        s.message = [this](const QString &text) { messages << text; };
        return s;
    }
    // A downloaded file in the share inbox.
    QString inboxFile(const QString &name, const QByteArray &content)
    {
        const QString path = QDir(w.lib.repo->shareInboxFolder()).filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    // Sets the pending list before the flow starts, so that the list and the offered paths agree.
    void offer(const QStringList &paths)
    {
        w.pending.set(paths);
        showIncomingShareSheet(page, services(), paths);
    }
    // Looks at visible sheets only, since one that has been closed may still be a child of the
    // window. Null when none is showing.
    ShareChoiceSheet *sheet() const
    {
        for (ShareChoiceSheet *s : w.root.findChildren<ShareChoiceSheet *>())
            if (s->isVisible())
                return s;
        return nullptr;
    }
    // Waits for the title and not just for a sheet, because the flow can show two different sheets
    // in a row.
    bool waitSheet(const QString &title)
    {
        return QTest::qWaitFor([&] { return sheet() && sheet()->title() == title; }, 20000);
    }
    // Needs a visible sheet, so call waitSheet first. The index follows the order of findChildren;
    // 0 is the first button found.
    void tap(int index)
    {
        QList<QPushButton *> buttons = sheet()->findChildren<QPushButton *>();
        QTest::mouseClick(buttons.at(index), Qt::LeftButton);
    }
    // Waits on the flow's own open state, not on the sheet, which may be gone while files are
    // still being added.
    bool waitEnd() { return QTest::qWaitFor([] { return !incomingShareSheetOpen(); }, 20000); }
    int videos() { return w.text(QStringLiteral("SELECT count(*) FROM videos")).toInt(); }
};

} // namespace

class TestIncomingShareSheet : public QObject
{
    Q_OBJECT

private slots:
    void cases_data()
    {
        // The column "added" holds the total rows in videos at the end, files filed beforehand
        // included. That is why a run that adds nothing new can still expect 1.
        QTest::addColumn<QString>("setup");     // SQL before the flow
        QTest::addColumn<QStringList>("before"); // files filed before (their duplicates)
        QTest::addColumn<QStringList>("files");  // name=content; no '=': a file that has vanished
        QTest::addColumn<bool>("dismissWho");
        QTest::addColumn<QString>("message");   // its start; empty: none
        QTest::addColumn<int>("added");
        const QString second = "INSERT INTO profiles (id, name, color, emoji, sort_order) VALUES (2, 'Kai', 4282557941, 'x', 1);"
                               "INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized) "
                               "VALUES (20, 2, 'u', 1, 0, 1);";
        QTest::newRow("one profile, made active") << "" << QStringList{} << QStringList{"a.mp4=one"} << false
                                                  << "Added 1" << 1;
        QTest::newRow("who dismissed") << second << QStringList{} << QStringList{"a.mp4=one"} << true << "" << 0;
        QTest::newRow("no playlist") << "DELETE FROM playlists;" << QStringList{} << QStringList{"a.mp4=one"} << false
                                     << "Create a library first" << 0;
        // The names differ and the content is the same, so the match has to come from the bytes.
        QTest::newRow("all duplicates") << "" << QStringList{"a.mp4=one"} << QStringList{"b.mp4=one"} << false
                                        << "Already added: " << 1;
        // Even for a file that is gone the playlist sheet is expected; the message comes after the
        // choice.
        QTest::newRow("vanished") << "" << QStringList{} << QStringList{"gone.mp4"} << false << "Cancelled" << 0;
        // "two" is already filed as old.mp4, so b.mp4 is skipped while a.mp4 and c.mp4 are added:
        // 1 + 2 gives 3 rows.
        QTest::newRow("one duplicate of three") << "" << QStringList{"old.mp4=two"}
                                                << QStringList{"a.mp4=one", "b.mp4=two", "c.mp4=three"} << false
                                                << "Added 2 (skipped duplicates: " << 3;
    }
    void cases()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, before);
        QFETCH(QStringList, files);
        QFETCH(bool, dismissWho);
        QFETCH(QString, message);
        QFETCH(int, added);
        SheetWorld s;
        if (!setup.isEmpty())
            QVERIFY(s.w.sql(setup));
        // The number of profiles decides below which sheet to expect, so the value must have
        // arrived first.
        QVERIFY(QTest::qWaitFor([&] { return s.w.profiles.hasValue(); }, 20000));
        s.w.settle();
        for (const QString &b : before) {
            // An entry such as "old.mp4=two" is split at the first '=' into the name old.mp4 and
            // the bytes "two".
            const QString path = s.w.lib.source(b.section('=', 0, 0), b.section('=', 1).toUtf8());
            QVERIFY(await(s.w.lib.repo->addLocalFiles(1, {path})).ok());
        }
        QStringList paths;
        // Without '=' only the path is made up and no file is written, which leaves an offer that
        // points at nothing.
        for (const QString &f : files)
            paths << (f.contains('=') ? s.inboxFile(f.section('=', 0, 0), f.section('=', 1).toUtf8())
                                      : QDir(s.w.lib.repo->shareInboxFolder()).filePath(f));
        s.offer(paths);
        // With a single profile there is nobody to choose between, and the flow goes straight on
        // to the playlist question.
        if (s.w.profiles.value().size() > 1) {
            QVERIFY(s.waitSheet(QStringLiteral("What shall we start with?")));
            QCOMPARE(s.sheet()->labels().size(), 2);
            QCOMPARE(s.sheet()->labels().last(), QStringLiteral("Kai"));
            QCOMPARE(s.sheet()->subtitle(), QStringLiteral("Received %1 from another app").arg(paths.size()));
            if (dismissWho)
                QTest::keyClick(s.w.barrier(), Qt::Key_Escape);
        }
        // With no playlists there is nothing to choose from, and after a dismissal the flow is
        // over; waiting for this sheet would run into the timeout.
        if (message != "Create a library first" && !dismissWho) {
            QVERIFY(s.waitSheet(QStringLiteral("Where should it go?")));
            s.tap(0);
        }
        QVERIFY(s.waitEnd());
        s.w.settle();
        // Only the start of the first message is compared, cut to the expected length: "Already
        // added: " leaves open what follows it.
        QCOMPARE(s.messages.isEmpty() ? QString() : s.messages.first().left(message.size()), message);
        QCOMPARE(s.videos(), added);
        // The pending list ends empty in every row, even where the files themselves stay in the
        // inbox.
        QCOMPARE(s.w.pending.value(), QStringList());
        if (!dismissWho) {
            // The profile is made active both in memory and in the stored settings, also when the
            // flow then stops for want of a playlist.
            QCOMPARE(s.w.active.value(), std::optional<qint64>(1));
            QCOMPARE(s.w.text("SELECT value FROM app_settings WHERE key = 'active_profile_id'"), QStringLiteral("1"));
        }
        // Filed: the inbox is emptied; dismissed: the downloads stay for a later flow.
        QCOMPARE(QDir(s.w.lib.repo->shareInboxFolder()).exists(), dismissWho || message == "Create a library first");
    }

    // An add run that fails part way: what it filed is reported and leaves the
    // list and the inbox, the failure is shown, the rest waits for a later try
    // and is not offered again while the page stays; with the obstacle gone the
    // next offer files it.
    void aFailedAddKeepsWhatItDidNotFile_data()
    {
        QTest::addColumn<QString>("obstacle"); // "write": the second video's rows fail; "media": no copy can be made
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("filed");
        QTest::newRow("the second write fails") << "write" << "Added 1\nIt couldn't be saved. Please try again." << 1;
        QTest::newRow("the media folder is blocked") << "media" << "It couldn't be saved. Please try again." << 0;
    }
    void aFailedAddKeepsWhatItDidNotFile()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, message);
        QFETCH(int, filed);
        SheetWorld s;
        QVERIFY(QTest::qWaitFor([&] { return s.w.profiles.hasValue(); }, 20000));
        const QString media = s.w.lib.repo->mediaFolder();
        if (obstacle == QLatin1String("write")) {
            // The trigger counts the rows before each insert: the first video sees 0 and passes,
            // the second sees 1 and is aborted.
            QVERIFY(s.w.sql("CREATE TRIGGER no_second BEFORE INSERT ON videos WHEN (SELECT COUNT(*) FROM videos) >= 1 "
                            "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
        } else {
            // A plain file takes the folder's place, so nothing can be copied into it. The folder
            // has to go first, as a file can't be opened for writing over it.
            QDir(media).removeRecursively();
            QFile blocker(media);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const QStringList paths{s.inboxFile("a.mp4", "one"), s.inboxFile("b.mp4", "two")};
        s.offer(paths);
        QVERIFY(s.waitSheet(QStringLiteral("Where should it go?")));
        s.tap(0);
        QVERIFY(s.waitEnd());
        s.w.settle();
        QCOMPARE(s.messages.size(), 1);
        // The family's words; the detail and the path stay in the log.
        QCOMPARE(s.messages.first(), message);
        QCOMPARE(s.videos(), filed);
        // Files are added in the order offered, so the unfiled ones are the tail: with filed = 1
        // only b.mp4 is left, with 0 both are.
        const QStringList left = paths.mid(filed);
        QCOMPARE(s.w.pending.value(), left);
        // A file must still exist exactly when it is still pending; a filed one has left the
        // inbox.
        for (const QString &p : paths)
            QCOMPARE(QFileInfo::exists(p), left.contains(p));
        QVERIFY(!s.sheet());

        if (obstacle == QLatin1String("write"))
            QVERIFY(s.w.sql("DROP TRIGGER no_second;"));
        else
            QVERIFY(QFile::remove(media));
        // Offers what the first flow left in the pending list, without setting it anew as offer()
        // would.
        showIncomingShareSheet(s.page, s.services(), s.w.pending.value());
        QVERIFY(s.waitSheet(QStringLiteral("Where should it go?")));
        s.tap(0);
        QVERIFY(s.waitEnd());
        // The second run reports only its own files: "Added 1" after the failed write, "Added 2"
        // after the blocked folder. Both end with 2 videos.
        QCOMPARE(s.messages.last(), QStringLiteral("Added %1").arg(left.size()));
        QCOMPARE(s.videos(), 2);
        QCOMPARE(s.w.pending.value(), QStringList());
        QVERIFY(!QDir(s.w.lib.repo->shareInboxFolder()).exists());
    }

    // One flow at a time; a second import's files wait in the inbox and are
    // offered once the first flow has ended.
    void secondImportWaits()
    {
        SheetWorld s;
        QVERIFY(QTest::qWaitFor([&] { return s.w.profiles.hasValue(); }, 20000));
        const QString a = s.inboxFile("a.mp4", "one");
        s.offer({a});
        QVERIFY(s.waitSheet(QStringLiteral("Where should it go?")));
        const QString b = s.inboxFile("b.mp4", "two");
        // The new offer names both files, because a.mp4 is still pending while its sheet is open.
        s.w.pending.set({a, b});
        showIncomingShareSheet(s.page, s.services(), {a, b});
        // This counts hidden sheets too, so the second call must not have created one at all.
        QCOMPARE(s.w.root.findChildren<ShareChoiceSheet *>().size(), 1);
        s.tap(0);
        // Waits for the message and not for the end of the flow, since the next offer may open
        // right after it.
        QVERIFY(QTest::qWaitFor([&] { return s.messages.size() == 1; }, 20000));
        QCOMPARE(s.messages.first(), QStringLiteral("Added 1"));
        QCOMPARE(s.w.pending.value(), QStringList{b});
        QVERIFY(QFileInfo::exists(b));
        QVERIFY(!QFileInfo::exists(a));
        QVERIFY(s.waitSheet(QStringLiteral("Where should it go?")));
        // The second call passed two files, but a.mp4 has been filed by now, so only b.mp4 is
        // offered.
        QCOMPARE(s.sheet()->subtitle(), QStringLiteral("Received 1 from another app"));
        s.tap(0);
        QVERIFY(QTest::qWaitFor([&] { return s.messages.size() == 2; }, 20000));
        QVERIFY(s.waitEnd());
        QCOMPARE(s.videos(), 2);
    }
};

QTEST_MAIN(TestIncomingShareSheet)
#include "tst_incoming_share_sheet.moc"
