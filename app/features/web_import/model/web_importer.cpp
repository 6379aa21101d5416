#include "web_importer.h"

#include "features/web_import/model/archive_extract.h"
#include "features/web_import/model/import_cookies.h"
#include "features/web_import/model/import_log.h"
#include "features/web_import/model/tool_download.h"
#include "features/web_import/model/web_import_tools.h"

#include "core/async/coro.h"
#include "core/errors.h"
#include "core/network/checked_download.h"
#include "core/platform/process_runner.h"
#include "core/time/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace {

int g_activeRuns = 0;

qint64 epochMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString lastNonBlankLine(const QString &text)
{
    const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (!it->trimmed().isEmpty())
            return it->trimmed();
    return {};
}

} // namespace

std::optional<WebImportProgress> progressFromLine(const QString &line)
{
    // By hand rather than with regular expressions: yt-dlp prints a line per update.
    static const QString download = QStringLiteral("[download]");
    static const QString downloading = QStringLiteral("落としています… ");
    static const QString unknown = QStringLiteral("落としています… ?%");
    static const QString merging = QStringLiteral("まとめています…");
    const QStringView view(line);
    bool tagged = false; // a download, merge or audio tag without a percentage
    for (qsizetype at = view.indexOf(u'['); at >= 0; at = view.indexOf(u'[', at + 1)) {
        const QStringView tail = view.mid(at);
        if (!tail.startsWith(download)) {
            tagged = tagged || tail.startsWith(u"[Merger]") || tail.startsWith(u"[ExtractAudio]");
            continue;
        }
        tagged = true;
        qsizetype i = download.size();
        while (i < tail.size() && tail.at(i).isSpace())
            ++i;
        const qsizetype digits = i;
        while (i < tail.size() && ((tail.at(i) >= u'0' && tail.at(i) <= u'9') || tail.at(i) == u'.'))
            ++i;
        if (digits == download.size() || digits == i || i >= tail.size() || tail.at(i) != u'%')
            continue;
        // Digits with at most one point; anything else ("1.2.3") is no number.
        double value = 0;
        double scale = 0;
        bool ok = false;
        for (qsizetype k = digits; k < i; ++k) {
            const char16_t c = tail.at(k).unicode();
            if (c == u'.') {
                if (scale != 0) {
                    ok = false;
                    break;
                }
                scale = 1;
                continue;
            }
            ok = true;
            if (scale == 0) {
                value = value * 10 + (c - u'0');
            } else {
                scale /= 10;
                value += (c - u'0') * scale;
            }
        }
        if (!ok || !std::isfinite(value))
            return WebImportProgress{unknown, std::nullopt};
        QString text;
        text.reserve(downloading.size() + 5);
        text += downloading;
        text += QString::number(qRound64(value));
        text += u'%';
        return WebImportProgress{std::move(text), value / 100.0};
    }
    if (tagged)
        return WebImportProgress{merging, std::nullopt};
    return std::nullopt;
}

QString importFailureText(int exitCode, const QString &errorOutput, const std::optional<QString> &lastError,
                          const QString &logPath)
{
    static const QRegularExpression noFfmpeg(QStringLiteral("ffmpeg (is )?not (installed|available|found)"));
    const QString lower = errorOutput.toLower();
    const QString last = lastNonBlankLine(errorOutput);
    const QString tail = last.isEmpty() ? QString() : QStringLiteral("\n\n-- yt-dlp --\n") + last;
    const QString logPart = logPath.isEmpty() ? QString() : QStringLiteral("\n\n経過: ") + logPath;
    const auto has = [&lower](const char *s) { return lower.contains(QLatin1String(s)); };
    if (has("login required") || has("requested content is not available") || has("rate-limit")
        || has("empty media response"))
        return QStringLiteral("ログインが要るか、見られない投稿のようです。\n"
                              "ブラウザでその投稿が見えているか確かめて、もう一度試してください。")
               + tail + logPart;
    if (has("unsupported url"))
        return QStringLiteral("このページからは取り込めません。投稿そのもののページで試してください。") + tail + logPart;
    if (noFfmpeg.match(lower).hasMatch() || has("requested merging of multiple formats but ffmpeg"))
        return QStringLiteral("ffmpeg を用意できませんでした。")
               + (lastError ? QStringLiteral("\n") + *lastError : QString())
               + QStringLiteral("\n自分で入れることもできます（%1 と %2 を同じフォルダに置いて PATH に通す）。")
                     .arg(toolFileName(QStringLiteral("ffmpeg")), toolFileName(QStringLiteral("ffprobe")))
               + tail + logPart;
    return QStringLiteral("取り込めませんでした (code %1)").arg(exitCode) + tail + logPart;
}

