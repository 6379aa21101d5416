#pragma once

#include <QFuture>
#include <QString>

#include <optional>

class Clock;

// Finding the outside programs of the web import: yt-dlp, and ffmpeg with
// ffprobe beside it. UI thread; the futures complete there.

// A probe that has not answered by then counts as a failure and is stopped.
constexpr qint64 kToolProbeLimitUs = 20'000'000;

// "<support>/tools", created when missing.
QString webImportToolsDir(const QString &supportFolder);

// The file name of a tool on this system ("yt-dlp.exe" on Windows).
QString toolFileName(const QString &tool);

// Both ffmpeg and ffprobe in `folder`.
bool hasFfmpegPair(const QString &folder);

// Runs the program directly (working folder `folder`) and answers whether it
// exited with 0 within the probe limit.
QFuture<bool> toolWorks(Clock &clock, const QString &program, const QStringList &arguments, const QString &folder);

// The tools folder's copy when it answers "--version", else the one the system
// search (PATH, then the fixed places of the platform) finds, when it answers.
QFuture<std::optional<QString>> findYtDlp(Clock &clock, const QString &toolsFolder);
// The same for ffmpeg with "-version"; an ffmpeg without ffprobe beside it
// counts as none.
QFuture<std::optional<QString>> findFfmpeg(Clock &clock, const QString &toolsFolder);
