/*
 * Runs real shell programs through RunningProcess while time comes from a FakeClock, so grace and
 * time limits are crossed by advancing the clock rather than by waiting. Each test starts a
 * program, gets a future, and reads the result once the event loop has let it finish. Where child
 * processes matter, the script writes its child's pid to a file, and the test watches that pid
 * through /proc to see whether the whole group ended.
 */
#include "core/platform/process_runner.h"

#include "fake_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gone, or a zombie nobody has reaped yet.
bool processGone(qint64 pid)
{
    // The state letter follows the program name, which is in brackets and may itself hold a
    // bracket, so the last one is searched for. In "12 (sh) Z 1" it is at index 6 and the state at
    // 8.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line.at(close + 2) == 'Z';
}

bool finish(const QFuture<ProcessRunner::Result> &f, ProcessRunner::Result &out)
{
    // The wait keeps the event loop running, which a plain blocking wait would not. On a timeout
    // `out` is left untouched.
    if (!QTest::qWaitFor([&] { return f.isFinished(); }, 30000))
        return false;
    out = f.result();
    return true;
}

qint64 readPid(const QString &file)
{
    QFile f(file);
    // A missing or still empty file reads as 0, so callers poll until the value is above 0.
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

} // namespace

class TestRunningProcess : public QObject
{
    Q_OBJECT

private slots:
    // Lines come whole whatever the pipe's chunks, without their line ends, and
    // the last one without a line end too; the working folder is the one asked for.
    void outputAndFolder()
    {
        QTemporaryDir dir;
        FakeClock clock;
        RunningProcess p(clock);
        QStringList lines;
        QString errors;
        RunningProcess::Options o;
        o.workingFolder = dir.path();
        o.stdoutLine = [&](const QString &l) { lines << l; };
        o.stderrChunk = [&](const QString &c) { errors += c; };
        // "two" is split across two writes, and "thr" has no line end, so the folder printed by
        // pwd joins it as one line.
        const QString script = QStringLiteral(
            "printf 'one\\r\\ntw'; sleep 0.05; printf 'o\\n\\nthr'; printf 'é\\n' >&2; pwd; printf 'last'; exit 4");
        ProcessRunner::Result r;
        QVERIFY(finish(p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, o), r));
        QVERIFY(r.started);
        QCOMPARE(r.exitCode, 4);
        QVERIFY(!r.timedOut);
        QCOMPARE(lines, (QStringList{"one", "two", "", QStringLiteral("thr") + QDir(dir.path()).canonicalPath(), "last"}));
        QCOMPARE(errors, QStringLiteral("é\n"));
    }

    void missingProgram()
    {
        FakeClock clock;
        RunningProcess p(clock);
        ProcessRunner::Result r;
        QVERIFY(finish(p.start(QStringLiteral("/nonexistent/tool"), {}, {}), r));
        QVERIFY(!r.started);
        QVERIFY(!r.error.isEmpty());
        RunningProcess q(clock);
        // A bare name goes through the search path, unlike the absolute path above; both must
        // report a failed start.
        QVERIFY(finish(q.start(QStringLiteral("palvo-no-such-tool"), {}, {}), r));
        QVERIFY(!r.started);
    }

    // A stop in a group of its own reaches the children too; one that ignores
    // the polite ask is killed after the grace time.
    void stopEndsTheGroup_data()
    {
        QTest::addColumn<bool>("ignoresTerm");
        QTest::newRow("polite") << false;
        QTest::newRow("ignores the ask") << true;
    }
    void stopEndsTheGroup()
    {
        QFETCH(bool, ignoresTerm);
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("child"));
        FakeClock clock;
        RunningProcess p(clock);
        RunningProcess::Options o;
        o.ownGroup = true;
        // An ignored signal stays ignored in programs the shell starts, so the sleep survives the
        // polite ask as well.
        const QString trap = ignoresTerm ? QStringLiteral("trap '' TERM; ") : QString();
        const QString script = trap + QStringLiteral("sleep 1000 & echo $! > '%1'; while :; do wait; done").arg(pidFile);
        const QFuture<ProcessRunner::Result> f = p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, o);
        // The pid appears only after the trap is set, so stop cannot come too early.
        QVERIFY(QTest::qWaitFor([&] { return readPid(pidFile) > 0; }, 30000));
        const qint64 child = readPid(pidFile);
        p.stop();
        if (ignoresTerm) {
            // Real time for the signal to land; the fake clock stands still meanwhile, so the
            // grace time cannot run out.
            QTest::qWait(100);
            QVERIFY(!f.isFinished());
            QVERIFY(!processGone(child));
            // One microsecond short of the limit nothing may happen; the next one must trigger the
            // kill.
            clock.advanceUs(RunningProcess::kKillAfterUs - 1);
            QVERIFY(!f.isFinished());
            clock.advanceUs(1);
        }
        ProcessRunner::Result r;
        QVERIFY(finish(f, r));
        QVERIFY(QTest::qWaitFor([&] { return processGone(child); }, 10000));
    }

    void timeLimit()
    {
        FakeClock clock;
        RunningProcess p(clock);
        RunningProcess::Options o;
        o.timeLimitUs = 20'000'000;
        // exec replaces the shell, so the sleep is the started process itself and no group is
        // needed to end it.
        const QFuture<ProcessRunner::Result> f =
            p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 1000")}, o);
        QTest::qWait(50);
        clock.advanceUs(o.timeLimitUs - 1);
        QVERIFY(!f.isFinished());
        clock.advanceUs(1);
        ProcessRunner::Result r;
        QVERIFY(finish(f, r));
        QVERIFY(r.timedOut);
    }

    // Destroying the handle of a running program kills its group at once.
    void destroyKills()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("child"));
        FakeClock clock;
        QFuture<ProcessRunner::Result> f;
        qint64 child = 0;
        {
            RunningProcess p(clock);
            RunningProcess::Options o;
            o.ownGroup = true;
            f = p.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("sleep 1000 & echo $! > '%1'; wait").arg(pidFile)}, o);
            QVERIFY(QTest::qWaitFor([&] { return readPid(pidFile) > 0; }, 30000));
            child = readPid(pidFile);
        }
        // No event loop runs between the destructor and this check, so the destructor itself must
        // have finished the future.
        QVERIFY(f.isFinished());
        QVERIFY(QTest::qWaitFor([&] { return processGone(child); }, 10000));
    }
};

QTEST_GUILESS_MAIN(TestRunningProcess)
#include "tst_running_process.moc"
