#pragma once

#include "core/result.h"

#include <QFuture>
#include <QString>

// The content identity of a media file: its length in decimal, "-", and the
// lowercase hex SHA-256 of its first min(length, 1 MiB) bytes. The uploader
// sends the same text to the service. The error says why there is none.
using QuickContentHash = Result<QString, QString>;

inline constexpr qint64 kQuickHashPrefixBytes = 1048576;

// Runs on the calling thread. `maxReadChunk` (> 0) caps every single read, so
// tests can show the prefix is read to its end however the reads come back.
QuickContentHash quickContentHash(const QString &path, qint64 maxReadChunk = 0);

// The same on the global thread pool.
QFuture<QuickContentHash> computeQuickContentHash(const QString &path);
