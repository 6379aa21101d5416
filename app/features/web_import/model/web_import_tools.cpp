#include "web_import_tools.h"

#include "core/async/coro.h"
#include "core/platform/process_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>

namespace {

// Where a package manager's shim stands for a program (...\scoop\shims\x.exe
// beside x.shim naming the real one): that program; else the path itself.
QString resolveShim(const QString &path)
{
    const QString lower = path.toLower();
    if (!lower.contains(QStringLiteral("\\scoop\\shims\\")) || !lower.endsWith(QStringLiteral(".exe")))
        return path;
    QFile shim(path.left(path.size() - 4) + QStringLiteral(".shim"));
    if (!shim.open(QIODevice::ReadOnly | QIODevice::Text))
        return path;
    static const QRegularExpression line(QStringLiteral("^\\s*path\\s*=\\s*\"?(.*?)\"?\\s*$"));
    for (const QString &text : QString::fromUtf8(shim.readAll()).split(QLatin1Char('\n'))) {
        const QString target = line.match(text).captured(1);
        if (!target.isEmpty() && QFileInfo(target).isFile())
            return target;
    }
    return path;
}

// The places a tool is looked for when neither the tools folder nor the search
// has it; only the Windows build knows such places.
QStringList fixedPlaces(const QString &tool)
{
#ifdef Q_OS_WIN
    const QString shim = QDir::toNativeSeparators(QDir::homePath()) + QStringLiteral("\\scoop\\shims\\") + tool
                         + QStringLiteral(".exe");
    const QString bin = QStringLiteral("C:\\ffmpeg\\bin\\") + tool + QStringLiteral(".exe");
    return tool == QLatin1String("ffmpeg") ? QStringList{bin, shim} : QStringList{shim, bin};
#else
    Q_UNUSED(tool);
    return {};
#endif
}

// The system's search (PATH), then the fixed places.
std::optional<QString> lookUp(const QString &tool)
{
    const QString onPath = QStandardPaths::findExecutable(tool);
    if (!onPath.isEmpty())
        return QFileInfo(onPath).absoluteFilePath();
    for (const QString &place : fixedPlaces(tool)) {
        if (QFileInfo(place).isFile())
            return place;
    }
    return std::nullopt;
}

// The tools folder's own copy first: the failure text tells the family to put
// one there. It must answer; otherwise what the search finds must.
Async<std::optional<QString>> findTool(Clock &clock, QString tool, QString argument, QString toolsFolder,
                                       bool needsPair)
{
    const QStringList arguments{argument};
    const QString own = QDir(toolsFolder).filePath(toolFileName(tool));
    if (QFileInfo(own).isFile() && (!needsPair || hasFfmpegPair(toolsFolder))) {
        const QFuture<bool> probing = toolWorks(clock, own, arguments, toolsFolder);
        if (co_await probing)
            co_return std::optional<QString>(own);
    }
    const std::optional<QString> found = lookUp(tool);
    if (!found)
        co_return std::optional<QString>();
    const QString program = resolveShim(*found);
    if (needsPair && !hasFfmpegPair(QFileInfo(program).absolutePath()))
        co_return std::optional<QString>();
    const QFuture<bool> probing = toolWorks(clock, program, arguments, toolsFolder);
    if (co_await probing)
        co_return std::optional<QString>(program);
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
    return findTool(clock, QStringLiteral("yt-dlp"), QStringLiteral("--version"), toolsFolder, false).future;
}

QFuture<std::optional<QString>> findFfmpeg(Clock &clock, const QString &toolsFolder)
{
    return findTool(clock, QStringLiteral("ffmpeg"), QStringLiteral("-version"), toolsFolder, true).future;
}
