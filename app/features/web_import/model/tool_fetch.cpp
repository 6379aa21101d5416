/*
 * Downloads yt-dlp or an FFmpeg archive into a .part file, checks it, and only then puts the tool
 * where later runs look for it. Both paths share downloadWithFallback, which tries the Qt transfer
 * and then the system's curl, and expectedDigest, which supplies the SHA-256 the check demands.
 * yt-dlp is moved into place as a single file, while the archive is unpacked on a worker thread
 * and its ffmpeg is run once as proof. The shared run state carries progress, the last error for
 * the user and the stop flag, which is read again between the steps.
 */
#include "tool_fetch.h"

#include "features/web_import/model/archive_extract.h"
#include "features/web_import/model/tool_download.h"
#include "features/web_import/model/web_import_tools.h"

#include "core/network/checked_download.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

namespace {

using State = WebImporter::State;

// How an executable of this system begins.
QByteArray executableMagic()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("MZ");
#else
    // Two literals on purpose: \x takes all the hex digits that follow, and E is one, so "\x7fELF"
    // would read 7fE as a single character.
    return QByteArrayLiteral("\x7f" "ELF");
#endif
}

// A floor of 3 MiB (3 * 1048576), so that a short answer such as an error page does not pass for
// the program.
constexpr qint64 kYtDlpMinimumBytes = 3145728;
constexpr qint64 kFfmpegArchiveMinimumBytes = 52428800;

DownloadHooks hooksOf(const std::shared_ptr<State> &s)
{
    DownloadHooks hooks;
    hooks.clock = s->env.clock;
    hooks.stopped = [s] { return s->stopped(); };
    hooks.touch = [s] { s->touch(); };
    hooks.progress = [s](const WebImportProgress &p) { s->setProgress(p); };
    hooks.setClient = [s](QNetworkReply *reply) { s->client = reply; };
    return hooks;
}

// The system's curl, when the built-in transfer failed: its own proxy and
// certificate handling sometimes get through where the built-in one does not.
Async<DownloadOutcome> downloadWithCurl(std::shared_ptr<State> s, QUrl url, QString part, QString label)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    // downloadWithFallback has put the built-in transfer's error into lastError, so the user sees
    // the first cause and not only that curl is absent.
    if (curl.isEmpty())
        co_return DownloadOutcome{false, s->lastError.value_or(QString()) + QStringLiteral("\n(curl が見つかりません)")};
    // The poll below shows this file's size as progress, so what the failed transfer left must not
    // be counted.
    QFile::remove(part);
    s->setProgress(WebImportProgress{.step = WebImportProgress::Step::fetchingTool, .tool = label});
    // --fail turns an HTTP error status into a non-zero exit instead of a saved error page,
    // --proto-redir =https keeps redirects on https, and -- ends the options, so the address
    // cannot be read as one.
    const QStringList args{QStringLiteral("-L"), QStringLiteral("--fail"), QStringLiteral("--silent"),
                           QStringLiteral("--show-error"), QStringLiteral("--retry"), QStringLiteral("2"),
                           QStringLiteral("--connect-timeout"), QStringLiteral("30"), QStringLiteral("--proto-redir"),
                           QStringLiteral("=https"), QStringLiteral("-A"), QStringLiteral("Palvo"), QStringLiteral("-o"),
                           part, QStringLiteral("--"), url.toString()};
    RunningProcess process(s->clock());
    RunningProcess::Options options;
    options.workingFolder = QFileInfo(part).absolutePath();
    options.ownGroup = true;
    auto errors = std::make_shared<QString>();
    options.stderrChunk = [errors](const QString &chunk) { errors->append(chunk); };
    // The process lives in this coroutine's frame, so the state may hold its address only until
    // the wait below is over.
    s->proc = &process;
    const QFuture<ProcessRunner::Result> done = process.start(curl, args, std::move(options));
    // Once a second (1'000'000 microseconds), the size of the growing file stands in for the
    // progress output that --silent turns off. Until curl has made the file, the watchdog gets no
    // touch from here.
    const std::unique_ptr<ClockTimer> poll = s->clock().periodic(1'000'000, [s, part, label] {
        const QFileInfo info(part);
        if (!info.exists())
            return;
        s->touch();
        // Whole MiB, rounded to the nearest: 7864320 bytes are 7.5 and show as 8.
        s->setProgress(WebImportProgress{.step = WebImportProgress::Step::fetchingTool,
                                         .tool = label,
                                         .megabytes = qRound64(double(info.size()) / 1048576.0)});
    });
    const ProcessRunner::Result r = co_await done;
    s->proc = nullptr;
    if (!r.started || r.exitCode != 0) {
        QFile::remove(part);
        const QString why = r.started ? errors->trimmed() : r.error;
        s->write(QStringLiteral("!! curl: %1 ").arg(r.exitCode) + why);
        co_return DownloadOutcome{false, label + QStringLiteral(" を取れませんでした (curl %1)\n").arg(r.exitCode) + why
                                             + QLatin1Char('\n') + url.toString()};
    }
    co_return DownloadOutcome{true, {}};
}

