/*
 * Opens the import dialog in a real window, with a fake yt-dlp behind it, and checks what a family
 * sees and what the caller gets back. show() starts an import and returns the caller's future with
 * the dialog; each test then waits for a state, presses the one button or takes the window away.
 * The future gives the files on success and an empty list when the dialog is stopped, closed after
 * a failure or destroyed. All tests share the window and locale that init() sets up, and cleanup()
 * requires that no dialog is still counted.
 */
#include "import_world.h"

#include "features/web_import/view/web_import_dialog.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/widgets/modal_barrier.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

const QString kPage = QStringLiteral("https://video.example/watch?v=clip");

struct Shown
{
    QFuture<QStringList> files;
    // Turns null by itself when the dialog is deleted, which lets a test wait for that.
    QPointer<WebImportDialog> dialog;
};

// The call under test returns only a future, so the dialog is found by comparing the window's
// children before and after. With two dialogs open this picks the newer one.
Shown show(QWidget &window, ImportWorld &w, const std::optional<QString> &cookies = std::nullopt)
{
    const QList<WebImportDialog *> before = window.findChildren<WebImportDialog *>();
    Shown s;
    s.files = showWebImportDialog(&window, w.env(), kPage, cookies);
    for (WebImportDialog *d : window.findChildren<WebImportDialog *>())
        if (!before.contains(d))
            s.dialog = d;
    return s;
}

