#include "process_runner.h"

#include <QProcess>
#include <QPromise>
#include <QStandardPaths>

#include <cstdlib>
#include <memory>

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
        if (e != QProcess::FailedToStart)
            return;
        promise->addResult(Result{false, -1, process->errorString()});
        promise->finish();
        process->deleteLater();
    });
    process->start();
    return future;
}

void HardProcessExit::exit(int code)
{
    std::_Exit(code);
}
