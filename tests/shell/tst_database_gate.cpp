#include "shell/database_gate.h"

#include "shell/app_entry.h"
#include "shell/palvo_root.h"

#include "features/settings/settings_providers.h"

#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/platform/platform.h"

#include "app_fakes.h"
#include "app_test_support.h"
#include "read_only_file.h"
#include "sqlite_read.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QPointer>
#include <QScopeGuard>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

// Every entry under `root` with its size, to see that nothing was written.
QStringList entries(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out << it.filePath() + QLatin1Char(' ') + QString::number(it.fileInfo().isDir() ? -1 : it.fileInfo().size());
    }
    out.sort();
    return out;
}

// Each line of the error card lies inside the card, at least as high as its text needs.
bool linesWhole(QWidget *page)
{
    QWidget *card = page->findChild<QWidget *>(QStringLiteral("databaseErrorCard"));
    if (!card)
        return false;
    for (QWidget *line : card->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!card->rect().contains(line->geometry()))
            return false;
        if (auto *label = qobject_cast<QLabel *>(line); label && label->height() < label->heightForWidth(label->width()))
            return false;
        if (auto *edit = qobject_cast<QTextEdit *>(line); edit && edit->height() < edit->document()->size().height())
            return false;
    }
    return true;
}

// The account's file as an earlier start left it: opened and brought up to date.
bool writeDatabaseFile()
{
    auto db = std::make_unique<AppDatabase>(Platform::folders(), Platform::preferences());
    const bool ok = await(db->customSelect(QStringLiteral("SELECT 1"))).ok();
    await(db->close());
    return ok;
}

} // namespace

class TestDatabaseGate : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_case = 0;

    QString dbPath() const
    {
        return QDir(Platform::folders().applicationSupport())
            .filePath(PalvoAccountDb::fileNameFor(PalvoAccountDb::currentUid, Platform::preferences()));
    }

