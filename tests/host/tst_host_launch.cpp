// The real `palvo` program, copied with the fake application library into a
// temporary folder: start-up, exit codes and the hand-over between launches.
#include "host_launcher.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTest>

#include <csignal>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kImportLink = QStringLiteral("palvo://import?url=https%3A%2F%2Fexample.org%2Fv");

// Starts empty, not from the system's environment: HostWorld::environment() lays these pairs over
// its own.
QProcessEnvironment env(std::initializer_list<std::pair<QString, QString>> values)
{
    QProcessEnvironment e;
    for (const auto &[k, v] : values)
        e.insert(k, v);
    return e;
}

// Removing DISPLAY alone might leave Qt another platform to open a window on, so xcb is forced as
// well. "<unset>" is the marker that HostWorld::environment() turns into a removal.
QProcessEnvironment noDisplay()
{
    return env({{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                {QStringLiteral("DISPLAY"), QStringLiteral("<unset>")}});
}

// True once the library was loaded and its entry function called. It says nothing of the window
// being shown, which comes later, if at all.
bool entered(const HostWorld &world, const QString &log)
{
    return !world.logLines(log, QStringLiteral("entry ")).isEmpty();
}

} // namespace

// Each test makes its own HostWorld, so lock, socket and logs are not shared between tests.
// Launches run side by side and are followed by polling their logs. Where two launches meet, the
// test first waits for a log line of the earlier one; otherwise it would be open which of them
// becomes the instance.
class TestHostLaunch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The "close" mode shows the window and closes it at once, so the program ends by itself and
    // the log is complete when it is read. The entry line is written before that show, hence
    // visible=0 there.
    void registersInOrderThenEntersWithHiddenWindow()
    {
        HostWorld world;
        world.install(QStringLiteral("a"));
        QProcess *host = world.launch(QStringLiteral("a"), {QStringLiteral("palvo://join/AbC_-1"), QStringLiteral("extra")},
                                      QStringLiteral("a"), QStringLiteral("close"));
        QCOMPARE(HostWorld::waitForExit(host), 0);

        const QStringList expected = {
            "register app_links",     "register camera",         "register file_drop",
            "register file_selector", "register web_view",       "register video_libraries",
            "register video_output",  "register permissions",    "register audio_recorder",
            "register screen_info",   "register sharing",        "register speech_to_text",
            "register sqlite_libraries", "register url_launcher", "register volume_control",
            "register window_manager",
        };
        // Compares the whole list, so a missing, added or moved registration fails. A plugin added
        // to the host needs its line here at the same position.
        QCOMPARE(world.logLines(QStringLiteral("a"), QStringLiteral("register ")), expected);
        const QStringList entry = world.logLines(QStringLiteral("a"), QStringLiteral("entry "));
        QCOMPARE(entry.size(), 1);
        // The prefix stops before winid, whose value can't be known in advance. The arguments
        // start after the program's name, and the link repeats the first of them.
        QVERIFY2(entry.first().startsWith(
                     QStringLiteral(R"(entry args=["palvo://join/AbC_-1","extra"] link=palvo://join/AbC_-1 )"
                                    "visible=0 title=Palvo geometry=10,10,1280x720 ")),
                 qPrintable(entry.first()));
        // All sixteen registrations come before the entry.
        QVERIFY(world.log(QStringLiteral("a")).indexOf(QStringLiteral("entry ")) >
                world.log(QStringLiteral("a")).indexOf(QStringLiteral("register window_manager")));
        // Shown once, by the application, not by the host before it.
        QCOMPARE(world.logLines(QStringLiteral("a"), QStringLiteral("shown")).size(), 1);
    }

    void launchLinkIsTheFirstArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link");
        QTest::newRow("none") << QStringList() << QString();
        // The link is taken by position, not searched for: with an empty first argument it stays
        // empty, although a link follows in second place.
        QTest::newRow("empty first") << QStringList{QString(), QStringLiteral("palvo://x")} << QString();
        QTest::newRow("plain") << QStringList{QStringLiteral("palvo://auth?c=1")} << QStringLiteral("palvo://auth?c=1");
    }

    void launchLinkIsTheFirstArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        HostWorld world;
        world.install(QStringLiteral("a"));
        QCOMPARE(HostWorld::waitForExit(world.launch(QStringLiteral("a"), arguments, QStringLiteral("a"),
                                                     QStringLiteral("close"))),
                 0);
        const QStringList entry = world.logLines(QStringLiteral("a"), QStringLiteral("entry "));
        QCOMPARE(entry.size(), 1);
        // The expected text is made with the same compact JSON call as the fake's, so quoting
        // agrees and no arguments give []. Ending the prefix with " visible=" pins the end of the
        // link: for an empty one the line must read "link= visible=", and a longer link would not
        // match.
        QJsonArray expectedArgs;
        for (const QString &a : arguments)
            expectedArgs.append(a);
        const QString prefix = QStringLiteral("entry args=")
            + QString::fromUtf8(QJsonDocument(expectedArgs).toJson(QJsonDocument::Compact))
            + QStringLiteral(" link=") + link + QStringLiteral(" visible=");
        QVERIFY2(entry.first().startsWith(prefix), qPrintable(entry.first()));
    }

    void invalidUtf8ArgumentArrivesEmpty()
    {
        HostWorld world;
        const QString program = world.install(QStringLiteral("a"));
        // A shell passes the raw bytes: QProcess only passes text.
        QProcess host;
        // This process is started by hand, not by launch(), so it must be given the world's
        // environment itself; without it the fake would not write to the log read below.
        host.setProcessEnvironment(world.environment(QStringLiteral("a"), QStringLiteral("close")));
        // "sh" fills $0, which makes the program's path $1. The exec replaces the shell, so the
        // process waited for is the program itself. The first argument is the byte 0xFF, which
        // UTF-8 never uses; the third is ED A0 80, the form of a surrogate, which UTF-8 forbids.
        host.start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral(R"sh(exec "$1" "$(printf '\377')" "café" "$(printf '\355\240\200')" ok)sh"),
                    QStringLiteral("sh"), program});
        QCOMPARE(HostWorld::waitForExit(&host), 0);
        const QStringList entry = world.logLines(QStringLiteral("a"), QStringLiteral("entry "));
        QCOMPARE(entry.size(), 1);
        // A bad argument becomes an empty string instead of being dropped, so "café" and "ok" keep
        // their places as second and fourth. The first one is bad here, so the link is empty too.
        QVERIFY2(entry.first().startsWith(QStringLiteral(R"(entry args=["","café","","ok"] link= )")),
                 qPrintable(entry.first()));
    }

    void failedStartsExitWithOne_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("withoutDisplay");
        QTest::addColumn<QString>("stderrLine");
        // Tells how far the start gets. Only the "no content" row reaches the entry function,
        // which then returns null; the other rows fail before it, so their logs hold no entry
        // line.
        QTest::addColumn<bool>("entered");
        QTest::newRow("no library") << QString() << QString() << false
                                    << QStringLiteral("[Host] cannot load the application") << false;
        QTest::newRow("no exports") << QStringLiteral(PALVO_FAKE_NO_EXPORTS) << QString() << false
                                    << QStringLiteral("lacks its entry points") << false;
        QTest::newRow("no content") << QStringLiteral(PALVO_FAKE_APP) << QStringLiteral("null") << false
                                    << QStringLiteral("[Host] the application did not start") << true;
        QTest::newRow("no display") << QStringLiteral(PALVO_FAKE_APP) << QString() << true
                                    << QStringLiteral("[Host] no display") << false;
    }

    void failedStartsExitWithOne()
    {
        QFETCH(QString, library);
        QFETCH(QString, mode);
        QFETCH(bool, withoutDisplay);
        QFETCH(QString, stderrLine);
        QFETCH(bool, entered);
        HostWorld world;
        world.install(QStringLiteral("a"), library);
        QProcess *host = world.launch(QStringLiteral("a"), {}, QStringLiteral("a"), mode,
                                      withoutDisplay ? noDisplay() : QProcessEnvironment());
        // Exactly 1 is asked for, since waitForExit() gives -1 for a crash or a hang and those
        // must not pass as an orderly failure.
        QCOMPARE(HostWorld::waitForExit(host), 1);
        const QString err = QString::fromLocal8Bit(host->readAllStandardError());
        QVERIFY2(err.contains(stderrLine), qPrintable(err));
        // The fetched column hides the helper of the same name, hence the leading colons.
        QCOMPARE(::entered(world, QStringLiteral("a")), entered);
        QVERIFY(world.logLines(QStringLiteral("a"), QStringLiteral("shown")).isEmpty());
    }

    void unrevealedWindowIsShownByTheHost()
    {
        HostWorld world;
        world.install(QStringLiteral("a"));
        // In "hidden" mode the fake queues no show, so a "shown" line can come only from the host.
        QProcess *host = world.launch(QStringLiteral("a"), {}, QStringLiteral("a"), QStringLiteral("hidden"));
        QTRY_VERIFY_WITH_TIMEOUT(entered(world, QStringLiteral("a")), 30000);
        // Catches a host that shows the window right at the entry. The entry is noticed by
        // polling, so this holds only while the host waits longer than a polling step before it
        // shows the window.
        QVERIFY(world.logLines(QStringLiteral("a"), QStringLiteral("shown")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(world.logLines(QStringLiteral("a"), QStringLiteral("shown")).size(), 1, 30000);
        QCOMPARE(host->state(), QProcess::Running);
    }

    void secondLaunchHandsItsLinkOver_data()
    {
        QTest::addColumn<int>("runtimeDirLength");
        QTest::newRow("short runtime folder") << 0;
        // Too long for the socket's own path to fit a local socket's address.
        QTest::newRow("120-character runtime folder") << 120;
    }

    void secondLaunchHandsItsLinkOver()
    {
        QFETCH(int, runtimeDirLength);
        // A local socket address on Linux has room for 108 bytes, so a folder of 120 characters is
        // too long even before a file name is added. The size check below makes sure of the exact
        // length: a temporary path already longer than that would not be cut.
        HostWorld world(runtimeDirLength);
        if (runtimeDirLength > 0)
            QCOMPARE(world.runtimeDir().size(), runtimeDirLength);
        world.install(QStringLiteral("a"));
        // With no mode given, the fake shows its window and keeps running, ready to take links.
        QProcess *first = world.launch(QStringLiteral("a"), {}, QStringLiteral("first"));
        QTRY_VERIFY_WITH_TIMEOUT(entered(world, QStringLiteral("first")), 30000);
        // Sockets are listed only with QDir::System; with the usual file filters the list would be
        // empty.
        QCOMPARE(QDir(world.runtimeDir()).entryList({QStringLiteral("palvo-*")}, QDir::System).size(), 1);

        // Without a display: a launch that hands over never opens one.
        QProcess *second = world.launch(QStringLiteral("a"), {kImportLink}, QStringLiteral("second"), QString(), noDisplay());
        // In the same environment an ordinary start exits with 1, as the "no display" row shows.
        // So 0 means the launch ended through the hand-over, before it needed a display.
        QCOMPARE(HostWorld::waitForExit(second), 0);
        QVERIFY(!world.logExists(QStringLiteral("second"))); // no library loaded
        // The second launch may end before the first has logged the link, hence the polling. The
        // full list is compared, so a changed link fails as well.
        QTRY_COMPARE_WITH_TIMEOUT(world.logLines(QStringLiteral("first"), QStringLiteral("link ")),
                                  QStringList{QStringLiteral("link ") + kImportLink}, 30000);
        QCOMPARE(first->state(), QProcess::Running);
        const QByteArray firstErr = first->readAllStandardError();
        QVERIFY2(!firstErr.contains("not taking hand-overs"), firstErr.constData());
    }

    void launchWithoutLinkBringsTheWindowForward()
    {
        HostWorld world;
        world.install(QStringLiteral("a"));
        world.launch(QStringLiteral("a"), {}, QStringLiteral("first"), QStringLiteral("minimize"));
        // The window must be minimized before the second launch, or there would be no change of
        // state left to see. value(0) gives an empty string until the first line is there, so
        // polling can start at once.
        QTRY_COMPARE_WITH_TIMEOUT(world.logLines(QStringLiteral("first"), QStringLiteral("state ")).value(0),
                                  QStringLiteral("state minimized"), 30000);

        QCOMPARE(HostWorld::waitForExit(world.launch(QStringLiteral("a"), {}, QStringLiteral("second"))), 0);
        QTRY_COMPARE_WITH_TIMEOUT(world.logLines(QStringLiteral("first"), QStringLiteral("state ")).value(1),
                                  QStringLiteral("state normal"), 30000);
        // The prefix has no space after it, and even an empty link would be logged as "link ", so
        // this also fails if a hand-over without a link reached the link handler.
        QVERIFY(world.logLines(QStringLiteral("first"), QStringLiteral("link")).isEmpty());
        QVERIFY(!world.logExists(QStringLiteral("second")));
    }

    // A link too long for one hand-over frame is left out, said so, and the
    // running window comes forward all the same.
    void overlongLinkStillBringsTheWindowForward()
    {
        HostWorld world;
        world.install(QStringLiteral("a"));
        world.launch(QStringLiteral("a"), {}, QStringLiteral("first"), QStringLiteral("minimize"));
        QTRY_COMPARE_WITH_TIMEOUT(world.logLines(QStringLiteral("first"), QStringLiteral("state ")).value(0),
                                  QStringLiteral("state minimized"), 30000);

        // 19 characters and 71,680 x's make 71,699. The length has to stay above what one frame
        // takes, or the test loses its point, and below the 128 KiB that Linux allows for a single
        // argument, or the launch itself fails.
        const QString link = QStringLiteral("palvo://import?url=") + QString(70 * 1024, QLatin1Char('x'));
        QProcess *second = world.launch(QStringLiteral("a"), {link}, QStringLiteral("second"), QString(), noDisplay());
        QCOMPARE(HostWorld::waitForExit(second), 0);
        QTRY_COMPARE_WITH_TIMEOUT(world.logLines(QStringLiteral("first"), QStringLiteral("state ")).value(1),
                                  QStringLiteral("state normal"), 30000);
        QVERIFY(world.logLines(QStringLiteral("first"), QStringLiteral("link")).isEmpty());
        // The user's link is lost here although the exit code is 0, so the message is the one sign
        // of it.
        const QByteArray err = second->readAllStandardError();
        QVERIFY2(err.contains("too long to hand over"), err.constData());
        QVERIFY(!world.logExists(QStringLiteral("second")));
    }

    // A stopped process keeps its lock and its listening socket but answers nothing. A further
    // launch must give up on it and start on its own, without taking the socket away from it.
    void stoppedInstanceIsNotWaitedForNorDisplaced()
    {
        HostWorld world;
        world.install(QStringLiteral("a"));
        QProcess *first = world.launch(QStringLiteral("a"), {}, QStringLiteral("first"));
        QTRY_VERIFY_WITH_TIMEOUT(entered(world, QStringLiteral("first")), 30000);
        const QStringList socketsBefore = QDir(world.runtimeDir()).entryList({QStringLiteral("palvo-*")}, QDir::System);
        QCOMPARE(socketsBefore.size(), 1);

        ::kill(pid_t(first->processId()), SIGSTOP);
        QProcess *further = world.launch(QStringLiteral("a"), {kImportLink}, QStringLiteral("further"));
        QTRY_VERIFY_WITH_TIMEOUT(entered(world, QStringLiteral("further")), 30000);
        QCOMPARE(further->state(), QProcess::Running);
        // Equal names show that no socket was added or removed, but not that the file is still the
        // same one. The third launch below settles that, as its link must reach the first
        // instance.
        QCOMPARE(QDir(world.runtimeDir()).entryList({QStringLiteral("palvo-*")}, QDir::System), socketsBefore);

        // Once it runs again, the first instance still takes hand-overs.
        ::kill(pid_t(first->processId()), SIGCONT);
        QCOMPARE(HostWorld::waitForExit(world.launch(QStringLiteral("a"), {QStringLiteral("palvo://auth?x=2")},
                                                     QStringLiteral("third"))),
                 0);
        // Comparing the full list also shows that the link of the further launch, offered while
        // the first was stopped, was not delivered late.
        QTRY_COMPARE_WITH_TIMEOUT(world.logLines(QStringLiteral("first"), QStringLiteral("link ")),
                                  QStringList{QStringLiteral("link palvo://auth?x=2")}, 30000);
        // The further launch runs too, but must not get the link: it never became the one that
        // serves.
        QVERIFY(world.logLines(QStringLiteral("further"), QStringLiteral("link ")).isEmpty());
    }

    void killedInstanceIsTakenOver()
    {
        HostWorld world;
        world.install(QStringLiteral("a"));
        QProcess *first = world.launch(QStringLiteral("a"), {}, QStringLiteral("first"));
        QTRY_VERIFY_WITH_TIMEOUT(entered(world, QStringLiteral("first")), 30000);
        // SIGKILL leaves the program no chance to clean up: its socket file stays behind, while
        // the kernel drops its lock. Waiting for the end makes sure that the lock is free before
        // the next launch.
        first->kill();
        QVERIFY(first->waitForFinished(30000));

        world.launch(QStringLiteral("a"), {}, QStringLiteral("next"));
        QTRY_VERIFY_WITH_TIMEOUT(entered(world, QStringLiteral("next")), 30000);
        // That the next launch started is not enough, since one beside a stopped instance starts
        // as well. Handing it a link proves that it now serves in place of the killed one.
        QCOMPARE(HostWorld::waitForExit(world.launch(QStringLiteral("a"), {kImportLink}, QStringLiteral("later"))), 0);
        QTRY_COMPARE_WITH_TIMEOUT(world.logLines(QStringLiteral("next"), QStringLiteral("link ")),
                                  QStringList{QStringLiteral("link ") + kImportLink}, 30000);
    }

    void launchWaitsForTheLockHolderThenStartsItself()
    {
        HostWorld world;
        world.install(QStringLiteral("a"));
        // A helper holds the single-instance lock, as a first instance does
        // before its window exists.
        const QString lockFile = QDir(world.runtimeDir()).filePath(QStringLiteral("PalvoSingleInstance.lock"));
        QProcess helper;
        // flock holds the exclusive lock for as long as cat runs, and cat runs until its input is
        // closed. That lets the test choose the moment of release.
        helper.start(QStringLiteral("flock"), {QStringLiteral("-x"), lockFile, QStringLiteral("cat")});
        QVERIFY(helper.waitForStarted(10000));
        // A started helper need not have the lock yet. Launched too early, the program could take
        // the lock itself and would not wait at all.
        QTRY_VERIFY_WITH_TIMEOUT(lockIsHeld(lockFile), 30000);

        QProcess *waiting = world.launch(QStringLiteral("a"), {kImportLink}, QStringLiteral("waiting"));
        QByteArray err;
        // Each read empties the buffer, so the pieces are added up; otherwise a message split
        // between two polls would be missed.
        QTRY_VERIFY_WITH_TIMEOUT((err += waiting->readAllStandardError()).contains("another instance runs"), 30000);
        // Released only after the message, when the launch is known to have met the held lock.
        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(30000));

        // The holder ended without ever serving: the waiting launch stops searching
        // and starts as the instance itself, with its own link.
        QTRY_COMPARE_WITH_TIMEOUT(world.logLines(QStringLiteral("waiting"), QStringLiteral("entry ")).size(), 1, 30000);
        const QString entry = world.logLines(QStringLiteral("waiting"), QStringLiteral("entry ")).first();
        // The space at the end marks where the link stops, so a link with something added to it
        // does not pass.
        QVERIFY2(entry.contains(QStringLiteral(" link=") + kImportLink + QLatin1Char(' ')), qPrintable(entry));
        QCOMPARE(waiting->state(), QProcess::Running);
    }

    // A launch while the instance closes: the closing one refuses the link, the
    // launch waits for its end and then starts with the link as the instance.
    void launchDuringACloseStartsAfterTheClosingOneEnds()
    {
        HostWorld world;
        world.install(QStringLiteral("a"));
        QProcess *closing = world.launch(QStringLiteral("a"), {}, QStringLiteral("closing"), QStringLiteral("holdClose"));
        // This line is written inside the close handler, so from here on the instance is closing,
        // and it stays so until its input ends.
        QTRY_COMPARE_WITH_TIMEOUT(world.logLines(QStringLiteral("closing"), QStringLiteral("closing")).size(), 1, 30000);

        QProcess *later = world.launch(QStringLiteral("a"), {kImportLink}, QStringLiteral("later"));
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += later->readAllStandardError()).contains("takes no hand-over now"), 30000);
        // With no log, the later launch has not loaded its library: it is still waiting, not
        // starting beside the closing instance.
        QVERIFY(!world.logExists(QStringLiteral("later")));
        // The fake's read now returns 0 and the program exits with 0.
        closing->closeWriteChannel();
        QCOMPARE(HostWorld::waitForExit(closing), 0);

        QTRY_COMPARE_WITH_TIMEOUT(world.logLines(QStringLiteral("later"), QStringLiteral("entry ")).size(), 1, 30000);
        const QString entry = world.logLines(QStringLiteral("later"), QStringLiteral("entry ")).first();
        QVERIFY2(entry.contains(QStringLiteral(" link=") + kImportLink + QLatin1Char(' ')), qPrintable(entry));
        // The refused link must not turn up in the closing instance as well, or it would be
        // handled twice.
        QVERIFY(world.logLines(QStringLiteral("closing"), QStringLiteral("link ")).isEmpty());
        QCOMPARE(later->state(), QProcess::Running);
    }

    void foreignProcessCannotHandOver()
    {
        HostWorld world;
        world.install(QStringLiteral("a"));
        world.launch(QStringLiteral("a"), {}, QStringLiteral("first"));
        QTRY_VERIFY_WITH_TIMEOUT(entered(world, QStringLiteral("first")), 30000);
        const QStringList sockets = QDir(world.runtimeDir()).entryList({QStringLiteral("palvo-*")}, QDir::System);
        QCOMPARE(sockets.size(), 1);

        // This test program is another executable: the instance hangs up on it.
        QLocalSocket socket;
        // QLocalSocket uses an absolute path as it stands. The world is made with the short
        // runtime folder, because the whole path has to fit the socket address here.
        socket.connectToServer(QDir(world.runtimeDir()).filePath(sockets.first()));
        QVERIFY(socket.waitForConnected(10000));
        const QByteArray link = "palvo://auth?stolen=1";
        QByteArray frame;
        // The length counts the 'L' and the 21 bytes of the link: 22, sent high byte first as 0,
        // 0, 0, 22, which makes a frame of 26 bytes. Keep this in step with the host's format, or
        // the refusal could be due to a bad frame instead of the sender.
        const quint32 size = quint32(link.size() + 1);
        frame.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
        frame.append('L').append(link);
        socket.write(frame);
        socket.flush();
        // Waiting for the hang-up comes first: an empty log proves little while the instance may
        // still be reading the frame.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 30000);
        QVERIFY(world.logLines(QStringLiteral("first"), QStringLiteral("link ")).isEmpty());
    }

private:
    // Tries for a shared lock without blocking, which fails while another process holds the
    // exclusive one. If the lock is free, the probe holds it for a moment and closing the
    // descriptor gives it back, so don't poll this while a launch is trying for the lock.
    static bool lockIsHeld(const QString &path)
    {
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        // The helper creates the file, so until then it may be missing; that counts as not held
        // and the caller polls on.
        if (fd < 0)
            return false;
        const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }
};

// Runs without a GUI application, so the test program needs no display of its own; the programs it
// launches do.
QTEST_GUILESS_MAIN(TestHostLaunch)
#include "tst_host_launch.moc"
