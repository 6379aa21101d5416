#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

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
    };
    virtual ~ProcessRunner() = default;
    virtual QFuture<Result> run(const QString &program, const QStringList &arguments) = 0;
};

class QtProcessRunner final : public ProcessRunner
{
public:
    QFuture<Result> run(const QString &program, const QStringList &arguments) override;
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