bool selectable(const QLabel *label)
{
    return label && label->isVisible() && (label->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// Clicks the first button found, whose role changes with the state: it stops a running import and
// closes a failed one.
void press(WebImportDialog *dialog)
{
    QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
}

} // namespace

class TestWebImportDialog : public QObject
{
    Q_OBJECT

private slots:
    // The import was first given in Japanese: these runs show that table's words.
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_locale.apply(QStringLiteral("ja"));
        installLocalizations(m_window.get(), &m_locale);
        m_window->resize(900, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        // Destroying the window first takes any remaining dialog with it; a count that stays above
        // 0 then shows that one was not given back. After windowGoes() the reset has nothing left
        // to do.
        m_window.reset();
        QCOMPARE(openImportDialogCount(), 0);
    }

    // A success closes the dialog by itself with yt-dlp's files.
    void successClosesItself()
    {
        ImportWorld w;
        w.fake.setMode("mixed");
        Shown s = show(*m_window, w);
        QVERIFY(s.dialog);
        QCOMPARE(openImportDialogCount(), 1);
        QCOMPARE(s.dialog->width(), WebImportDialog::kWidth);
        QCOMPARE(s.dialog->title(), QStringLiteral("取り込んでいます"));
        QCOMPARE(s.dialog->actionText(), QStringLiteral("やめる"));
        auto *url = s.dialog->findChild<QLabel *>(QStringLiteral("webImportUrl"));
        QVERIFY(selectable(url));
        QCOMPARE(url->text(), kPage);
        QVERIFY(QTest::qWaitFor([&] { return s.files.isFinished(); }, 30000));
        // In the run's own folder inside the share inbox.
        QCOMPARE(s.files.result().size(), 1);
        const QFileInfo file(s.files.result().first());
        QCOMPARE(file.fileName(), QStringLiteral("clip [clip].mp4"));
        // The file's folder is the run's own, so it is that folder's parent that must be the
        // inbox.
        QCOMPARE(QFileInfo(file.path()).dir().path(), w.inbox());
        // The future may finish before the dialog has been deleted, hence a second wait.
        QVERIFY(QTest::qWaitFor([&] { return !s.dialog; }, 5000));
        QCOMPARE(openImportDialogCount(), 0);
    }

    // "やめる" answers at once, while yt-dlp is still being stopped.
    void stopAnswersAtOnce()
    {
        ImportWorld w;
        w.fake.setMode("hang");
        Shown s = show(*m_window, w);
        QVERIFY(QTest::qWaitFor([&] { return s.dialog->progressText() == QStringLiteral("落としています… 1%"); }, 30000));
        // The bar counts in thousandths, so 1% is the value 10.
        QCOMPARE(s.dialog->progressBar()->maximum(), 1000);
        QCOMPARE(s.dialog->progressBar()->value(), 10);
        // The progress text can appear before the child's pid is on disk, so the pid is read only
        // once it is there.
        QVERIFY(QTest::qWaitFor([&] { return w.fake.pidIn(QStringLiteral("child.pid")) > 0; }, 30000));
        const qint64 child = w.fake.pidIn(QStringLiteral("child.pid"));
        press(s.dialog);
        // Checked straight after the click, without a wait: the caller must not have to sit out
        // the stopping of the process.
        QVERIFY(s.files.isFinished());
        QCOMPARE(s.files.result(), QStringList());
        QCOMPARE(openImportDialogCount(), 0);
        // The process started by the fake tool must end as well, though the dialog has already
        // gone.
        QVERIFY(QTest::qWaitFor([&] { return processGone(child); }, 10000));
    }

    // A failure stays until closed, its text can be copied, Escape does nothing.
    void failureStaysUntilClosed()
    {
        ImportWorld w;
        w.fake.setMode("fail 1 ERROR: Unsupported URL: x");
        Shown s = show(*m_window, w);
        QVERIFY(QTest::qWaitFor([&] { return s.dialog && s.dialog->hasFailed(); }, 30000));
        QCOMPARE(s.dialog->title(), QStringLiteral("取り込めませんでした"));
        QCOMPARE(s.dialog->actionText(), QStringLiteral("閉じる"));
        auto *error = s.dialog->findChild<QLabel *>(QStringLiteral("webImportError"));
        QVERIFY(selectable(error));
        // The text opens with the reason in the family's language and ends with the path of the
        // log.
        QVERIFY(error->text().startsWith(QStringLiteral("このページからは取り込めません。")));
        QVERIFY(error->text().endsWith(w.logPath()));
        QVERIFY(!s.dialog->progressBar()->isVisible());
        auto *barrier = qobject_cast<ModalBarrier *>(s.dialog->parentWidget());
        QVERIFY(barrier);
        QTest::keyClick(barrier, Qt::Key_Escape);
        // A point near the corner, so that the click lands on the barrier and not on the dialog.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(s.dialog);
        // The caller's future stays open with the failure and finishes only when the button is
        // pressed.
        QVERIFY(!s.files.isFinished());
        press(s.dialog);
        QVERIFY(s.files.isFinished());
        QCOMPARE(s.files.result(), QStringList());
    }

    void failureWithoutText()
    {
        ImportWorld w;
        Shown s = show(*m_window, w);
        // An empty result, handed in directly, counts as a failure without a reason, so the dialog
        // has to supply words of its own.
        s.dialog->showResult(WebImportResult{});
        QCOMPARE(s.dialog->errorText(), QStringLiteral("理由が分かりませんでした。"));
        press(s.dialog);
        QVERIFY(QTest::qWaitFor([&] { return s.files.isFinished(); }, 30000));
    }

    // A family reads the dialog in its own language, running and failed alike.
    void speaksTheFamilysLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("running"); // title, action, progress at yt-dlp's first percent
        QTest::addColumn<QStringList>("failed");  // title, action, the text of a failure that says nothing
        QTest::newRow("en") << "en" << QStringList{"Importing", "Cancel", "Downloading… 1%"}
                            << QStringList{"Couldn't import", "Close", "We couldn't find out why."};
        QTest::newRow("de") << "de" << QStringList{"Wird importiert", "Abbrechen", "Wird heruntergeladen… 1%"}
                            << QStringList{"Import fehlgeschlagen", "Schließen", "Der Grund ist unbekannt."};
        QTest::newRow("zh") << "zh-Hans" << QStringList{"正在导入", "取消", "正在下载… 1%"}
                            << QStringList{"无法导入", "关闭", "无法确定原因。"};
        QTest::newRow("ja") << "ja" << QStringList{"取り込んでいます", "やめる", "落としています… 1%"}
                            << QStringList{"取り込めませんでした", "閉じる", "理由が分かりませんでした。"};
    }
    void speaksTheFamilysLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, running);
        QFETCH(QStringList, failed);
        // Replaces the Japanese set by init(), before the dialog is opened.
        m_locale.apply(language);
        ImportWorld w;
        w.fake.setMode("hang");
        Shown s = show(*m_window, w);
        QVERIFY(s.dialog);
        // Index 2 is the progress text. Waiting for it first means that all three running texts
        // can be compared at once; on a timeout the texts shown are printed.
        QVERIFY2(QTest::qWaitFor([&] { return s.dialog->progressText() == running.value(2); }, 30000),
                 qPrintable(s.dialog->title() + u'|' + s.dialog->progressText()));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((QStringList{s.dialog->title(), s.dialog->actionText(), s.dialog->progressText()}), running);
        // The folder must exist before the picture is saved, as save() doesn't create it.
        QVERIFY(QDir().mkpath(QStringLiteral(PALVO_TEST_OUTPUT)));
        QVERIFY(m_window->grab().save(QDir(QStringLiteral(PALVO_TEST_OUTPUT)).filePath(
            QStringLiteral("web-import-%1.png").arg(language))));
        s.dialog->showResult(WebImportResult{});
        QCOMPARE((QStringList{s.dialog->title(), s.dialog->actionText(), s.dialog->errorText()}), failed);
        press(s.dialog);
        QVERIFY(QTest::qWaitFor([&] { return s.files.isFinished(); }, 30000));
    }

    // Two links: two dialogs, counted until each has gone.
    void twoDialogs()
    {
        ImportWorld w;
        w.fake.setMode("hang");
        Shown first = show(*m_window, w);
        Shown second = show(*m_window, w);
        QVERIFY(first.dialog && second.dialog && first.dialog != second.dialog);
        QCOMPARE(openImportDialogCount(), 2);
        press(first.dialog);
        // The count drops with the click itself and by one only, so the other dialog is untouched.
        QCOMPARE(openImportDialogCount(), 1);
        press(second.dialog);
        QCOMPARE(openImportDialogCount(), 0);
    }

    // A window that goes takes its dialog along; the caller hears nothing came.
    void windowGoes()
    {
        ImportWorld w;
        w.fake.setMode("hang");
        Shown s = show(*m_window, w);
        QCOMPARE(openImportDialogCount(), 1);
        // The window is destroyed in the middle of a run, and the future must be finished by the
        // time reset() returns, so that no caller is left waiting.
        m_window.reset();
        QVERIFY(s.files.isFinished());
        QCOMPARE(s.files.result(), QStringList());
    }

private:
    MemoryAppLocaleStore m_store;
    // Holds on to m_store, so it is declared after it. m_window comes last and is destroyed first,
    // while the locale installed on it still exists.
    LocaleController m_locale{m_store};
    std::unique_ptr<QWidget> m_window;
};

QTEST_MAIN(TestWebImportDialog)
#include "tst_web_import_dialog.moc"
