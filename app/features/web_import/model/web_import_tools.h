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

// The first of PATH and the tools folder that answers "--version".
QFuture<std::optional<QString>> findYtDlp(Clock &clock, const QString &toolsFolder);
// The first of PATH and the tools folder whose ffmpeg has ffprobe beside it and
// answers "-version"; an ffmpeg alone counts as none.
QFuture<std::optional<QString>> findFfmpeg(Clock &clock, const QString &toolsFolder);
