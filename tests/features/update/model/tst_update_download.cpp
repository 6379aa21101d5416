/*
 * Runs UpdateDownload from request to hand-off against a local HTTP service, a temporary folder
 * and a clock the tests move by hand. World ties these together: it puts the installer on the
 * service, supplies the version details and builds the object with hooks that record starts, polls
 * and exits. The usual path is startDownload, a checked file and the ready phase, then ten
 * countdown ticks or restartNow, the start, and polls until the process is seen and the exit hook
 * runs. Downloading takes real time, so tests wait for a phase before advancing the clock.
 */
#include "features/update/model/update_download.h"

#include "core/platform/installer_launcher.h"
#include "service_fixture.h"
#include "fake_clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>

namespace {

// Records starts; answers with the given error or a made-up pid.
class RecordingLauncher : public InstallerLauncher
{
public:
    QString error;
    QList<QPair<QString, QStringList>> calls;
    Started start(const QString &program, const QStringList &arguments) override
    {
        // Recorded before the outcome is chosen, so a failing start counts as a call too.
        calls.append({program, arguments});
        return error.isEmpty() ? Started{4242, {}} : Started{0, error};
    }
};

// The real launcher, keeping the pid so the test can end what it started.
class PidKeepingLauncher : public InstallerLauncher
{
public:
    ProcessInstallerLauncher real;
    qint64 pid = 0;
    Started start(const QString &program, const QStringList &arguments) override
    {
        const Started s = real.start(program, arguments);
        pid = s.pid;
        return s;
    }
};

QString hexDigest(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The stand-in service with one installer file, a temporary folder and recorders.
struct World
{
    ServiceFixture service;
    QTemporaryDir tmp;
    FakeClock timers;
    RecordingLauncher launcher;
    QList<qint64> polled;
    int aliveFromPoll = 1; // 0: never
    int exits = 0;
    QByteArray payload;

    // The default body is 3 * 1048576 + 17 = 3145745 bytes, so reading it in 1 KiB blocks leaves a
    // short last block. The local file object closes before a test makes its first request.
    explicit World(QByteArray body = QByteArray(3 * 1024 * 1024 + 17, 'p')) : payload(std::move(body))
    {
        QDir().mkpath(service.storeDir() + "/downloads");
        QFile file(service.storeDir() + "/downloads/PalvoSetup-2.9.0.exe");
        if (file.open(QIODevice::WriteOnly))
            file.write(payload);
    }

    // Without an argument the digest of the payload is filled in, so this cannot express "no
    // digest"; a test that wants none resets sha256 afterwards.
    UpdateInfo info(std::optional<QString> digest = {}) const
    {
        return UpdateInfo{"2.9.0", service.url("/downloads/PalvoSetup-2.9.0.exe"), std::nullopt,
                          digest ? digest : std::optional<QString>(hexDigest(payload))};
    }

    // The hooks capture this World, so it must outlive the returned object; the tests declare it
    // first and it is destroyed last. With a launcher passed in, isProcessAlive keeps the default
    // of Deps, because a made-up answer would say nothing about a real pid.
    std::unique_ptr<UpdateDownload> dialog(UpdateInfo i, InstallerLauncher *realLauncher = nullptr)
    {
        UpdateDownload::Deps deps;
        deps.temporaryFolder = tmp.path();
        deps.timers = &timers;
        deps.launcher = realLauncher ? realLauncher : &launcher;
        if (!realLauncher)
            deps.isProcessAlive = [this](qint64 pid) {
                // The poll is added before the comparison, so polled.size() is the number of the
                // current poll. With aliveFromPoll 3, polls one and two answer false and the third
                // true.
                polled.append(pid);
                return aliveFromPoll > 0 && polled.size() >= aliveFromPoll;
            };
        deps.hardExit = [this] { ++exits; };
        return std::make_unique<UpdateDownload>(std::move(i), std::move(deps));
    }

    QStringList files() const { return QDir(tmp.path()).entryList(QDir::Files | QDir::System | QDir::Hidden); }
    QString installer() const { return tmp.path() + "/PalvoSetup-2.9.0.exe"; }
    void writeInstaller(const QByteArray &data) const
    {
        QFile file(installer());
        // QVERIFY returns from this helper alone: on failure the test is marked failed, but its
        // caller goes on. Old content is cut off first, so a short script fully replaces the
        // longer payload.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }
};

// Keeps the event loop running for up to 20 s of real time, so network replies get through while
// the fake clock stands still. Returns false on timeout.
bool waitPhase(UpdateDownload &d, UpdatePhase phase)
{
    return QTest::qWaitFor([&] { return d.state().phase == phase; }, 20000);
}

} // namespace

class TstUpdateDownload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void freshDownloadCountsDownAndHandsOff()
    {
        World w;
        QVERIFY2(w.service.isRunning(), qPrintable(w.service.errorText()));
        auto d = w.dialog(w.info());
        QList<int> countdowns;
        // The signal can arrive several times with the same number, so a value is noted only when
        // it differs from the last one.
        connect(d.get(), &UpdateDownload::changed, this, [&](const UpdateDownloadState &s) {
            if (s.phase == UpdatePhase::ready && (countdowns.isEmpty() || countdowns.last() != s.countdown))
                countdowns.append(s.countdown);
        });
        d->startDownload();
        QCOMPARE(d->state().phase, UpdatePhase::downloading);
        QVERIFY(waitPhase(*d, UpdatePhase::ready));
        QCOMPARE(d->state().received, qint64(w.payload.size()));
        QCOMPARE(d->state().total, std::optional<qint64>(w.payload.size()));
        QCOMPARE(d->state().installerPath, w.installer());
        QCOMPARE(w.files(), QStringList{"PalvoSetup-2.9.0.exe"});
        QFile::Permissions perms = QFile::permissions(w.installer());
        QCOMPARE(perms & (QFile::ExeOther | QFile::ReadOther | QFile::WriteOther | QFile::ExeGroup), QFile::Permissions());
        QVERIFY(perms & QFile::ExeOwner);

        w.aliveFromPoll = 3;
        w.timers.advanceToMs(9000);
        QVERIFY(w.launcher.calls.isEmpty());
        w.timers.advanceToMs(10000); // the tenth tick verifies, then starts
        // The check of the file may finish after advanceToMs has returned, so the call is awaited.
        // The clock stays at 10000 meanwhile, which keeps the poll times below exact.
        QTRY_COMPARE(w.launcher.calls.size(), 1);
        QCOMPARE(w.launcher.calls[0].first, w.installer());
        QCOMPARE(w.launcher.calls[0].second, (QStringList{"/SILENT", "/SUPPRESSMSGBOXES"}));
        // The final tick is reported as 0 while the phase is still ready, so ten ticks give eleven
        // values.
        QCOMPARE(countdowns, (QList<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
        // Polls come every 500 ms after the start at 10000, so the third is due at 11500. At 11499
        // two have answered false and no exit may have happened.
        w.timers.advanceToMs(10000 + 1499);
        QCOMPARE(w.exits, 0);
        w.timers.advanceToMs(10000 + 1500);
        QCOMPARE(w.polled, (QList<qint64>{4242, 4242, 4242}));
        QCOMPARE(w.exits, 1);
    }

    // The polls column is the exact number of liveness checks expected. Thirty polls 500 ms apart
    // cover 15 s; a failed start has no pid to ask about, so it gives 0.
    void failedStartsAndPolls_data()
    {
        QTest::addColumn<QString>("startError");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("polls");
        QTest::newRow("never seen running") << QString() << int(UpdateErrorKind::notSeenRunning) << 30;
        QTest::newRow("start fails") << "No such file" << int(UpdateErrorKind::startFailed) << 0;
    }
    void failedStartsAndPolls()
    {
        QFETCH(QString, startError);
        QFETCH(int, kind);
        QFETCH(int, polls);
        World w;
        w.aliveFromPoll = 0;
        w.launcher.error = startError;
        w.writeInstaller(w.payload); // an earlier complete download
        auto d = w.dialog(w.info());
        d->startDownload();
        QVERIFY(waitPhase(*d, UpdatePhase::ready));
        d->restartNow();
        QTRY_COMPARE(w.launcher.calls.size(), 1);
        // 60 s leave room for 120 polls at 500 ms, so a count of 30 shows that the polling stops
        // by itself.
        w.timers.advanceToMs(60000);
        QCOMPARE(d->state().phase, UpdatePhase::error);
        QCOMPARE(int(d->state().errorKind), kind);
        QCOMPARE(d->state().errorText, startError);
        QCOMPARE(w.polled.size(), polls);
        QCOMPARE(w.exits, 0);
        // "Once more" finds the complete file and counts down again.
        d->startDownload();
        QVERIFY(waitPhase(*d, UpdatePhase::ready));
        QCOMPARE(d->state().countdown, 10);
    }

    void badDownloadsLeaveNothing_data()
    {
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<QString>("digest"); // empty: the right one
        QTest::addColumn<QString>("error");
        QTest::newRow("http 404") << 404 << QString() << "HTTP 404";
        QTest::newRow("http 500") << 500 << QString() << "HTTP 500";
        QTest::newRow("checksum differs") << 0 << QString(64, 'b') << "checksum mismatch";
    }
    void badDownloadsLeaveNothing()
    {
        QFETCH(int, faultStatus);
        QFETCH(QString, digest);
        QFETCH(QString, error);
        World w;
        if (faultStatus)
            w.service.injectFault("/downloads/PalvoSetup-2.9.0.exe", {{"status", faultStatus}});
        auto d = w.dialog(w.info(digest.isEmpty() ? std::nullopt : std::optional<QString>(digest)));
        d->startDownload();
        QVERIFY(waitPhase(*d, UpdatePhase::error));
        QCOMPARE(int(d->state().errorKind), int(UpdateErrorKind::download));
        QVERIFY2(d->state().errorText.contains(error), qPrintable(d->state().errorText));
        QCOMPARE(w.files(), QStringList());
        w.timers.advanceToMs(60000);
        QVERIFY(w.launcher.calls.isEmpty());
    }

    void reusedFileIsCheckedFirst_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ready");
        QTest::newRow("complete and matching") << "same" << true;
        QTest::newRow("tampered") << "other" << false;
        QTest::newRow("a link to a matching file") << "link" << false;
    }
    void reusedFileIsCheckedFirst()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ready);
        World w;
        if (kind == "link") {
            QFile target(w.tmp.path() + "/elsewhere");
            QVERIFY(target.open(QIODevice::WriteOnly));
            target.write(w.payload);
            target.close();
            QVERIFY(QFile::link(target.fileName(), w.installer()));
        } else {
            w.writeInstaller(kind == "same" ? w.payload : QByteArray("#!/bin/sh\necho swapped\n"));
        }
        // Taken before startDownload, so the comparison below shows that an existing file settles
        // the result, good or bad, without a request. A refused file is not replaced by a fresh
        // download in the same run.
        const int requestsBefore = w.service.requestLog().size();
        auto d = w.dialog(w.info());
        d->startDownload();
        QVERIFY(waitPhase(*d, ready ? UpdatePhase::ready : UpdatePhase::error));
        QCOMPARE(w.service.requestLog().size(), requestsBefore); // no download
        if (ready) {
            QCOMPARE(d->state().countdown, 10);
            QCOMPARE(d->state().installerPath, w.installer());
        } else {
            // exists() follows the link, whose target is still there, so the second half decides
            // for that row: what remains must still be a link. In the tampered row a file that
            // remains must not be one.
            QVERIFY(!QFileInfo(w.installer()).exists() || QFileInfo(w.installer()).isSymLink() == (kind == "link"));
            w.timers.advanceToMs(60000);
            QVERIFY(w.launcher.calls.isEmpty());
        }
        if (kind == "other")
            QCOMPARE(d->state().errorText, QStringLiteral("checksum mismatch"));
    }