QStringList ytDlpArguments(const QString &url, const QString &inbox, const QString &resultFile,
                           const std::optional<QString> &ffmpeg, const std::optional<QString> &cookieFile)
{
    QStringList args{QStringLiteral("--no-playlist"),
                     QStringLiteral("--force-overwrites"),
                     QStringLiteral("--no-continue"),
                     QStringLiteral("--newline"),
                     QStringLiteral("--no-color"),
                     QStringLiteral("--windows-filenames"),
                     QStringLiteral("--print-to-file"),
                     QStringLiteral("after_move:filepath"),
                     resultFile,
                     QStringLiteral("-f"),
                     ffmpeg ? QStringLiteral("bv*[height<=1080][ext=mp4]+ba[ext=m4a]/bv*[height<=1080]+ba/b[height<=1080]/b")
                            : QStringLiteral("b[height<=1080]/b"),
                     QStringLiteral("--merge-output-format"),
                     QStringLiteral("mp4"),
                     QStringLiteral("-o"),
                     inbox + QStringLiteral("/%(title).80B [%(id)s].%(ext)s")};
    if (ffmpeg)
        args << QStringLiteral("--ffmpeg-location") << QFileInfo(*ffmpeg).absolutePath();
    if (cookieFile)
        args << QStringLiteral("--cookies") << *cookieFile;
    args << QStringLiteral("--") << url;
    return args;
}

// Shared by the importer and its run, which may outlive it.
struct WebImporter::State
{
    WebImportEnv env;
    QPointer<WebImporter> owner;
    WebImportProgress progress{QStringLiteral("準備中…"), std::nullopt};
    QString stage = QStringLiteral("準備中");
    qint64 lastProgressAtUs = 0;
    bool cancelled = false;
    std::optional<QString> stalledStage;
    std::optional<QString> lastError;
    // This run's own folder in the share inbox: two runs of one link never write one file.
    QString runFolder;
    RunningProcess *proc = nullptr;
    QPointer<QNetworkReply> client;
    std::unique_ptr<ClockTimer> watchdog;
    // The stop as work on other threads sees it.
    std::shared_ptr<std::atomic<bool>> halt = std::make_shared<std::atomic<bool>>(false);
    ImportRunLog log;

    Clock &clock() const { return *env.clock; }
    void touch() { lastProgressAtUs = clock().nowUs(); }
    void write(const QString &message) const { log.write(message); }
    void setProgress(WebImportProgress p)
    {
        progress = std::move(p);
        if (owner)
            Q_EMIT owner->progressChanged(progress);
    }
    void mark(const QString &name, std::optional<QString> show = std::nullopt, std::optional<double> ratio = std::nullopt)
    {
        stage = name;
        touch();
        write(QStringLiteral("→ ") + name);
        if (show)
            setProgress(WebImportProgress{*show, ratio});
    }
    bool stopped() const { return cancelled || stalledStage.has_value(); }
    void stopProcess()
    {
        halt->store(true);
        if (proc)
            proc->stop();
        if (client)
            client->abort();
    }
    void startWatchdog(const std::shared_ptr<State> &self)
    {
        watchdog.reset();
        std::weak_ptr<State> weak = self;
        watchdog = clock().periodic(kImportWatchdogPeriodUs, [weak] {
            const std::shared_ptr<State> s = weak.lock();
            if (!s)
                return;
            const qint64 idleUs = s->clock().nowUs() - s->lastProgressAtUs;
            if (idleUs <= kImportStallUs)
                return;
            s->write(QStringLiteral("!! %1 のまま %2 秒。打ち切る").arg(s->stage).arg(idleUs / 1'000'000));
            s->watchdog.reset();
            s->stalledStage = s->stage;
            s->cancelled = true;
            s->stopProcess();
        });
    }
};

