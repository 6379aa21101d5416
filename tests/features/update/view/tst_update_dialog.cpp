/*
 * Tests the update dialog over a real UpdateDownload, with the clock, the launcher and the process
 * check replaced. showUpdateDialog puts an UpdateDialog inside a ModalBarrier on a window that
 * already has its localizations; the tests press actions through trigger, then read texts from the
 * dialog and phases from download(). In the states used here action 0 closes the dialog and action
 * 1 moves on: download, once more, restart. The progress texts are tested apart, with states built
 * by hand and no window.
 */
#include "features/update/view/update_dialog.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/platform/installer_launcher.h"
#include "core/widgets/modal_barrier.h"
#include "service_fixture.h"
#include "fake_clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Counts the starts; each one succeeds with pid 77, the number the poll in the hand-off test looks
// for.
class RecordingLauncher : public InstallerLauncher
{
public:
    int starts = 0;
    Started start(const QString &, const QStringList &) override { return ++starts, Started{77, {}}; }
};

// A completed earlier download of version 2.9.0 in `folder`, so no network is
// needed; the version's details, none when the file could not be written.
std::optional<UpdateInfo> completedDownload(const QString &folder)
{
    const QByteArray payload(64 * 1024, 'i');
    QFile file(QDir(folder).filePath(installerFileName("2.9.0")));
    // A short write counts as a failure too, since the digest below belongs to the full payload
    // and would not match.
    if (!file.open(QIODevice::WriteOnly) || file.write(payload) != payload.size())
        return std::nullopt;
    // Nothing needs to answer at this address: the file in the folder matches the digest, and
    // reusing it makes no request.
    return UpdateInfo{"2.9.0", "http://127.0.0.1:9/none.exe", std::nullopt,
                      QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex())};
}

} // namespace

class TstUpdateDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void progressTexts_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total"); // 0: none
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("indeterminate");
        QTest::newRow("half") << qint64(52428800) << qint64(104857600) << "50%" << "50.0 MB / 100.0 MB" << false;
        QTest::newRow("37 percent") << qint64(37) << qint64(100) << "37%" << "0.0 MB / 0.0 MB" << false;
        // A total of 0 stands for a missing length. No percentage can be computed then, so the
        // left side shows 3 * 1048576 bytes as 3.0 MB and the right side the text passed in.
        QTest::newRow("no length") << qint64(3 * 1048576) << qint64(0) << "3.0 MB" << "Size unknown" << true;
    }
    void progressTexts()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(bool, indeterminate);
        UpdateDownloadState s;
        s.phase = UpdatePhase::downloading;
        s.received = received;
        // For 0, total and progress stay at their defaults, which also avoids dividing by zero.
        if (total) {
            s.total = total;
            s.progress = double(received) / double(total);
        }
        const auto texts = updateProgressTexts(s, "Size unknown");
        QCOMPARE(texts.left, left);
        QCOMPARE(texts.right, right);
        QCOMPARE(texts.indeterminate, indeterminate);
    }

    void phasesOverTheWindow()
    {
        ServiceFixture service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorText()));
        const QByteArray payload(256 * 1024, 'i');
        QDir().mkpath(service.storeDir() + "/downloads");
        QFile file(service.storeDir() + "/downloads/PalvoSetup-2.9.0.exe");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(payload);
        // The file object lives until the end of the test, so it must be closed here; otherwise
        // buffered bytes could be missing when the service reads the file.
        file.close();

        MemoryAppLocaleStore store("en");
        LocaleController controller(store);
        // waitForFinished blocks without running the event loop; QTRY_COMPARE runs it, so a state
        // that arrives through a queued event is seen as well.
        controller.restore().waitForFinished();
        QTRY_COMPARE(controller.state().resolved.tag, QStringLiteral("en"));
        QWidget window;
        window.resize(800, 600);
        installLocalizations(&window, &controller);

        QTemporaryDir tmp;
        FakeClock timers;
        RecordingLauncher launcher;
        UpdateDownload::Deps deps;
        deps.temporaryFolder = tmp.path();
        deps.timers = &timers;
        deps.launcher = &launcher;
        deps.isProcessAlive = [](qint64) { return false; };
        // QFAIL returns from the lambda alone, but it still marks the test as failed.
        deps.hardExit = [] { QFAIL("must not exit"); };
        const UpdateInfo info{"2.9.0", service.url("/downloads/PalvoSetup-2.9.0.exe"), QString("<b>Faster</b> start"),
                              QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex())};
        int closed = 0;
        // The QPointer turns null when the barrier is deleted, which is how the test later sees
        // that the dialog has closed.
        QPointer<ModalBarrier> barrier = showUpdateDialog(&window, info, deps, [&] { ++closed; });
        QVERIFY(barrier && !barrier->isDismissible());
        auto *dialog = barrier->findChild<UpdateDialog *>();
        QVERIFY(dialog);

        QCOMPARE(dialog->title(), QStringLiteral("There's a new version"));
        QCOMPARE(dialog->bodyTexts(), (QStringList{"Installed version: 2.8.19\nLatest:            2.9.0",
                                                   "What's changed:", "<b>Faster</b> start"}));
        // The notes come with markup in them; the plain text format makes the tags appear as
        // written and keeps the labels from rendering them.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(dialog->actionTexts().size(), 2);

        // The fault answers one request with 404. The second attempt gets the real file, so the
        // same dialog goes from error to ready.
        service.injectFault("/downloads/PalvoSetup-2.9.0.exe", {{"status", 404}});
        dialog->trigger(1); // Download now
        QTRY_COMPARE(dialog->download().state().phase, UpdatePhase::error);
        QVERIFY(dialog->bodyTexts().contains("HTTP 404"));
        QCOMPARE(dialog->actionTexts(), (QStringList{"Close", "Once more"}));

        dialog->trigger(1); // Once more
        QTRY_COMPARE(dialog->download().state().phase, UpdatePhase::ready);
        QCOMPARE(dialog->title(), QStringLiteral("Download complete"));
        QVERIFY(dialog->bodyTexts().join("\n").contains("Restarting automatically in 10 seconds"));
        // Three of the ten ticks have passed, so the button shows 10 - 3 = 7.
        timers.advanceToMs(3000);
        QCOMPARE(dialog->actionTexts().last(), QStringLiteral("Restart (7)"));

        dialog->trigger(0); // Restart later
        QTRY_VERIFY(!barrier);
        QCOMPARE(closed, 1);
        // Goes well beyond the remaining 7 s, so a countdown that outlived the dialog would show
        // up as a start.
        timers.advanceToMs(60000);
        QCOMPARE(launcher.starts, 0);
    }

    // The restart countdown says its last second as the family's language does.
    void countdownSaysItsLastSecond_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("two");
        QTest::addColumn<QString>("one");
        QTest::newRow("en") << "en" << "Restarting automatically in 2 seconds" << "Restarting automatically in 1 second";
        QTest::newRow("de") << "de" << "Automatischer Neustart in 2 Sekunden" << "Automatischer Neustart in 1 Sekunde";
        QTest::newRow("es") << "es" << "Se reiniciará automáticamente en 2 segundos"
                            << "Se reiniciará automáticamente en 1 segundo";
        // Chinese uses the same wording for both counts, so the number alone changes; the other
        // rows change the noun as well.
        QTest::newRow("zh") << "zh-Hans" << "2 秒后自动重启" << "1 秒后自动重启";
    }
    void countdownSaysItsLastSecond()
    {
        QFETCH(QString, language);
        QFETCH(QString, two);
        QFETCH(QString, one);
        MemoryAppLocaleStore store(language);
        LocaleController controller(store);
        controller.restore().waitForFinished();
        QTRY_COMPARE(controller.state().resolved.tag, language);
        QWidget window;
        window.resize(800, 600);
        installLocalizations(&window, &controller);
        window.show();

        QTemporaryDir tmp;
        const std::optional<UpdateInfo> info = completedDownload(tmp.path());
        QVERIFY(info);
        FakeClock timers;
        RecordingLauncher launcher;
        UpdateDownload::Deps deps;
        deps.temporaryFolder = tmp.path();
        deps.timers = &timers;
        deps.launcher = &launcher;
        deps.isProcessAlive = [](qint64) { return false; };
        deps.hardExit = [] {};
        QPointer<ModalBarrier> barrier = showUpdateDialog(&window, *info, deps, {});
        auto *dialog = barrier->findChild<UpdateDialog *>();
        QVERIFY(dialog);
        dialog->trigger(1); // Download now: finds the completed file
        QTRY_COMPARE(dialog->download().state().phase, UpdatePhase::ready);
        // 10 - 8 = 2 here and 10 - 9 = 1 below. The clock must stop short of 10000, where the
        // countdown would end and start the installer.
        timers.advanceToMs(8000);
        QVERIFY2(dialog->bodyTexts().join("\n").contains(two), qPrintable(dialog->bodyTexts().join("\n")));
        timers.advanceToMs(9000);
        QVERIFY2(dialog->bodyTexts().join("\n").contains(one), qPrintable(dialog->bodyTexts().join("\n")));
        // The picture's name carries the language tag, so the rows do not overwrite one another's
        // output.
        QVERIFY(QDir().mkpath(QStringLiteral(PALVO_TEST_OUTPUT)));
        QVERIFY(window.grab().save(QDir(QStringLiteral(PALVO_TEST_OUTPUT)).filePath(
            QStringLiteral("update-countdown-%1.png").arg(language))));
        dialog->trigger(0); // Restart later
        QTRY_VERIFY(!barrier);
        QCOMPARE(launcher.starts, 0);
    }

    // From Restart to the exit (or the error) neither action may run: closing the
    // dialog would end the polls and leave the installer running under the program.
    void handOffCannotBeHalfCancelled_data()
    {
        QTest::addColumn<int>("seenAtPoll"); // 0: never
        QTest::newRow("seen at the 10th poll") << 10;
        QTest::newRow("never seen") << 0;
    }
    void handOffCannotBeHalfCancelled()
    {
        QFETCH(int, seenAtPoll);
        MemoryAppLocaleStore store("en");
        LocaleController controller(store);
        controller.restore().waitForFinished();
        QTRY_COMPARE(controller.state().resolved.tag, QStringLiteral("en"));
        QWidget window;
        window.resize(800, 600);
        installLocalizations(&window, &controller);

        QTemporaryDir tmp;
        const std::optional<UpdateInfo> info = completedDownload(tmp.path());
        QVERIFY(info);

        FakeClock timers;
        RecordingLauncher launcher;
        int polls = 0;
        int exits = 0;
        UpdateDownload::Deps deps;
        deps.temporaryFolder = tmp.path();
        deps.timers = &timers;
        deps.launcher = &launcher;
        // The pid is tested first, so only polls for 77 are counted. The equality lets a single
        // poll answer true; with 0 none does, because the count is already 1 at the first
        // comparison.
        deps.isProcessAlive = [&](qint64 pid) { return pid == 77 && ++polls == seenAtPoll; };
        deps.hardExit = [&] { ++exits; };
        QPointer<ModalBarrier> barrier = showUpdateDialog(&window, *info, deps, {});
        auto *dialog = barrier->findChild<UpdateDialog *>();
        QVERIFY(dialog);
        dialog->trigger(1); // Download now: finds the completed file
        QTRY_COMPARE(dialog->download().state().phase, UpdatePhase::ready);

        // Looks the buttons up afresh on each call, so buttons replaced on a state change are
        // picked up.
        const auto buttons = [&] { return dialog->findChildren<QPushButton *>(); };
        dialog->trigger(1); // Restart
        QTRY_COMPARE(launcher.starts, 1);
        // Runs at most 29 polls. When the process is seen at poll 10, the loop breaks there; in
        // the other row the advance after the loop makes the 30th and last poll, which ends in the
        // error.
        for (int poll = 1; poll < 30; ++poll) {
            for (QPushButton *b : buttons())
                QVERIFY2(!b->isVisible() || !b->isEnabled(), qPrintable(b->text()));
            QTest::mouseClick(buttons().first(), Qt::LeftButton); // Restart later
            QVERIFY(barrier);
            timers.advanceMs(UpdateDownload::kPollIntervalMs);
            if (poll == seenAtPoll)
                break;
        }
        if (seenAtPoll) {
            QCOMPARE(polls, seenAtPoll);
            QCOMPARE(exits, 1);
            return;
        }
        timers.advanceMs(UpdateDownload::kPollIntervalMs);
        QCOMPARE(polls, 30);
        QCOMPARE(exits, 0);
        QCOMPARE(dialog->download().state().phase, UpdatePhase::error);
        // handingOff must fall back to false with the error, otherwise the actions would stay
        // locked and the dialog could not be closed.
        QVERIFY(!dialog->download().state().handingOff);
        QVERIFY(dialog->bodyTexts().join("\n").contains("We couldn't start the update."));
        for (QPushButton *b : buttons())
            QVERIFY(b->isHidden() || b->isEnabled());
        dialog->trigger(0); // Close
        QTRY_VERIFY(!barrier);
        // Still the one start from Restart: closing after the failure must not launch the
        // installer again.
        QCOMPARE(launcher.starts, 1);
    }
};

QTEST_MAIN(TstUpdateDialog)
#include "tst_update_dialog.moc"
