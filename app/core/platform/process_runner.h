#pragma once

#include <QFuture>
#include <QObject>
#include <QProcess>
#include <QPromise>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <functional>
#include <memory>

class Clock;
class ClockTimer;

// Runs a program with an argument list, never through a shell. The program is
// found on PATH by a direct search. UI thread; the future completes there.
class ProcessRunner
{
public:
    struct Result
    {
        bool started = false;
        int exitCode = -1;
        QString error; // why it could not start
        bool timedOut = false;
    };
    virtual ~ProcessRunner() = default;
    virtual QFuture<Result> run(const QString &program, const QStringList &arguments) = 0;
};

class QtProcessRunner final : public ProcessRunner
{
public:
    QFuture<Result> run(const QString &program, const QStringList &arguments) override;
};

// One program started with an argument list (never through a shell) and
// watched while it runs: output as it comes, a stop that reaches the children
// it started, a time limit. The result's future completes on the UI thread.
class RunningProcess : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString workingFolder; // none: the caller's
        // In a process group of its own, so that a stop also ends what it started.
        bool ownGroup = false;
        qint64 timeLimitUs = 0; // 0: none; past it the process is stopped and the result says so
        std::function<void(const QString &line)> stdoutLine;   // UTF-8, without the line end
        std::function<void(const QString &chunk)> stderrChunk; // UTF-8, as it arrives
    };
    // After asking politely, how long a stop waits before it kills.
    static constexpr qint64 kKillAfterUs = 2'000'000;

    explicit RunningProcess(Clock &clock, QObject *parent = nullptr);
    // Kills whatever still runs, at once.
    ~RunningProcess() override;

    // `program` is a path, or a name looked up on PATH.
    QFuture<ProcessRunner::Result> start(const QString &program, const QStringList &arguments, Options options);
    qint64 pid() const { return m_pid; }
    bool isRunning() const;
    // Asks the process (its group) to end, then kills it after kKillAfterUs.
    void stop();

private:
    void readStdout();
    void readStderr();
    void done(ProcessRunner::Result result);
    void signalGroup(int signal) const;

    Clock &m_clock;
    QProcess m_process;
    Options m_options;
    qint64 m_pid = 0;
    QByteArray m_stdoutPending;
    QStringDecoder m_stderrDecoder{QStringDecoder::Utf8};
    std::shared_ptr<QPromise<ProcessRunner::Result>> m_promise;
    std::unique_ptr<ClockTimer> m_limit;
    std::unique_ptr<ClockTimer> m_kill;
    bool m_timedOut = false;
    bool m_groupAlive = false; // the group may outlive its leader
};

// Ends the process. The application ends only through this.
class ProcessExit
{
public:
    virtual ~ProcessExit() = default;
    [[noreturn]] virtual void exit(int code) = 0;
};

// The immediate exit of the running process (nothing is flushed or destroyed).
class HardProcessExit final : public ProcessExit
{
public:
    [[noreturn]] void exit(int code) override;
};