    // The file passes the check for the ready phase and is changed five ticks later, so the
    // refusal must come from the check at the tenth tick. The digest therefore has to be computed
    // again right before the start.
    void swappedDuringCountdownIsNotStarted()
    {
        World w;
        auto d = w.dialog(w.info());
        d->startDownload();
        QVERIFY(waitPhase(*d, UpdatePhase::ready));
        w.timers.advanceToMs(5000);
        w.writeInstaller("#!/bin/sh\necho swapped\n");
        w.timers.advanceToMs(10000);
        QVERIFY(waitPhase(*d, UpdatePhase::error));
        QCOMPARE(d->state().errorText, QStringLiteral("checksum mismatch"));
        QVERIFY(!QFile::exists(w.installer()));
        QVERIFY(w.launcher.calls.isEmpty());
    }

    void withoutDigestNothingStarts()
    {
        World w;
        UpdateInfo info = w.info();
        info.sha256.reset();
        auto d = w.dialog(info);
        d->startDownload();
        QVERIFY(waitPhase(*d, UpdatePhase::error));
        QCOMPARE(d->state().errorText, QStringLiteral("no checksum in the version manifest"));
        QCOMPARE(w.files(), QStringList());
    }

    void cancelAndRestartLater()
    {
        World w(QByteArray(8 * 1024 * 1024, 'c'));
        // The fault holds the transfer after 1 of 8 MiB, so received rises above 0 while the
        // download cannot finish before the cancel. It hits one request; the second startDownload
        // gets the whole body.
        w.service.injectFault("/downloads/PalvoSetup-2.9.0.exe", {{"stallAfterBytes", 1024 * 1024}});
        auto d = w.dialog(w.info());
        d->startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(d->state().received > 0, 20000);
        QVERIFY(!w.files().contains("PalvoSetup-2.9.0.exe"));
        d->cancelDownload();
        // No event loop runs between the cancel and these checks, so cancelDownload must reset the
        // phase and delete the partial file before it returns.
        QCOMPARE(d->state().phase, UpdatePhase::initial);
        QCOMPARE(w.files(), QStringList());

        d->startDownload(); // from the start, no fault now
        QVERIFY(waitPhase(*d, UpdatePhase::ready));
        QCOMPARE(d->state().received, qint64(w.payload.size()));
        d->restartLater();
        w.timers.advanceToMs(60000);
        QVERIFY(w.launcher.calls.isEmpty());
        QVERIFY(QFile::exists(w.installer()));
    }

