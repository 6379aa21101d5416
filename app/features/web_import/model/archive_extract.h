#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

// Taking named programs out of a downloaded archive (zip or tar, any
// compression libarchive reads). Blocking: run it off the UI thread.

// A static FFmpeg build is well under this; a larger entry is not one.
constexpr qint64 kMaxToolEntryBytes = 512LL << 20;

struct ToolExtraction
{
    QString archive;
    QString folder;    // where the programs go
    QStringList names; // file names wanted, matched against an entry's last path part
    qint64 maxEntryBytes = kMaxToolEntryBytes;
};

struct ToolExtractionResult
{
    QStringList extracted;        // in archive order; in place only when nothing is missing
    QStringList missing;          // in the order asked
    std::optional<QString> error; // unreadable archive, a refused entry, a write failure or a stop
};

// Only regular file entries count: links, devices and folders are passed
// over, and so is any entry whose path climbs out ("..") or is absolute. The
// first entry of each name wins. Each program is written to a temporary file in
// `folder` and renamed into place (owner-only, executable) once all are in;
// otherwise nothing in `folder` changes. `started` is called with each name as
// its copy begins, `written` every few MiB; both on the calling thread.
ToolExtractionResult extractTools(const ToolExtraction &job, const std::atomic<bool> &stop,
                                  const std::function<void(const QString &name)> &started,
                                  const std::function<void()> &written);
