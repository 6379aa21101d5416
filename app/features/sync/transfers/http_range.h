#pragma once

// Byte ranges of HTTP/1.1, as the cache server and the downloads read them.

#include <QByteArray>

#include <optional>

struct ContentRange
{
    qint64 start = 0;
    qint64 end = 0;
    std::optional<qint64> total; // none for "*"
};

// "bytes a-b/t" or "bytes a-b/*"; none for anything else or a reversed range.
std::optional<ContentRange> parseContentRange(const QByteArray &value);

// What a request's Range header asks of a resource of `total` bytes.
struct RangeAsk
{
    enum Kind { whole, partial, unsatisfiable } kind = whole;
    qint64 start = 0;
    qint64 end = 0; // inclusive, within the resource
};

// No header: the whole resource (200). "bytes=a-" or "bytes=a-b": that range
// with its end lowered to the last byte (206). A start at or beyond the end, an
// end below the start, or a number too large: unsatisfiable (416). A header of
// another form: the whole resource, still answered 206.
RangeAsk parseRangeHeader(const std::optional<QByteArray> &header, qint64 total);