    void recordingStopsBeforeTheStart_data()
    {
        QTest::addColumn<bool>("stopFinishes");
        QTest::newRow("recording stops") << true;
        QTest::newRow("stop hangs: 5 s limit") << false;
    }
    // Deps are built by hand because World::dialog sets no beforeHandOff. The start must wait for
    // the future returned by the stop, but no longer than kRecordingStopLimitMs.
    void recordingStopsBeforeTheStart()
    {
        QFETCH(bool, stopFinishes);
        World w;
        w.writeInstaller(w.payload);
        QPromise<void> stopped;
        int stops = 0;
        UpdateDownload::Deps deps;
        deps.temporaryFolder = w.tmp.path();
        deps.timers = &w.timers;
        deps.launcher = &w.launcher;
        deps.isProcessAlive = [](qint64) { return true; };
        deps.hardExit = [&w] { ++w.exits; };
        deps.beforeHandOff = stopRecordingFirst([] { return true; },
                                                [&] {
                                                    ++stops;
                                                    stopped.start();
                                                    return stopped.future();
                                                },
                                                &w.timers);
        UpdateDownload d(w.info(), deps);
        d.startDownload();
        QVERIFY(waitPhase(d, UpdatePhase::ready));
        d.restartNow();
        QTRY_COMPARE(stops, 1);
        QCOMPARE(w.launcher.calls.size(), 0); // not while the clip is being closed
        if (stopFinishes) {
            stopped.finish();
            QTRY_COMPARE(w.launcher.calls.size(), 1);
        } else {
            // One millisecond before the limit nothing may start; the next one triggers the start
            // inside advanceMs, so no waiting is needed.
            w.timers.advanceMs(kRecordingStopLimitMs - 1);
            QCOMPARE(w.launcher.calls.size(), 0);
            w.timers.advanceMs(1);
            QCOMPARE(w.launcher.calls.size(), 1);
            stopped.finish(); // late: must not start a second time
            QCoreApplication::processEvents();
            QCOMPARE(w.launcher.calls.size(), 1);
        }
        w.timers.advanceMs(500);
        QCOMPARE(w.exits, 1);
    }