// The published digest of `asset`: a pinned one (the variable `pinnedVariable`)
// wins, else the release's list.
Async<std::optional<QString>> expectedDigest(std::shared_ptr<State> s, QNetworkAccessManager *network,
                                             const char *pinnedVariable, QUrl list, QString asset, QString scratch,
                                             QString label)
{
    // Lower case, as publishedDigest gives its digests too. A variable that is unset or holds only
    // blanks counts as no pin.
    const QString pinned = qEnvironmentVariable(pinnedVariable).trimmed().toLower();
    if (!pinned.isEmpty())
        co_return std::optional<QString>(pinned);
    // Only the built-in transfer fetches the list; curl is not tried for it. When it cannot be
    // had, the digest stays empty, and ToolCheck refuses a file without one.
    const DownloadOutcome got = co_await downloadToFile(*network, list, scratch, label, hooksOf(s));
    std::optional<QString> digest;
    if (got.ok) {
        QFile f(scratch);
        if (f.open(QIODevice::ReadOnly))
            digest = publishedDigest(f.readAll(), asset);
    } else {
        s->write(QStringLiteral("!! ") + list.fileName() + QStringLiteral(": ") + got.error);
    }
    QFile::remove(scratch);
    co_return digest;
}

// The built-in transfer, then curl when it failed and the import goes on.
Async<DownloadOutcome> downloadWithFallback(std::shared_ptr<State> s, QNetworkAccessManager *network, QUrl url,
                                            QString part, QString label)
{
    DownloadOutcome got = co_await downloadToFile(*network, url, part, label, hooksOf(s));
    if (!got.ok && !s->stopped()) {
        // Set before curl is tried, because downloadWithCurl quotes it when there is no curl to
        // run.
        s->lastError = got.error;
        s->write(QStringLiteral("!! 内蔵の取得が失敗、curl で試す: ") + got.error);
        got = co_await downloadWithCurl(s, url, part, label);
    }
    co_return got;
}

} // namespace

Async<std::optional<QString>> fetchYtDlp(std::shared_ptr<State> s, QString toolsFolder)
{
    QNetworkAccessManager network;
    const QString target = QDir(toolsFolder).filePath(toolFileName(QStringLiteral("yt-dlp")));
    const QString part = target + QStringLiteral(".part");
    const QString asset = ytDlpAssetName();
    const QString release = toolsBaseUrl() + QStringLiteral("/yt-dlp/yt-dlp/releases/latest/download/");
    const QUrl url(release + asset);
    // Two rounds at most. A failed download, a refused check and a failed move each use one up,
    // and the next round starts again from the download and looks the digest up anew.
    for (int attempt = 0; attempt < 2 && !s->stopped(); ++attempt) {
        const DownloadOutcome got = co_await downloadWithFallback(s, &network, url, part, QStringLiteral("yt-dlp"));
        if (s->stopped())
            break;
        if (!got.ok) {
            s->lastError = got.error;
            continue;
        }
        ToolCheck check;
        check.minimumBytes = kYtDlpMinimumBytes;
        check.magic = executableMagic();
        check.expectedSha256 = co_await expectedDigest(s, &network, "PALVO_YTDLP_SHA256",
                                                       QUrl(release + QStringLiteral("SHA2-256SUMS")), asset,
                                                       part + QStringLiteral(".sums"), QStringLiteral("yt-dlp"));
        if (const std::optional<QString> refused = checkDownloadedTool(part, QStringLiteral("yt-dlp"), check)) {
            s->lastError = *refused;
            s->write(QStringLiteral("!! ") + *refused);
            continue;
        }
        // The part file lies in the target's own folder and takes the real name only here, after
        // the checks, so findYtDlp does not come upon a half-written or refused download.
        if (placeDownloadedFile(part, target) != PlacedFile::ok) {
            s->lastError = QStringLiteral("yt-dlp: 置き場所に移せませんでした。");
            continue;
        }
        s->write(QStringLiteral("yt-dlp: %1 MB 取得").arg(double(QFileInfo(target).size()) / 1048576.0, 0, 'f', 1));
        co_return std::optional<QString>(target);
    }
    // Reached when both rounds failed or the run was stopped; a stop can leave a downloaded but
    // unchecked part file.
    QFile::remove(part);
    co_return std::optional<QString>();
}

