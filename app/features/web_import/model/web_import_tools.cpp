#include "web_import_tools.h"

#include "core/async/coro.h"
#include "core/platform/process_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

namespace {

// PATH first: a tool the distribution installs is kept up to date by it.
QStringList candidates(const QString &tool, const QString &toolsFolder)
{
    QStringList found;
    const QString onPath = QStandardPaths::findExecutable(tool);
    if (!onPath.isEmpty())
        found << QFileInfo(onPath).absoluteFilePath();
    const QString own = QDir(toolsFolder).filePath(toolFileName(tool));
    if (QFileInfo(own).isFile() && !found.contains(own))
        found << own;
    return found;
}

Async<std::optional<QString>> firstWorking(Clock &clock, QStringList paths, QString argument, QString toolsFolder,
                                           bool needsPair)
{
    const QStringList arguments{argument};
    for (const QString &path : paths) {
        if (needsPair && !hasFfmpegPair(QFileInfo(path).absolutePath()))
            continue;
        const bool works = co_await toolWorks(clock, path, arguments, toolsFolder);
        if (works)
            co_return std::optional<QString>(path);
    }
    co_return std::optional<QString>();
}

} // namespace

namespace {

// The process lives in the frame; the coroutine resumes on a later turn of the
// event loop, so it never goes from within its own signal.
Async<bool> probe(Clock &clock, QString program, QStringList arguments, QString folder)
{
    RunningProcess process(clock);
    RunningProcess::Options options;
    options.workingFolder = folder;
    options.ownGroup = true;
    options.timeLimitUs = kToolProbeLimitUs;
    const ProcessRunner::Result r = co_await process.start(program, arguments, std::move(options));
    co_return r.started && !r.timedOut && r.exitCode == 0;
}

} // namespace

QString webImportToolsDir(const QString &supportFolder)
{
    const QString folder = QDir(supportFolder).filePath(QStringLiteral("tools"));
    QDir().mkpath(folder);
    return folder;
}

QString toolFileName(const QString &tool)
{
#ifdef Q_OS_WIN
    return tool + QStringLiteral(".exe");
#else
    return tool;
#endif
}

bool hasFfmpegPair(const QString &folder)
{
    const QDir dir(folder);
    return QFileInfo(dir.filePath(toolFileName(QStringLiteral("ffmpeg")))).isFile()
           && QFileInfo(dir.filePath(toolFileName(QStringLiteral("ffprobe")))).isFile();
}

QFuture<bool> toolWorks(Clock &clock, const QString &program, const QStringList &arguments, const QString &folder)
{
    return probe(clock, program, arguments, folder).future;
}

QFuture<std::optional<QString>> findYtDlp(Clock &clock, const QString &toolsFolder)
{
    return firstWorking(clock, candidates(QStringLiteral("yt-dlp"), toolsFolder), QStringLiteral("--version"),
                        toolsFolder, false)
        .future;
}

QFuture<std::optional<QString>> findFfmpeg(Clock &clock, const QString &toolsFolder)
{
    return firstWorking(clock, candidates(QStringLiteral("ffmpeg"), toolsFolder), QStringLiteral("-version"),
                        toolsFolder, true)
        .future;
}
