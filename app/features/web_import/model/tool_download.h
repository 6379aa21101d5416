#pragma once

#include "features/web_import/model/web_importer.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class Clock;
class QNetworkAccessManager;
class QNetworkReply;

// Fetching a tool over HTTP into a partial file that only a complete, checked
// download leaves. UI thread; the futures complete there.

// The built-in transfer's limits.
constexpr qint64 kDownloadHeadLimitUs = 40'000'000;
constexpr qint64 kDownloadIdleLimitUs = 60'000'000;

// What the running import lends a download: its clock, its stop, its progress.
struct DownloadHooks
{
    Clock *clock = nullptr;
    std::function<bool()> stopped;
    std::function<void()> touch; // a sign of progress for the watchdog
    std::function<void(const WebImportProgress &)> progress;
    std::function<void(QNetworkReply *)> setClient; // none when it ends
};

struct DownloadOutcome
{
    bool ok = false;
    QString error; // the text shown to the user
};

// GET `url` into `file` (made anew, owner-only). Only https, or http to a
// loopback host; redirects only to such addresses.
QFuture<DownloadOutcome> downloadToFile(QNetworkAccessManager &network, const QUrl &url, const QString &file,
                                        const QString &label, DownloadHooks hooks);

// The digest a release's "SHA2-256SUMS" list gives for `asset`, lower-case.
std::optional<QString> publishedDigest(const QByteArray &sums, const QString &asset);

struct ToolCheck
{
    qint64 minimumBytes = 0;
    QByteArray magic;                      // how an executable of this system begins
    std::optional<QString> expectedSha256; // none: refused, unknown digest
};

// Size, beginning and digest of a finished partial file; a file that fails is
// deleted. The error text names the label.
std::optional<QString> checkDownloadedTool(const QString &file, const QString &label, const ToolCheck &check);

// Where yt-dlp comes from: PALVO_TOOLS_BASE_URL, else the release host.
QString toolsBaseUrl();
QString ytDlpAssetName();
// The FFmpeg archive to fetch when none is installed: PALVO_FFMPEG_ARCHIVE_URL,
// else on Windows the release host's build. Elsewhere the distribution's
// FFmpeg is the one to use, so there is no default.
QString ffmpegArchiveUrl();
// The digest list published beside an FFmpeg archive.
QUrl ffmpegDigestListUrl(const QUrl &archive);