Async<std::optional<QString>> fetchFfmpeg(std::shared_ptr<State> s, QString toolsFolder, QUrl source)
{
    const QString label = QStringLiteral("ffmpeg");
    const QString part = QDir(toolsFolder).filePath(QStringLiteral("ffmpeg-archive.part"));
    const auto cleanUp = qScopeGuard([part] { QFile::remove(part); });
    QNetworkAccessManager network;
    const DownloadOutcome got = co_await downloadWithFallback(s, &network, source, part, label);
    if (s->stopped())
        co_return std::optional<QString>();
    if (!got.ok) {
        s->lastError = got.error;
        co_return std::optional<QString>();
    }
    ToolCheck check;
    check.minimumBytes = kFfmpegArchiveMinimumBytes; // the format is for libarchive to tell
    const QUrl digestList = ffmpegDigestListUrl(source);
    check.expectedSha256 = co_await expectedDigest(s, &network, "PALVO_FFMPEG_SHA256", digestList, source.fileName(),
                                                   part + QStringLiteral(".sums"), label);
    if (s->stopped())
        co_return std::optional<QString>();
    if (const std::optional<QString> refused = checkDownloadedTool(part, label, check)) {
        s->lastError = *refused;
        s->write(QStringLiteral("!! ") + *refused);
        co_return std::optional<QString>();
    }
    s->write(label + QStringLiteral(": %1 MB 取得").arg(double(QFileInfo(part).size()) / 1048576.0, 0, 'f', 1));
    s->setProgress(WebImportProgress{.step = WebImportProgress::Step::unpackingTool, .tool = QStringLiteral("ffmpeg")});

    ToolExtraction job;
    job.archive = part;
    job.folder = toolsFolder;
    // ffmpeg must come first: the path that is probed and returned is built from names.first().
    job.names = QStringList{toolFileName(QStringLiteral("ffmpeg")), toolFileName(QStringLiteral("ffprobe"))};
    // The worker only reaches the run through the event loop, and never keeps it alive.
    const std::weak_ptr<State> weak = s;
    // For the worker to call: the step is queued for the application object's thread and runs
    // there later. If the run is gone by then, the lock fails and the step is dropped.
    const auto onUiThread = [weak](std::function<void(State &)> step) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, step = std::move(step)] {
                if (const std::shared_ptr<State> run = weak.lock())
                    step(*run);
            },
            Qt::QueuedConnection);
    };
    // The worker gets the flag itself and not the state, so it can still read it when the run is
    // gone and never becomes the state's last owner.
    const std::shared_ptr<std::atomic<bool>> halt = s->halt;
    QFuture<ToolExtractionResult> extracting = QtConcurrent::run([job, halt, onUiThread] {
        return extractTools(
            job, *halt,
            [onUiThread](const QString &name) {
                onUiThread([name](State &run) {
                    run.touch();
                    run.setProgress(WebImportProgress{.step = WebImportProgress::Step::unpackingTool, .tool = name});
                });
            },
            [onUiThread] { onUiThread([](State &run) { run.touch(); }); });
    });
    // The frame waits here until the worker is done, so cleanUp does not delete the archive while
    // it is being read.
    const ToolExtractionResult taken = co_await extracting;
    // Asked before the result is looked at, so that a halted extraction ends as a stop and leaves
    // no error text.
    if (s->stopped())
        co_return std::optional<QString>();
    std::optional<QString> why;
    if (taken.error) {
        why = QStringLiteral("ffmpeg を用意できませんでした: ") + *taken.error;
    } else if (!taken.missing.isEmpty()) {
        const QString container = source.fileName().endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)
                                      ? QStringLiteral("zip")
                                      : QStringLiteral("アーカイブ");
        why = QStringLiteral("ffmpeg: ") + container + QStringLiteral(" に ") + taken.missing.join(QStringLiteral(" と "))
              + QStringLiteral(" が入っていませんでした。");
    }
    if (why) {
        s->lastError = why;
        s->write(QStringLiteral("!! ") + *why);
        co_return std::optional<QString>();
    }
    for (const QString &name : taken.extracted)
        s->write(QStringLiteral("zip から取り出した: ") + name);
    const QString ffmpeg = QDir(toolsFolder).filePath(job.names.first());
    const QStringList versionArgument{QStringLiteral("-version")};
    const QFuture<bool> probing = toolWorks(s->clock(), ffmpeg, versionArgument, toolsFolder);
    const bool works = co_await probing;
    // Both files go, though only ffmpeg was run: findFfmpeg passes over a tools folder without the
    // pair, so the next import does not spend time probing this build again.
    if (!works) {
        // A build for another system, say: no use keeping it.
        for (const QString &name : job.names)
            QFile::remove(QDir(toolsFolder).filePath(name));
        s->lastError = QStringLiteral("ffmpeg: 取り出した ffmpeg が動きませんでした。");
        s->write(QStringLiteral("!! ") + *s->lastError);
        co_return std::optional<QString>();
    }
    co_return std::optional<QString>(ffmpeg);
}
