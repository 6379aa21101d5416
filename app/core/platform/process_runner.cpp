/*
 * Runs child processes and turns their end into the single result of a future. The one-shot runner
 * lets each QProcess delete itself, while RunningProcess keeps one as a member, passes its output
 * on as it arrives and can stop it. There the end of the process, a failed start and destruction
 * all answer through m_promise, and whichever comes first takes it. On Unix a stop goes in two
 * steps, a request and then a kill by a clock timer, and can reach a whole process group.
 */
#include "process_runner.h"

#include "core/time/clock.h"

#include <QProcess>
#include <QPromise>
#include <QStandardPaths>

#include <cstdlib>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {
#ifdef Q_OS_UNIX
constexpr int kTerm = SIGTERM;
constexpr int kKill = SIGKILL;
#else
// signalGroup ignores its argument on these systems; the constants let the same calls compile.
constexpr int kTerm = 15;
constexpr int kKill = 9;
#endif
} // namespace

QFuture<ProcessRunner::Result> QtProcessRunner::run(const QString &program, const QStringList &arguments)
{
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty()) {
        promise->addResult(Result{false, -1, QStringLiteral("%1: not found on PATH").arg(program)});
        promise->finish();
        return future;
    }
    // Has no parent, since it must outlive this call; the handler that answers the promise also
    // deletes it.
    auto *process = new QProcess;
    process->setProgram(found);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(process, &QProcess::finished, process, [process, promise](int code, QProcess::ExitStatus) {
        promise->addResult(Result{true, code, {}});
        promise->finish();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, promise](QProcess::ProcessError e) {
        // A failed start emits no finished signal, so it is answered here. A crash does emit one,
        // and answering it here as well would finish the promise twice.
        if (e != QProcess::FailedToStart)
            return;
        promise->addResult(Result{false, -1, process->errorString()});
        promise->finish();
        process->deleteLater();
    });
    process->start();
    return future;
}

RunningProcess::RunningProcess(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &RunningProcess::readStdout);
    connect(&m_process, &QProcess::readyReadStandardError, this, &RunningProcess::readStderr);
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // What is left in the pipes is read before the result is given, so callers get the output
        // first. A last line without a newline is still pending then: "a\nb" gives "a" while
        // reading and "b" here.
        readStdout();
        readStderr();
        if (!m_stdoutPending.isEmpty() && m_options.stdoutLine)
            m_options.stdoutLine(QString::fromUtf8(std::exchange(m_stdoutPending, {})));
        // After a crash or a fatal signal the code is no exit code of the program, so -1 is
        // reported.
        done(ProcessRunner::Result{true, status == QProcess::NormalExit ? code : -1, {}, m_timedOut});
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            done(ProcessRunner::Result{false, -1, m_process.errorString(), false});
    });
}

RunningProcess::~RunningProcess()
{
    // The handlers are cut first, so that the wait below cannot call back into an object under
    // destruction.
    m_process.disconnect(this);
    // A set m_kill means a stop was asked for. Children in the group may still run although the
    // leader has ended, so they are killed now, without waiting for the timer.
    if (isRunning() || m_kill)
        signalGroup(kKill);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
    if (m_promise) {
        // A future still waiting gets an answer even when its process is given up.
        m_promise->addResult(ProcessRunner::Result{true, -1, QStringLiteral("abandoned"), m_timedOut});
        m_promise->finish();
    }
}

QFuture<ProcessRunner::Result> RunningProcess::start(const QString &program, const QStringList &arguments,
                                                     Options options)
{
    m_options = std::move(options);
    m_promise = std::make_shared<QPromise<ProcessRunner::Result>>();
    m_promise->start();
    QFuture<ProcessRunner::Result> future = m_promise->future();
    // A slash marks a path: "./tool" is used as it stands, "tool" is searched on PATH.
    const QString found = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (found.isEmpty()) {
        done(ProcessRunner::Result{false, -1, QStringLiteral("%1: not found on PATH").arg(program), false});
        return future;
    }
    m_process.setProgram(found);
    m_process.setArguments(arguments);
    if (!m_options.workingFolder.isEmpty())
        m_process.setWorkingDirectory(m_options.workingFolder);
#ifdef Q_OS_UNIX
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
    // setsid makes the child leader of a new group whose id equals its pid, which is what lets
    // signalGroup address the group as -pid.
    if (m_options.ownGroup)
        m_process.setChildProcessModifier([] { ::setsid(); });
#endif
    m_process.start(QIODevice::ReadOnly);
    if (m_process.state() == QProcess::NotRunning)
        return future; // errorOccurred has answered
    m_pid = m_process.processId();
    m_groupAlive = m_options.ownGroup;
    if (m_options.timeLimitUs > 0)
        m_limit = m_clock.singleShot(m_options.timeLimitUs, [this] {
            m_timedOut = true;
            stop();
        });
    return future;
}

bool RunningProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

void RunningProcess::stop()
{
    // A repeated call returns here, so it does not restart the countdown to the kill.
    if (!isRunning() || m_kill)
        return;
#ifdef Q_OS_UNIX
    if (m_groupAlive)
        signalGroup(kTerm);
    else
        m_process.terminate();
#else
    m_process.kill();
#endif
    // The timer is kept even if the process ends in time, because children in its group may have
    // ignored the request. Once it has fired, clearing m_groupAlive prevents later signals to an
    // id the system may have given away again.
    m_kill = m_clock.singleShot(kKillAfterUs, [this] {
        signalGroup(kKill);
        if (isRunning())
            m_process.kill();
        m_groupAlive = false;
    });
}

void RunningProcess::signalGroup(int signal) const
{
#ifdef Q_OS_UNIX
    // A pid of 0 must not get through: kill(0) would signal the caller's own group.
    if (m_groupAlive && m_pid > 0)
        ::kill(-pid_t(m_pid), signal);
#else
    Q_UNUSED(signal);
#endif
}

void RunningProcess::readStdout()
{
    // Bytes are decoded only once a line is complete, so a UTF-8 character split between two reads
    // stays whole. For "ab\r\nc" the callback gets "ab", and "c" waits for the next read.
    m_stdoutPending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_stdoutPending.indexOf('\n')) >= 0) {
        QByteArray line = m_stdoutPending.left(end);
        m_stdoutPending.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (m_options.stdoutLine)
            m_options.stdoutLine(QString::fromUtf8(line));
    }
}

void RunningProcess::readStderr()
{
    const QByteArray bytes = m_process.readAllStandardError();
    if (bytes.isEmpty())
        return;
    // The decoder keeps the bytes of an unfinished character for the next call, so the chunk can
    // be empty although bytes came in.
    const QString chunk = m_stderrDecoder.decode(bytes);
    if (m_options.stderrChunk && !chunk.isEmpty())
        m_options.stderrChunk(chunk);
}

void RunningProcess::done(ProcessRunner::Result result)
{
    m_limit.reset();
    if (!m_promise)
        return;
    // Emptied before finish(), which can run continuations at once; they then find the promise
    // already taken, and a second answer is dropped above.
    auto promise = std::exchange(m_promise, {});
    promise->addResult(std::move(result));
    promise->finish();
}

void HardProcessExit::exit(int code)
{
    std::_Exit(code);
}
