/*
 * Fetches a helper program into a file, checks what arrived, and supplies the addresses and names
 * used for fetching. A download runs asynchronously: the function returns a future, PartDownload's
 * callbacks report progress, and the final callback settles the future exactly where the transfer
 * ends. The transfer object owns the download and keeps itself alive meanwhile. The digest parser
 * yields the SHA-256 that the file check can take as its expected value, and base addresses can be
 * replaced through environment variables.
 */
#include "tool_download.h"

#include "core/config/service_config.h"
#include "core/network/checked_download.h"
#include "core/time/clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>

#include <memory>

namespace {

qint64 megabytes(qint64 bytes)
{
    // Counts in units of 1048576 bytes, rounded to the nearest: 1572864 bytes is 1.5 and shows as
    // 2.
    return qRound64(double(bytes) / 1048576.0);
}

struct ToolTransfer
{
    QPromise<DownloadOutcome> promise;
    std::unique_ptr<PartDownload> download;
    qint64 total = -1;
    std::shared_ptr<ToolTransfer> self; // kept until the transfer has ended
};

} // namespace

QFuture<DownloadOutcome> downloadToFile(QNetworkAccessManager &network, const QUrl &url, const QString &file,
                                        const QString &label, DownloadHooks hooks)
{
    auto t = std::make_shared<ToolTransfer>();
    t->promise.start();
    QFuture<DownloadOutcome> future = t->promise.future();
    // For failures before the transfer starts. The caller then gets a future that is already
    // finished, so it needs no separate error path.
    const auto settle = [t](bool ok, const QString &error) {
        t->promise.addResult(DownloadOutcome{ok, error});
        t->promise.finish();
    };
    const auto failText = [label, url](const QString &why) {
        return label + QStringLiteral(" を取れませんでした: ") + why + QLatin1Char('\n') + url.toString();
    };
    // Tested before the part file is created, so a refused address leaves nothing on disk.
    // Redirect targets go through the same test in allowRedirect.
    if (!ServiceConfig::isAllowedAddress(url)) {
        settle(false, label + QStringLiteral(" を取れませんでした: https だけです\n") + url.toString());
        return future;
    }
    QString error;
    std::unique_ptr<QFile> part = createPartFile(file, &error);
    if (!part) {
        settle(false, failText(error));
        return future;
    }
    if (hooks.progress)
        hooks.progress(WebImportProgress{.step = WebImportProgress::Step::fetchingTool, .tool = label});

    PartDownload::Hooks on;
    on.clock = hooks.clock;
    on.noAnswerLimitUs = kDownloadHeadLimitUs;
    on.idleLimitUs = kDownloadIdleLimitUs;
    on.allowRedirect = [](const QUrl &to) { return ServiceConfig::isAllowedAddress(to); };
    on.stopped = hooks.stopped;
    // The callbacks are stored inside the download, which the transfer owns, so they take a plain
    // pointer. A shared one would form a second cycle that nothing breaks.
    ToolTransfer *raw = t.get();
    // An unknown length is stored as 0, which keeps the ratio and the total out of the progress
    // report and avoids a division by zero.
    on.answered = [raw](std::optional<qint64> total) { raw->total = total.value_or(0); };
    on.received = [raw, hooks, label](qint64 received) {
        if (hooks.touch)
            hooks.touch();
        if (!hooks.progress)
            return;
        WebImportProgress p{.step = WebImportProgress::Step::fetchingTool, .tool = label, .megabytes = megabytes(received)};
        if (raw->total > 0) {
            p.totalMegabytes = megabytes(raw->total);
            // 3 MiB received of 4 MiB gives 0.75. The cap holds the ratio at 1.0 when more arrives
            // than was announced.
            p.ratio = qMin(1.0, double(received) / double(raw->total));
        }
        hooks.progress(p);
    };
    on.done = [raw, hooks, label, url, failText](const PartDownload::Outcome &outcome) {
        // The caller's reply pointer is cleared before the promise finishes, so whoever waits on
        // the future does not find a reply that is done with.
        if (hooks.setClient)
            hooks.setClient(nullptr);
        QString text;
        switch (outcome.failure) {
        case PartDownload::Failure::none:
            break;
        case PartDownload::Failure::status:
            text = label + QStringLiteral(": サーバーが HTTP %1 を返しました。\n").arg(outcome.status) + url.toString();
            break;
        case PartDownload::Failure::network:
        case PartDownload::Failure::write:
            text = failText(outcome.error);
            break;
        case PartDownload::Failure::noAnswer:
            text = failText(QStringLiteral("応答がありません (40 秒)"));
            break;
        case PartDownload::Failure::idle:
            text = failText(QStringLiteral("60 秒のあいだ 1 バイトも届きませんでした"));
            break;
        case PartDownload::Failure::redirect:
            text = failText(QStringLiteral("転送先が https ではありません"));
            break;
        case PartDownload::Failure::stopped:
            text = QStringLiteral("やめました。");
            break;
        }
        raw->promise.addResult(DownloadOutcome{outcome.ok(), text});
        // Moving `self` into the queued call breaks the ownership cycle, and the transfer is
        // destroyed once that call has been run and dropped. Resetting it here could destroy the
        // callback while it is still executing.
        raw->promise.finish();
        // Released on a later turn: the download is still inside this call.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [keep = std::move(raw->self)] {}, Qt::QueuedConnection);
    };
    t->download = std::make_unique<PartDownload>(std::move(part), std::move(on));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Palvo"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The local pointer is gone when this function returns, so from then on this reference alone
    // keeps the transfer alive. It is set before start() because `done` is what moves it out.
    t->self = t;
    t->download->start(network, request);
    if (hooks.setClient)
        hooks.setClient(t->download->reply());
    return future;
}

