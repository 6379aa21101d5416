#include "tool_download.h"

#include "features/update/model/installer_verifier.h"

#include "core/config/service_config.h"
#include "core/time/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>

#include <cmath>
#include <memory>

namespace {

QString megabytes(qint64 bytes)
{
    return QString::number(qRound64(double(bytes) / 1048576.0));
}

struct Transfer
{
    QPromise<DownloadOutcome> promise;
    QPointer<QNetworkReply> reply;
    QFile file;
    qint64 received = 0;
    qint64 total = -1;
    std::unique_ptr<ClockTimer> head;
    std::unique_ptr<ClockTimer> idle;
    QString failure;
    bool done = false;
};

} // namespace

QFuture<DownloadOutcome> downloadToFile(QNetworkAccessManager &network, const QUrl &url, const QString &file,
                                        const QString &label, DownloadHooks hooks)
{
    auto t = std::make_shared<Transfer>();
    t->promise.start();
    QFuture<DownloadOutcome> future = t->promise.future();
    const auto finish = [t, hooks, file](bool ok, const QString &error) {
        if (std::exchange(t->done, true))
            return;
        t->head.reset();
        t->idle.reset();
        t->file.close();
        if (!ok)
            QFile::remove(file);
        if (hooks.setClient)
            hooks.setClient(nullptr);
        if (t->reply) {
            t->reply->disconnect();
            t->reply->abort();
            t->reply->deleteLater();
        }
        t->promise.addResult(DownloadOutcome{ok, error});
        t->promise.finish();
    };
    if (!ServiceConfig::isAllowedAddress(url)) {
        finish(false, label + QStringLiteral(" を取れませんでした: https だけです\n") + url.toString());
        return future;
    }
    QFile::remove(file);
    t->file.setFileName(file);
    if (!t->file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        finish(false, label + QStringLiteral(" を取れませんでした: ") + t->file.errorString() + QLatin1Char('\n') + url.toString());
        return future;
    }
    t->file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (hooks.progress)
        hooks.progress(WebImportProgress{label + QStringLiteral(" を取ってきます…"), std::nullopt});
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Palvo"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network.get(request);
    t->reply = reply;
    if (hooks.setClient)
        hooks.setClient(reply);
    const auto failWith = [finish, label, url](const QString &why) {
        finish(false, label + QStringLiteral(" を取れませんでした: ") + why + QLatin1Char('\n') + url.toString());
    };
    Clock *clock = hooks.clock;
    const auto armIdle = [t, clock, failWith] {
        t->idle = clock->singleShot(kDownloadIdleLimitUs,
                                   [failWith] { failWith(QStringLiteral("60 秒のあいだ 1 バイトも届きませんでした")); });
    };
    t->head = clock->singleShot(kDownloadHeadLimitUs, [failWith] { failWith(QStringLiteral("応答がありません (40 秒)")); });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, failWith](const QUrl &to) {
        if (!ServiceConfig::isAllowedAddress(to))
            failWith(QStringLiteral("転送先が https ではありません"));
        else
            Q_EMIT reply->redirectAllowed();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [t, reply, finish, label, url, armIdle] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400)
            return; // followed
        t->head.reset();
        if (status != 200) {
            finish(false, label + QStringLiteral(": サーバーが HTTP %1 を返しました。\n").arg(status) + url.toString());
            return;
        }
        t->total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        armIdle();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [t, reply, hooks, label, finish, armIdle] {
        if (hooks.stopped && hooks.stopped()) {
            finish(false, QStringLiteral("やめました。"));
            return;
        }
        const QByteArray block = reply->readAll();
        if (block.isEmpty())
            return;
        t->file.write(block);
        t->received += block.size();
        armIdle();
        if (hooks.touch)
            hooks.touch();
        if (hooks.progress) {
            QString text = label + QStringLiteral(" を取ってきます… ") + megabytes(t->received) + QStringLiteral(" MB");
            std::optional<double> ratio;
            if (t->total > 0) {
                text += QStringLiteral(" / ") + megabytes(t->total) + QStringLiteral(" MB");
                ratio = qMin(1.0, double(t->received) / double(t->total));
            }
            hooks.progress(WebImportProgress{text, ratio});
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [t, reply, finish, failWith] {
        if (t->done)
            return;
        if (reply->error() != QNetworkReply::NoError) {
            failWith(reply->errorString());
            return;
        }
        const QByteArray rest = reply->readAll();
        t->file.write(rest);
        t->received += rest.size();
        if (!t->file.flush()) {
            failWith(t->file.errorString());
            return;
        }
        finish(true, {});
    });
    return future;
}

std::optional<QString> publishedDigest(const QByteArray &sums, const QString &asset)
{
    for (const QByteArray &raw : sums.split('\n')) {
        const QList<QByteArray> fields = raw.simplified().split(' ');
        if (fields.size() != 2)
            continue;
        QByteArray name = fields.at(1);
        if (name.startsWith('*'))
            name.remove(0, 1);
        const QByteArray digest = fields.at(0).toLower();
        if (QString::fromUtf8(name) == asset && digest.size() == 64
            && digest.toStdString().find_first_not_of("0123456789abcdef") == std::string::npos)
            return QString::fromLatin1(digest);
    }
    return std::nullopt;
}

std::optional<QString> checkDownloadedTool(const QString &file, const QString &label, const ToolCheck &check)
{
    const auto refuse = [&file](const QString &why) {
        QFile::remove(file);
        return std::optional<QString>(why);
    };
    const QFileInfo info(file);
    if (!info.isFile())
        return label + QStringLiteral(": 書き終えたファイルが消えています。\nウイルス対策ソフトが消した可能性があります。");
    if (!isOwnRegularFile(file))
        return refuse(label + QStringLiteral(": 書き終えたファイルが自分のものではありません。"));
    if (info.size() < check.minimumBytes)
        return refuse(label + QStringLiteral(": 中身が足りません（%1 バイト）。\nプロキシのエラーページか、途中で切れたものが落ちてきたようです。")
                                  .arg(info.size()));
    QFile f(file);
    const QByteArray start = f.open(QIODevice::ReadOnly) ? f.read(check.magic.size()) : QByteArray();
    f.close();
    if (start != check.magic)
        return refuse(label + QStringLiteral(": 実行ファイルではないものが落ちてきました。\nネットの入口（プロキシ・フィルタ）に差し替えられた可能性があります。"));
    if (!check.expectedSha256)
        return refuse(label + QStringLiteral(": SHA-256 の公開値を取れませんでした。"));
    const std::optional<QString> digest = sha256OfFile(file);
    if (!digest || digest->compare(*check.expectedSha256, Qt::CaseInsensitive) != 0)
        return refuse(label + QStringLiteral(": SHA-256 が公開値と合いません。"));
    return std::nullopt;
}

QString toolsBaseUrl()
{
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
    return archive.resolved(QUrl(QStringLiteral("checksums.sha256")));
}