namespace {

using State = WebImporter::State;

QString inboxOf(const State &s)
{
    return QDir(s.env.supportFolder).filePath(QStringLiteral("share_inbox"));
}

// The cookie text in an owner-only file of its own, removed when it goes.
std::unique_ptr<QTemporaryFile> writeCookieFile(const QString &folder, const QString &pattern, const QString &text)
{
    QDir().mkpath(folder);
    auto file = std::make_unique<QTemporaryFile>(QDir(folder).filePath(pattern));
    if (!file->open())
        throw std::runtime_error("Cookie ファイルを作れません: " + file->errorString().toStdString());
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = text.toUtf8();
    if (file->write(bytes) != bytes.size() || !file->flush())
        throw std::runtime_error("Cookie ファイルを書けません: " + file->errorString().toStdString());
    return file;
}

QString stallText(const State &s)
{
    return QStringLiteral("「") + *s.stalledStage + QStringLiteral("」のまま 3 分すすみませんでした。\n詳しくは import.log を見てください:\n")
           + s.log.path();
}

// A stalled or cancelled run starts nothing more.
WebImportResult stoppedResult(const State &s)
{
    return WebImportResult{{}, s.stalledStage ? stallText(s) : QStringLiteral("やめました。")};
}

// A folder of the run's own in the share inbox, made once; empty when it cannot be made.
QString runFolderOf(State &s)
{
    if (!s.runFolder.isEmpty())
        return s.runFolder;
    const QString inbox = inboxOf(s);
    QDir().mkpath(inbox);
    QTemporaryDir made(QDir(inbox).filePath(QStringLiteral("run-XXXXXX")));
    if (!made.isValid()) {
        s.write(QStringLiteral("!! 取り込み用のフォルダを作れない: ") + made.errorString());
        return {};
    }
    made.setAutoRemove(false);
    s.runFolder = made.path();
    s.write(QStringLiteral("run folder = ") + s.runFolder);
    return s.runFolder;
}

Async<WebImportResult> attempt(std::shared_ptr<State> s, QString url, QString ytDlp, std::optional<QString> ffmpeg,
                               std::optional<QString> cookieFile)
{
    const QString inbox = runFolderOf(*s);
    if (inbox.isEmpty())
        co_return WebImportResult{{}, QStringLiteral("取り込み用のフォルダを作れませんでした。\n詳しくは import.log を見てください:\n")
                                          + s->log.path()};
    const QString resultFile = inbox + QStringLiteral("/.result_%1.txt").arg(epochMicros());
    auto errors = std::make_shared<QString>();
    int exitCode = -1;
    if (!s->stopped()) {
        const QStringList args = ytDlpArguments(url, inbox, resultFile, ffmpeg, cookieFile);
        s->mark(QStringLiteral("yt-dlp を起動"), QStringLiteral("つないでいます…"));
        s->write(QStringLiteral("exe  = ") + ytDlp);
        s->write(QStringLiteral("args = ") + args.join(QLatin1Char(' ')));
        RunningProcess process(s->clock());
        RunningProcess::Options options;
        options.workingFolder = inbox; // never a yt-dlp.conf of wherever the program started
        options.ownGroup = true;
        options.stdoutLine = [s](const QString &line) {
            s->write(QStringLiteral("yt-dlp: ") + line);
            s->touch();
            if (std::optional<WebImportProgress> p = progressFromLine(line))
                s->setProgress(std::move(*p));
        };
        options.stderrChunk = [s, errors](const QString &chunk) {
            errors->append(chunk);
            s->touch();
            s->write(QStringLiteral("yt-dlp[err]: ") + chunk.trimmed());
        };
        s->proc = &process;
        QFuture<ProcessRunner::Result> done = process.start(ytDlp, args, std::move(options));
        if (process.pid() > 0)
            s->mark(QStringLiteral("yt-dlp 実行中 (pid %1)").arg(process.pid()), QStringLiteral("つないでいます…"));
        const ProcessRunner::Result r = co_await done;
        s->proc = nullptr;
        if (!r.started)
            errors->append(r.error);
        exitCode = r.exitCode;
        s->mark(QStringLiteral("yt-dlp 終了 (code %1)").arg(exitCode));
    }
    if (s->stopped())
        co_return stoppedResult(*s);
    QStringList kept;
    QFile result(resultFile);
    if (result.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(result.readAll()).split(QLatin1Char('\n'));
        result.close();
        const qsizetype count = lines.size() - (lines.last().isEmpty() ? 1 : 0);
        s->write(QStringLiteral("result ファイル: %1 行").arg(count));
        for (const QString &raw : lines) {
            const QString path = raw.trimmed();
            if (path.isEmpty())
                continue;
            const bool exists = QFileInfo(path).isFile();
            s->write(QStringLiteral("  \"%1\" exists=%2").arg(path, exists ? QStringLiteral("true") : QStringLiteral("false")));
            if (exists)
                kept << path;
        }
        QFile::remove(resultFile);
    } else {
        s->write(QStringLiteral("!! result ファイルが無い: ") + resultFile);
    }
    if (!kept.isEmpty()) {
        s->mark(QStringLiteral("ライブラリへ渡す"), QStringLiteral("取り込みます…"), 1.0);
        co_return WebImportResult{kept, std::nullopt};
    }
    co_return WebImportResult{{}, importFailureText(exitCode, *errors, s->lastError, s->log.path())};
}

// How an executable of this system begins.
QByteArray executableMagic()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("MZ");
#else
    return QByteArrayLiteral("\x7f" "ELF");
#endif
}

