/*
 * Runs a web import as a chain of coroutines: runImport opens the log and writes the cookie files,
 * tools finds or fetches yt-dlp and ffmpeg, and attempt starts yt-dlp and collects the files it
 * made. They work on one shared State, which also holds the running process, the last error and
 * the run's folder. Between the steps they ask whether the run was stopped, and a stopped run
 * returns stoppedResult. Failures come back as a result with a text for the user, after runImport
 * has cleared up. WebImporter is the handle that starts, cancels and watches the run.
 */
#include "web_importer.h"

#include "features/web_import/model/import_cookies.h"
#include "features/web_import/model/import_run_state.h"
#include "features/web_import/model/tool_download.h"
#include "features/web_import/model/tool_fetch.h"
#include "features/web_import/model/web_import_tools.h"

#include "core/async/coro.h"
#include "core/errors.h"
#include "core/platform/process_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <chrono>
#include <exception>
#include <stdexcept>

namespace {

// A plain int, so runs have to start and finish on one thread.
int g_activeRuns = 0;

qint64 epochMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

using State = WebImporter::State;
using Step = WebImportProgress::Step;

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
    // yt-dlp reads the file by name while this object still has it open, so the text must leave
    // Qt's buffer first. A short write counts as a failure too.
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
    // Without this the folder would be deleted when `made` goes out of scope. From here on
    // runImport removes it, and only after a failed import; the retry in tools uses the same
    // folder.
    made.setAutoRemove(false);
    s.runFolder = made.path();
    s.write(QStringLiteral("run folder = ") + s.runFolder);
    return s.runFolder;
}

Async<WebImportResult> attempt(std::shared_ptr<State> s, QString url, QString ytDlp, std::optional<QString> ffmpeg,
                               std::optional<QString> cookieFile)
{
    // One run of yt-dlp. Success is judged by the files listed in resultFile; the exit code serves
    // only the log and the failure text.
    const QString inbox = runFolderOf(*s);
    if (inbox.isEmpty())
        co_return WebImportResult{{}, QStringLiteral("取り込み用のフォルダを作れませんでした。\n詳しくは import.log を見てください:\n")
                                          + s->log.path()};
    const QString resultFile = inbox + QStringLiteral("/.result_%1.txt").arg(epochMicros());
    auto errors = std::make_shared<QString>();
    int exitCode = -1;
    if (!s->stopped()) {
        const QStringList args = ytDlpArguments(url, inbox, resultFile, ffmpeg, cookieFile);
        s->mark(QStringLiteral("yt-dlp を起動"), WebImportProgress{.step = Step::connecting});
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
        // Chunks need not end at a line break, so they are collected untrimmed for
        // importFailureText; only the log's copy is trimmed.
        options.stderrChunk = [s, errors](const QString &chunk) {
            errors->append(chunk);
            s->touch();
            s->write(QStringLiteral("yt-dlp[err]: ") + chunk.trimmed());
        };
        // The process object lives in this block, so the state's pointer to it is cleared right
        // after the wait, before the block ends.
        s->proc = &process;
        QFuture<ProcessRunner::Result> done = process.start(ytDlp, args, std::move(options));
        if (process.pid() > 0)
            s->mark(QStringLiteral("yt-dlp 実行中 (pid %1)").arg(process.pid()), WebImportProgress{.step = Step::connecting});
        const ProcessRunner::Result r = co_await done;
        s->proc = nullptr;
        if (!r.started)
            errors->append(r.error);
        exitCode = r.exitCode;
        s->mark(QStringLiteral("yt-dlp 終了 (code %1)").arg(exitCode));
    }
    // Asked before the result file is read: files finished before a cancel are not handed over,
    // and runImport removes them with the folder.
    if (s->stopped())
        co_return stoppedResult(*s);
    QStringList kept;
    QFile result(resultFile);
    if (result.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(result.readAll()).split(QLatin1Char('\n'));
        result.close();
        // A final newline gives split one empty piece too many: "a\nb\n" makes three pieces and
        // counts 2, "a\nb" makes two and counts 2, an empty file makes one and counts 0. There is
        // at least one piece, so last() has something to return.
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
        // The list lies beside the media files in a folder that stays after a success, so it must
        // not be left there.
        QFile::remove(resultFile);
    } else {
        s->write(QStringLiteral("!! result ファイルが無い: ") + resultFile);
    }
    // One existing file is enough, whatever the exit code: of three listed paths with one missing,
    // two are handed over and no error is given.
    if (!kept.isEmpty()) {
        s->mark(QStringLiteral("ライブラリへ渡す"), WebImportProgress{.step = Step::handingOver, .ratio = 1.0});
        co_return WebImportResult{kept, std::nullopt};
    }
    co_return WebImportResult{{}, importFailureText(exitCode, *errors, s->lastError, s->log.path())};
}