std::optional<QString> publishedDigest(const QByteArray &sums, const QString &asset)
{
    for (const QByteArray &raw : sums.split('\n')) {
        // Expects "digest name" lines. simplified() folds runs of spaces and drops a "\r", and a
        // line that does not give exactly two fields is skipped, which includes blank lines and
        // names with spaces.
        const QList<QByteArray> fields = raw.simplified().split(' ');
        if (fields.size() != 2)
            continue;
        QByteArray name = fields.at(1);
        // sha256sum writes a "*" before the name of a file read in binary mode.
        if (name.startsWith('*'))
            name.remove(0, 1);
        // Lower-cased so that a list in capitals passes the hex test and gives the same text. A
        // line with the right name but a malformed digest does not end the search.
        const QByteArray digest = fields.at(0).toLower();
        if (QString::fromUtf8(name) == asset && digest.size() == 64
            && digest.toStdString().find_first_not_of("0123456789abcdef") == std::string::npos)
            return QString::fromLatin1(digest);
    }
    return std::nullopt;
}

// An empty result means the file was accepted; otherwise the text is the reason for the user.
// Apart from a file that has already vanished, each refusal also deletes the file, so a rejected
// program cannot be picked up later.
std::optional<QString> checkDownloadedTool(const QString &file, const QString &label, const ToolCheck &check)
{
    const auto refuse = [&file](const QString &why) {
        QFile::remove(file);
        return std::optional<QString>(why);
    };
    switch (checkDownloadedFile(file, DownloadedFileCheck{check.minimumBytes, check.magic, check.expectedSha256})) {
    case DownloadedFileVerdict::ok:
        return std::nullopt;
    case DownloadedFileVerdict::missing:
        return label + QStringLiteral(": 書き終えたファイルが消えています。\nウイルス対策ソフトが消した可能性があります。");
    case DownloadedFileVerdict::notOwn:
        return refuse(label + QStringLiteral(": 書き終えたファイルが自分のものではありません。"));
    // The size is read while the argument is being built, before refuse() deletes the file, so the
    // message shows the real byte count.
    case DownloadedFileVerdict::tooSmall:
        return refuse(label + QStringLiteral(": 中身が足りません（%1 バイト）。\nプロキシのエラーページか、途中で切れたものが落ちてきたようです。")
                                  .arg(QFileInfo(file).size()));
    case DownloadedFileVerdict::wrongStart:
        return refuse(label + QStringLiteral(": 実行ファイルではないものが落ちてきました。\nネットの入口（プロキシ・フィルタ）に差し替えられた可能性があります。"));
    case DownloadedFileVerdict::noDigest:
        return refuse(label + QStringLiteral(": SHA-256 の公開値を取れませんでした。"));
    // An unreadable file cannot be shown to match, so it shares the mismatch text and is deleted
    // as well.
    case DownloadedFileVerdict::unreadable:
    case DownloadedFileVerdict::digestMismatch:
        break;
    }
    return refuse(label + QStringLiteral(": SHA-256 が公開値と合いません。"));
}

QString toolsBaseUrl()
{
    // Callers append paths that begin with "/", so the variable is meant to hold a base without a
    // trailing slash.
    const QString set = qEnvironmentVariable("PALVO_TOOLS_BASE_URL");
    return set.isEmpty() ? QStringLiteral("https://github.com") : set;
}

QString ytDlpAssetName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("yt-dlp.exe");
#else
    return QStringLiteral("yt-dlp_linux");
#endif
}

QString ffmpegArchiveUrl()
{
    // Trimmed, so a value of spaces counts as unset. Without the variable, platforms other than
    // Windows get an empty address, which callers have to handle as no archive to fetch.
    const QString set = qEnvironmentVariable("PALVO_FFMPEG_ARCHIVE_URL").trimmed();
    if (!set.isEmpty())
        return set;
#ifdef Q_OS_WIN
    return toolsBaseUrl() + QStringLiteral("/yt-dlp/FFmpeg-Builds/releases/download/latest/ffmpeg-master-latest-win64-gpl.zip");
#else
    return {};
#endif
}

QUrl ffmpegDigestListUrl(const QUrl &archive)
{
    // Resolving a relative name replaces the last path part: ".../latest/x.zip" becomes
    // ".../latest/checksums.sha256". A replaced archive address therefore needs its digest list in
    // the same folder.
    return archive.resolved(QUrl(QStringLiteral("checksums.sha256")));
}
