#pragma once

// What one yt-dlp run is told and what the import reads from what it says.

#include <QString>
#include <QStringList>

#include <optional>

// The line under the progress bar and its fraction (none: indeterminate).
struct WebImportProgress
{
    QString text;
    std::optional<double> ratio;

    friend bool operator==(const WebImportProgress &, const WebImportProgress &) = default;
};

// What a line of yt-dlp's output says about the progress; none: nothing.
std::optional<WebImportProgress> progressFromLine(const QString &line);
// Why a run that kept no file failed, from yt-dlp's error output.
QString importFailureText(int exitCode, const QString &errorOutput, const std::optional<QString> &lastError,
                          const QString &logPath);
// The arguments of one yt-dlp run, in order; the URL always after "--".
QStringList ytDlpArguments(const QString &url, const QString &inbox, const QString &resultFile,
                           const std::optional<QString> &ffmpeg, const std::optional<QString> &cookieFile);