constexpr qint64 kYtDlpMinimumBytes = 3145728;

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
    if (curl.isEmpty())
        co_return DownloadOutcome{false, s->lastError.value_or(QString()) + QStringLiteral("\n(curl が見つかりません)")};
    QFile::remove(part);
    s->setProgress(WebImportProgress{label + QStringLiteral(" を取ってきます…"), std::nullopt});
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
    s->proc = &process;
    const QFuture<ProcessRunner::Result> done = process.start(curl, args, std::move(options));
    const std::unique_ptr<ClockTimer> poll = s->clock().periodic(1'000'000, [s, part, label] {
        const QFileInfo info(part);
        if (!info.exists())
            return;
        s->touch();
        s->setProgress(WebImportProgress{
            label + QStringLiteral(" を取ってきます… %1 MB").arg(qRound64(double(info.size()) / 1048576.0)), std::nullopt});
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
    const QString pinned = qEnvironmentVariable(pinnedVariable).trimmed().toLower();
    if (!pinned.isEmpty())
        co_return std::optional<QString>(pinned);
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
        s->lastError = got.error;
        s->write(QStringLiteral("!! 内蔵の取得が失敗、curl で試す: ") + got.error);
        got = co_await downloadWithCurl(s, url, part, label);
    }
    co_return got;
}

// Downloads yt-dlp into the tools folder; only a file whose size, beginning and
// digest pass is renamed into place and made executable.
Async<std::optional<QString>> fetchYtDlp(std::shared_ptr<State> s, QString toolsFolder)
{
    QNetworkAccessManager network;
    const QString target = QDir(toolsFolder).filePath(toolFileName(QStringLiteral("yt-dlp")));
    const QString part = target + QStringLiteral(".part");
    const QString asset = ytDlpAssetName();
    const QString release = toolsBaseUrl() + QStringLiteral("/yt-dlp/yt-dlp/releases/latest/download/");
    const QUrl url(release + asset);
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
        if (placeDownloadedFile(part, target) != PlacedFile::ok) {
            s->lastError = QStringLiteral("yt-dlp: 置き場所に移せませんでした。");
            continue;
        }
        s->write(QStringLiteral("yt-dlp: %1 MB 取得").arg(double(QFileInfo(target).size()) / 1048576.0, 0, 'f', 1));
        co_return std::optional<QString>(target);
    }
    QFile::remove(part);
    co_return std::optional<QString>();
}