    void realLauncherOnThisSystem_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("starts");
        // The script writes its arguments, one per line, to a file named after itself plus .args.
        // exec then replaces the shell with sleep under the same pid, so the process stays alive
        // for the polls and one signal ends it.
        QTest::newRow("script") << QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexec sleep 30\n") << true;
        // The explicit length 8 is needed because the literal holds zero bytes; without it
        // QByteArray would stop after three bytes.
        QTest::newRow("windows program") << QByteArray("MZ\x90\0\3\0\0\0", 8) + QByteArray(4096, '\0') << false;
    }
    void realLauncherOnThisSystem()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, starts);
        World w(body);
        PidKeepingLauncher launcher;
        auto d = w.dialog(w.info(), &launcher);
        d->startDownload();
        QVERIFY(waitPhase(*d, UpdatePhase::ready));
        d->restartNow();
        if (!starts) {
            QVERIFY(waitPhase(*d, UpdatePhase::error));
            QCOMPARE(int(d->state().errorKind), int(UpdateErrorKind::startFailed));
            QVERIFY(!d->state().errorText.isEmpty());
            return;
        }
        const QString args = w.installer() + ".args";
        // The shell creates the file empty before printf writes to it, so the wait is for its size
        // and not its existence.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(args).size() > 0, 20000);
        for (int t = 500; w.exits == 0 && t <= 15000; t += 500)
            w.timers.advanceToMs(t);
        QCOMPARE(w.exits, 1);
        QFile out(args);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray("/SILENT\n/SUPPRESSMSGBOXES\n"));
        // This guard has to come before the kill: a pid of 0 would send the signal to the test's
        // whole process group. QVERIFY returns on failure, so kill is then not reached.
        QVERIFY(launcher.pid > 0);
        ::kill(pid_t(launcher.pid), SIGTERM); // the sleeping stand-in installer
    }
};

QTEST_GUILESS_MAIN(TstUpdateDownload)
#include "tst_update_download.moc"