private Q_SLOTS:
    void initTestCase() { installTestPlatform(m_dir.path()); }
    void init() { PalvoAccountDb::currentUid = QStringLiteral("gate%1").arg(++m_case); }

    // A file that opens: the view is made, in the gate, and nothing else happens.
    void openedFileMakesTheView()
    {
        Scope scope;
        RecordingWindow window;
        RecordingExit exit;
        int made = 0;
        DatabaseGate gate(scope, [&] { ++made; return new QLabel(QStringLiteral("app")); }, window, exit);
        await(gate.settled());
        QCOMPARE(made, 1);
        QVERIFY(gate.view());
        QCOMPARE(gate.view()->parentWidget(), &gate);
        QVERIFY(!gate.errorPage());
        QVERIFY(window.calls.isEmpty()); // the view reveals the window itself
        QVERIFY(QFile::exists(dbPath()));
    }

    // A database file that cannot be opened (a real folder in its place, or a file
    // that is no database): no page of the application is made and nothing is
    // written; the window shows the error page, which names the file and the
    // problem; its button and the window's close end the process.
    // A file that SQLite would open read-only, or whose folder takes no journal, is refused as
    // well: every write the family starts would fail.
    void unopenableFileShowsTheErrorPage_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<DatabaseProblem>("problem");
        QTest::newRow("a folder") << "folder" << DatabaseProblem::folderInPlace;
        QTest::newRow("not a database") << "garbage" << DatabaseProblem::damaged;
        QTest::newRow("a read-only file") << "read-only file" << DatabaseProblem::fileNotWritable;
        QTest::newRow("a read-only folder") << "read-only folder" << DatabaseProblem::folderNotWritable;
    }
    void unopenableFileShowsTheErrorPage()
    {
        QFETCH(QString, fault);
        QFETCH(DatabaseProblem, problem);
        // Nothing chosen yet: the device's language.
        const std::unique_ptr<AppLocalizations> en = lookupAppLocalizations(resolveAppLocale(QStringLiteral("system"), systemLocales()).locale);
        const QString path = dbPath();
        QString readOnly;
        if (fault == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (fault == QLatin1String("garbage")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        } else {
            QVERIFY(writeDatabaseFile());
            readOnly = fault == QLatin1String("read-only file") ? path : QFileInfo(path).absolutePath();
        }
        const auto writable = qScopeGuard([&] {
            if (!readOnly.isEmpty())
                setReadOnly(readOnly, false);
        });
        if (!readOnly.isEmpty() && !setReadOnly(readOnly, true))
            QSKIP("this file system cannot make a file read-only for this user");
        const QStringList before = entries(m_dir.path());
        Scope scope;
        RecordingWindow window;
        RecordingExit exit;
        int made = 0;
        DatabaseGate gate(scope, [&] { ++made; return new QWidget; }, window, exit);
        gate.resize(900, 700);
        gate.show();
        await(gate.settled());
        QCOMPARE(made, 0);
        DatabaseErrorPage *page = gate.errorPage();
        QVERIFY(page);
        QVERIFY(page->isVisible());
        QCOMPARE(page->path(), path);
        QCOMPARE(page->problem(), problem);
        QStringList shown;
        for (QLabel *label : page->findChildren<QLabel *>())
            shown << label->text();
        QCOMPARE(page->findChild<QTextEdit *>(QStringLiteral("path"))->toPlainText(), QDir::toNativeSeparators(path));
        QVERIFY(shown.contains(databaseProblemText(*en, problem)));
        // At the window's size every line shows whole inside the card.
        gate.resize(1600, 1000);
        QTRY_VERIFY(linesWhole(page));
        QCOMPARE(page->quitButton()->text(), en->db9());
        QVERIFY(window.calls.contains(QStringLiteral("show")));
        QCOMPARE(entries(m_dir.path()), before);

        QVERIFY_THROWS_EXCEPTION(ExitCalled, page->quitButton()->click());
        QCOMPARE(exit.code, std::optional<int>(1));
        exit.code.reset();
        QVERIFY_THROWS_EXCEPTION(ExitCalled, Q_EMIT window.closeRequested());
        QCOMPARE(exit.code, std::optional<int>(1));
        QCOMPARE(entries(m_dir.path()), before);
    }
    // The page speaks the interface language chosen on this device before the file
    // broke, else the device's own: the account's copy of the choice is in the
    // file that does not open. Its lines stay whole in every language, at the
    // largest window and at the smallest.
    void theErrorPageSpeaksTheDevicesLanguage_data()
    {
        QTest::addColumn<QString>("chosen"); // empty: never chosen
        QTest::addColumn<QString>("shown");
        QTest::newRow("Japanese chosen") << "ja" << "ja";
        QTest::newRow("French chosen") << "fr" << "fr";
        QTest::newRow("traditional Chinese chosen") << "zh-Hant" << "zh-Hant";
        QTest::newRow("the device's language") << "system" << "de";
        QTest::newRow("never chosen: the device's language") << "" << "de";
    }
    void theErrorPageSpeaksTheDevicesLanguage()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, shown);
        const QLocale before;
        const auto restoreLocale = qScopeGuard([&] { QLocale::setDefault(before); });
        qputenv("LANGUAGE", "de");
        const auto restoreLanguage = qScopeGuard([] { qunsetenv("LANGUAGE"); });
        const QString saved = QLatin1String(SettingsRepository::kDevicePrefix) + SettingKeys::appLocale.name();
        Platform::preferences().remove(saved);
        const auto forget = qScopeGuard([&] { Platform::preferences().remove(saved); });
        if (!chosen.isEmpty()) {
            // Chosen in the settings while the file still opened.
            Scope earlier;
            await(earlier.get(settingsRepositoryProvider).setAppLocale(chosen));
        }
        const QString path = dbPath();
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path));
        Scope scope;
        RecordingWindow window;
        RecordingExit exit;
        DatabaseGate gate(scope, [] { return new QWidget; }, window, exit);
        gate.show();
        await(gate.settled());
        DatabaseErrorPage *page = gate.errorPage();
        QVERIFY(page);
        const std::unique_ptr<AppLocalizations> t = lookupAppLocalizations(AppLocaleTag::parse(shown));
        const auto texts = [page] {
            QStringList out;
            for (const char *name : {"title", "problem", "hint"})
                out << page->findChild<QLabel *>(QString::fromLatin1(name))->text();
            return out << page->quitButton()->text();
        };
        QTRY_COMPARE(texts(), (QStringList{t->db1(), t->db2(), t->db8(), t->db9()}));
        for (const QSize size : {QSize(1600, 1000), QSize(800, 600)}) {
            gate.resize(size);
            QTRY_VERIFY2(linesWhole(page), qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        }
    }

    // Until a view of the account handles the window's close, the close ends the
    // program with exit code 0: at once before the root exists and while another
    // program holds the file. During a switch the window hides at once and the UI
    // thread stays free while the old database finishes a long job; the program
    // ends once that job committed and the old file closed, and no new scope is
    // built. Once the view is in place it decides.
    void closeEndsWhileNoViewHandlesIt()
    {
        sqlite3 *holder = nullptr;
        QVERIFY(QDir().mkpath(QFileInfo(dbPath()).absolutePath()));
        QCOMPARE(sqlite3_open(QFile::encodeName(dbPath()).constData(), &holder), SQLITE_OK);
        const auto closeHolder = qScopeGuard([&holder] { sqlite3_close(holder); });
        QCOMPARE(sqlite3_exec(holder, "CREATE TABLE held(x); BEGIN EXCLUSIVE; INSERT INTO held VALUES (1);", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);

        RecordingWindow window;
        RecordingExit exit;
        QPointer<DatabaseGate> gate;
        EntrySteps e;
        e.initMediaEngine = [](QString *) { return true; };
        e.acquireMutex = [] {};
        e.registerScheme = [] {};
        e.window = &window;
        e.migrate = [] { return QtFuture::makeReadyFuture(); };
        e.resolveCurrentUid = [] { return QtFuture::makeReadyFuture(); };
        e.makeRoot = [&] {
            return new PalvoRoot([&](Scope &scope) -> QWidget * {
                gate = new DatabaseGate(scope, [] { return new QLabel(QStringLiteral("app")); }, window, exit);
                return gate;
            });
        };
        e.reportFatal = [](const QString &) {};
        e.closeHandled = &viewHandlesClose;
        e.endNow = [&](QWidget *root) { endWithoutView(root, window, exit); };
        std::unique_ptr<QWidget> content(runAppEntry(e));
        // Before the root exists.
        QVERIFY_THROWS_EXCEPTION(ExitCalled, Q_EMIT window.closeRequested());
        QCOMPARE(exit.code, std::optional<int>(0));

        QTRY_VERIFY(gate);
        QVERIFY(!gate->settled().isFinished());
        exit.code.reset();
        QVERIFY_THROWS_EXCEPTION(ExitCalled, Q_EMIT window.closeRequested());
        QCOMPARE(exit.code, std::optional<int>(0));

        QCOMPARE(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        await(gate->settled());
        QVERIFY(gate->view());
        exit.code.reset();
        Q_EMIT window.closeRequested(); // the view's own close handling (none in this label)
        QCOMPARE(exit.code, std::nullopt);

        // A long job on the old database: it writes, then waits for the test.
        auto *root = content->findChild<PalvoRoot *>();
        QVERIFY(root);
        AppDatabase *old = AppDatabase::current();
        QVERIFY(old);
        const QString file = old->filePath();
        const QFuture<void> oldClosed = old->whenClosed();
        std::promise<void> release;
        auto released = std::make_shared<std::shared_future<void>>(release.get_future().share());
        auto waitedInVain = std::make_shared<std::atomic<bool>>(false);
        old->transaction([released, waitedInVain](SqlSession &s) {
            s.execute(QStringLiteral("INSERT INTO app_settings (key, value) VALUES ('long_job', 'done')"));
            // Only a hang guard: the test releases it as soon as it saw the close.
            *waitedInVain = released->wait_for(std::chrono::seconds(60)) == std::future_status::timeout;
        });
        const auto releaseAnyway = qScopeGuard([&release] {
            try {
                release.set_value();
            } catch (const std::future_error &) {
            }
        });
        const int key = root->scopeKey();
        const QFuture<void> switched = root->rebuild().future;
        QVERIFY(root->isSwitching());
        QTRY_VERIFY(!gate); // the old view went without waiting for the job
        QVERIFY(!oldClosed.isFinished());
        window.calls.clear();
        Q_EMIT window.closeRequested();
        QCOMPARE(window.calls, QStringList{QStringLiteral("hide")});
        QCOMPARE(exit.code, std::nullopt);
        QVERIFY(root->isSwitching());

        release.set_value();
        QTRY_VERIFY(switched.isFinished());
        QVERIFY(!*waitedInVain);
        QVERIFY(oldClosed.isFinished());
        QCOMPARE(exit.code, std::optional<int>(0));
        QCOMPARE(root->scopeKey(), key);
        QVERIFY(!root->view());

        QCOMPARE(readFirstColumn(file, "PRAGMA integrity_check; SELECT value FROM app_settings WHERE key = 'long_job'"),
                 (QStringList{QStringLiteral("ok"), QStringLiteral("done")}));
    }
};

QTEST_MAIN(TestDatabaseGate)
#include "tst_database_gate.moc"