Async<WebImportResult> tools(std::shared_ptr<State> s, QString url, std::optional<QString> cookieFile,
                             std::optional<QString> copyFile)
{
    const QString toolsFolder = webImportToolsDir(s->env.supportFolder);
    s->mark(QStringLiteral("yt-dlp をさがす"), WebImportProgress{.step = Step::findingTool, .tool = QStringLiteral("yt-dlp")});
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
    s->mark(QStringLiteral("ffmpeg をさがす"), WebImportProgress{.step = Step::findingTool, .tool = QStringLiteral("ffmpeg")});
    std::optional<QString> ffmpeg = co_await findFfmpeg(s->clock(), toolsFolder);
    s->write(QStringLiteral("findFfmpeg = ") + ffmpeg.value_or(QStringLiteral("見つからない")));
    if (s->stopped())
        co_return stoppedResult(*s);
    // An empty address means there is no archive to fetch. The import then goes on without ffmpeg,
    // as it does after a failed fetch; only yt-dlp is indispensable.
    if (const QString source = ffmpegArchiveUrl(); !ffmpeg && !source.isEmpty()) {
        s->mark(QStringLiteral("ffmpeg を取ってくる"));
        ffmpeg = co_await fetchFfmpeg(s, toolsFolder, QUrl(source));
        s->write(QStringLiteral("fetchFfmpeg = ") + ffmpeg.value_or(QStringLiteral("取れなかった (続ける)")));
        if (s->stopped())
            co_return stoppedResult(*s);
    }
    WebImportResult result = co_await attempt(s, url, *ytDlp, ffmpeg, cookieFile);
    // copyFile is set only when withoutSessionCookie gave a second cookie text, so without it
    // another attempt would just repeat the first.
    if (!result.ok() && copyFile && !s->stopped()) {
        s->write(QStringLiteral("Cookie 付きで失敗。sessionid を外して試し直す"));
        s->mark(QStringLiteral("もう一度試す"), WebImportProgress{.step = Step::retrying});
        WebImportResult retry = co_await attempt(s, url, *ytDlp, ffmpeg, copyFile);
        // A retry that fails too is dropped, and the user gets the error of the first attempt,
        // made with the full cookies.
        if (retry.ok())
            result = std::move(retry);
    }
    co_return result;
}

Async<WebImportResult> runImport(std::shared_ptr<State> s, QString url, std::optional<QString> packed)
{
    // The two try blocks below catch everything and leave the exception in `failed`, so success,
    // failure and throw all reach the same clean-up and the matching decrement.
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
    // The work is over, so the watchdog must not take the clean-up for a stall.
    s->watchdog.reset();
    // The process has ended: what a cancelled or failed run left (a .part, a half merge) goes.
    if (!result.ok() && !s->runFolder.isEmpty() && !QDir(s->runFolder).removeRecursively())
        s->write(QStringLiteral("!! 取り込み用のフォルダを消せない: ") + s->runFolder);
    // Removed before the result is given and not left to the destructors, so the cookies are gone
    // when the caller goes on.
    if (cookies)
        cookies->remove();
    if (copy)
        copy->remove();
    // Lowered before co_return, so whoever receives the result no longer finds this run counted.
    --g_activeRuns;
    co_return result;
}

} // namespace

int activeWebImportRuns()
{
    return g_activeRuns;
}

// Each running coroutine holds its own share of the state, so a run can outlive this object.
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
    // Nothing here resets the state: a flag set by cancel() and the run folder still stand for a
    // later run() on the same object.
    return runImport(m_state, url, packedCookies).future;
}

void WebImporter::cancel()
{
    // Set before the process is stopped, so the coroutine that wakes at its end finds the run
    // cancelled and does not report an ordinary failure.
    m_state->cancelled = true;
    m_state->write(QStringLiteral("やめる が押された"));
    m_state->stopProcess();
}

void WebImporter::dispose()
{
    // Lets go of the run without setting the cancel flag. A second call changes nothing, as when
    // the destructor follows an explicit dispose().
    m_state->watchdog.reset();
    m_state->owner = nullptr;
}

WebImportProgress WebImporter::progress() const
{
    return m_state->progress;
}
