#pragma once

// What one yt-dlp run is told and what the import reads from what it says.

#include <QString>
#include <QStringList>

#include <optional>

// Where an import stands, for the line under the progress bar (the view puts it
// into the family's words) and the bar's fraction (none: indeterminate).
struct WebImportProgress
{
    enum class Step {
        preparing,
        findingTool,   // `tool` is looked for
        fetchingTool,  // `tool` is downloaded: `megabytes` so far, of `totalMegabytes` when known
        unpackingTool, // `tool` is taken out of its archive
        connecting,
        downloading,   // `percent` of the video, none when yt-dlp's number did not read
        merging,
        retrying,
        handingOver,   // the files go to the library
    };
    Step step = Step::preparing;
    QString tool; // a program's name: "yt-dlp", "ffmpeg", "ffprobe"
    std::optional<qint64> percent;
    std::optional<qint64> megabytes;
    std::optional<qint64> totalMegabytes;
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