constexpr qint64 kFfmpegArchiveMinimumBytes = 52428800;

// Downloads an FFmpeg build and takes ffmpeg and ffprobe out of it into the
// tools folder; the archive is checked (size, digest) before it is opened and
// is gone afterwards in every outcome.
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
    s->setProgress(WebImportProgress{QStringLiteral("ffmpeg を取り出しています…"), std::nullopt});

    ToolExtraction job;
    job.archive = part;
    job.folder = toolsFolder;
    job.names = QStringList{toolFileName(QStringLiteral("ffmpeg")), toolFileName(QStringLiteral("ffprobe"))};
    // The worker only reaches the run through the event loop, and never keeps it alive.
    const std::weak_ptr<State> weak = s;
    const auto onUiThread = [weak](std::function<void(State &)> step) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, step = std::move(step)] {
                if (const std::shared_ptr<State> run = weak.lock())
                    step(*run);
            },
            Qt::QueuedConnection);
    };
    const std::shared_ptr<std::atomic<bool>> halt = s->halt;
    QFuture<ToolExtractionResult> extracting = QtConcurrent::run([job, halt, onUiThread] {
        return extractTools(
            job, *halt,
            [onUiThread](const QString &name) {
                onUiThread([name](State &run) {
                    run.touch();
                    run.setProgress(WebImportProgress{name + QStringLiteral(" を取り出しています…"), std::nullopt});
                });
            },
            [onUiThread] { onUiThread([](State &run) { run.touch(); }); });
    });
    const ToolExtractionResult taken = co_await extracting;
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

Async<WebImportResult> tools(std::shared_ptr<State> s, QString url, std::optional<QString> cookieFile,
                             std::optional<QString> copyFile)
{
    const QString toolsFolder = webImportToolsDir(s->env.supportFolder);
    s->mark(QStringLiteral("yt-dlp をさがす"), QStringLiteral("yt-dlp をさがしています…"));
    std::optional<QString> ytDlp = co_await findYtDlp(s->clock(), toolsFolder);
    s->write(QStringLiteral("findYtDlp = ") + ytDlp.value_or(QStringLiteral("見つからない")));
    if (s->stopped())
        co_return stoppedResult(*s);
    if (!ytDlp) {
        s->mark(QStringLiteral("yt-dlp を取ってくる"));
        ytDlp = co_await fetchYtDlp(s, toolsFolder);
        s->write(QStringLiteral("fetchYtDlp = ") + ytDlp.value_or(QStringLiteral("取れなかった")));
        if (s->stopped())
            co_return stoppedResult(*s);
    }
    if (!ytDlp) {
        QString text = QStringLiteral("yt-dlp を用意できませんでした。\n");
        if (s->lastError)
            text += QLatin1Char('\n') + *s->lastError + QLatin1Char('\n');
        text += QStringLiteral("\n%1 をここに置けば、取ってこずにそれを使います:\n").arg(toolFileName(QStringLiteral("yt-dlp")))
                + QDir::toNativeSeparators(toolsFolder) + QStringLiteral("\n配っている場所: ") + s->env.releasePage;
        co_return WebImportResult{{}, text};
    }
    s->mark(QStringLiteral("ffmpeg をさがす"), QStringLiteral("ffmpeg をさがしています…"));
    std::optional<QString> ffmpeg = co_await findFfmpeg(s->clock(), toolsFolder);
    s->write(QStringLiteral("findFfmpeg = ") + ffmpeg.value_or(QStringLiteral("見つからない")));
    if (s->stopped())
        co_return stoppedResult(*s);
    if (const QString source = ffmpegArchiveUrl(); !ffmpeg && !source.isEmpty()) {
        s->mark(QStringLiteral("ffmpeg を取ってくる"));
        ffmpeg = co_await fetchFfmpeg(s, toolsFolder, QUrl(source));
        s->write(QStringLiteral("fetchFfmpeg = ") + ffmpeg.value_or(QStringLiteral("取れなかった (続ける)")));
        if (s->stopped())
            co_return stoppedResult(*s);
    }
    WebImportResult result = co_await attempt(s, url, *ytDlp, ffmpeg, cookieFile);
    if (!result.ok() && copyFile && !s->stopped()) {
        s->write(QStringLiteral("Cookie 付きで失敗。sessionid を外して試し直す"));
        s->mark(QStringLiteral("もう一度試す"), QStringLiteral("もう一度試しています…"));
        WebImportResult retry = co_await attempt(s, url, *ytDlp, ffmpeg, copyFile);
        if (retry.ok())
            result = std::move(retry);
    }
    co_return result;
}

