/*
 * Turns HTTP byte-range headers into checked offsets, one function for a response's Content-Range
 * and one for a request's Range. Both match the whole trimmed text against an anchored pattern,
 * convert the captured digits through rangeNumber(), and then compare the numbers with each other
 * and with the length. Ends are inclusive, so the last byte of a 100-byte resource is 99.
 */
#include "http_range.h"

#include <QRegularExpression>

namespace {

// Digits only, at most 18 of them, so the value fits in qint64.
std::optional<qint64> rangeNumber(const QString &digits)
{
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

std::optional<ContentRange> parseContentRange(const QByteArray &value)
{
    static const QRegularExpression pattern(QStringLiteral("\\Abytes (\\d+)-(\\d+)/(\\d+|\\*)\\z"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(value.trimmed()));
    if (!m.hasMatch())
        return std::nullopt;
    const std::optional<qint64> start = rangeNumber(m.captured(1)), end = rangeNumber(m.captured(2));
    if (!start || !end || *end < *start)
        return std::nullopt;
    ContentRange range{*start, *end, std::nullopt};
    if (m.captured(3) != QLatin1String("*")) {
        range.total = rangeNumber(m.captured(3));
        // The total must exceed the inclusive end: "bytes 0-99/100" passes, while "bytes 0-99/99"
        // is refused because 99 bytes end at byte 98.
        if (!range.total || *range.total <= *end)
            return std::nullopt;
    }
    return range;
}

RangeAsk parseRangeHeader(const std::optional<QByteArray> &header, qint64 total)
{
    if (!header)
        return RangeAsk{RangeAsk::whole, 0, total - 1};
    static const QRegularExpression pattern(QStringLiteral("\\Abytes=(\\d+)-(\\d*)\\z"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(header->trimmed()));
    // An empty resource has no byte to send, so here it is unsatisfiable instead of a range from 0
    // to -1.
    if (!m.hasMatch())
        return total > 0 ? RangeAsk{RangeAsk::partial, 0, total - 1} : RangeAsk{RangeAsk::unsatisfiable};
    const std::optional<qint64> start = rangeNumber(m.captured(1));
    if (!start || *start >= total)
        return RangeAsk{RangeAsk::unsatisfiable};
    // Stays in force when the header names no end, or one with more digits than rangeNumber()
    // takes.
    qint64 end = total - 1;
    if (!m.captured(2).isEmpty()) {
        const QString digits = m.captured(2);
        const std::optional<qint64> asked = rangeNumber(digits);
        // A huge end only means "to the end"; an end below the start is unsatisfiable.
        if (asked && *asked < *start)
            return RangeAsk{RangeAsk::unsatisfiable};
        // With 1000 bytes, "bytes=500-5000" becomes 500 to 999.
        if (asked)
            end = std::min(*asked, total - 1);
    }
    return RangeAsk{RangeAsk::partial, *start, end};
}