Async<WebImportResult> runImport(std::shared_ptr<State> s, QString url, std::optional<QString> packed)
{
    ++g_activeRuns;
    WebImportResult result;
    std::unique_ptr<QTemporaryFile> cookies;
    std::unique_ptr<QTemporaryFile> copy;
    std::exception_ptr failed;
    try {
        s->log = ImportRunLog::open(s->env.supportFolder);
        s->write(QStringLiteral("==== 取り込み開始 ===="));
        s->write(QStringLiteral("url = ") + url);
        s->write(QStringLiteral("cookie = ")
                 + (packed && !packed->isEmpty() ? QStringLiteral("%1 文字").arg(packed->size()) : QStringLiteral("なし")));
        s->startWatchdog(s);
        if (packed && !packed->isEmpty()) {
            s->mark(QStringLiteral("Cookie を戻す"));
            const Result<QString, QString> text = unpackCookies(*packed);
            if (!text.ok())
                throw std::runtime_error(text.error().toStdString());
            cookies = writeCookieFile(s->env.tempFolder, QStringLiteral("palvo-cookies-XXXXXX.txt"), text.value());
            s->write(cookieSummary(text.value()));
            if (const std::optional<QString> without = withoutSessionCookie(text.value()))
                copy = writeCookieFile(s->env.tempFolder, QStringLiteral("palvo-cookies-g-XXXXXX.txt"), *without);
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed) {
        try {
            // Named first: a temporary inside the co_await expression trips the compiler.
            std::optional<QString> cookiePath;
            std::optional<QString> copyPath;
            if (cookies)
                cookiePath = cookies->fileName();
            if (copy)
                copyPath = copy->fileName();
            result = co_await tools(s, url, cookiePath, copyPath);
            if (result.ok())
                s->write(QStringLiteral("==== 成功: %1 本 ====").arg(result.paths.size()));
            else
                s->write(QStringLiteral("==== 失敗: ") + result.error.value_or(QString()) + QStringLiteral(" ===="));
        } catch (...) {
            failed = std::current_exception();
        }
    }
    if (failed) {
        const QString text = errorText(failed);
        s->write(QStringLiteral("!! 例外: ") + text);
        result = WebImportResult{{}, text};
    }
    s->watchdog.reset();
    // The process has ended: what a cancelled or failed run left (a .part, a half merge) goes.
    if (!result.ok() && !s->runFolder.isEmpty() && !QDir(s->runFolder).removeRecursively())
        s->write(QStringLiteral("!! 取り込み用のフォルダを消せない: ") + s->runFolder);
    if (cookies)
        cookies->remove();
    if (copy)
        copy->remove();
    --g_activeRuns;
    co_return result;
}

} // namespace

int activeWebImportRuns()
{
    return g_activeRuns;
}

WebImporter::WebImporter(WebImportEnv env, QObject *parent) : QObject(parent), m_state(std::make_shared<State>())
{
    m_state->env = std::move(env);
    m_state->owner = this;
    m_state->touch();
}

WebImporter::~WebImporter()
{
    dispose();
}

QFuture<WebImportResult> WebImporter::run(const QString &url, const std::optional<QString> &packedCookies)
{
    return runImport(m_state, url, packedCookies).future;
}

void WebImporter::cancel()
{
    m_state->cancelled = true;
    m_state->write(QStringLiteral("やめる が押された"));
    m_state->stopProcess();
}

void WebImporter::dispose()
{
    m_state->watchdog.reset();
    m_state->owner = nullptr;
}

WebImportProgress WebImporter::progress() const
{
    return m_state->progress;
}
