/*
 * Stores a file that arrives in pieces and remembers which byte spans are present. The methods
 * that need the data or the spans call ensure() first, which loads the index and opens the data
 * file on first use; write() then records each written span through add(), and flush() saves the
 * list. The lookups rely on the spans being sorted and separate, which merged() restores after
 * each change. shut() lets a later call reopen the files, whereas close() and a successful
 * finalizeIfComplete() end the object's work on them.
 */
#include "partial_file.h"

#include "cloud_files.h"

#include "core/log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>

#include <unistd.h>

namespace {

constexpr char kPartialFileLogTag[] = "PartialFile";

bool syncDataOf(QFile &file)
{
    // fdatasync() covers only what the system already holds, so Qt's own buffer has to be handed
    // over first.
    if (!file.flush())
        return false;
#ifdef _WIN32
    return true;
#else
    return ::fdatasync(file.handle()) == 0;
#endif
}

} // namespace

PartialFile::PartialFile(QString targetPath, qint64 totalLength, bool prefixWithoutIndex)
    : m_target(std::move(targetPath)), m_total(totalLength), m_prefixWithoutIndex(prefixWithoutIndex)
{
}

PartialFile::~PartialFile() { close(); }

QList<Span> PartialFile::merged(QList<Span> spans)
{
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.s < b.s; });
    QList<Span> out;
    for (const Span &span : spans) {
        // Ends are inclusive, so the +1 also joins neighbours: 0-9 and 10-19 become 0-19, while
        // 0-9 and 11-19 stay apart because byte 10 is absent.
        if (!out.isEmpty() && span.s <= out.last().e + 1)
            out.last().e = std::max(out.last().e, span.e);
        else
            out.append(span);
    }
    return out;
}

QList<Span> PartialFile::parseIndex(const QByteArray &json, qint64 totalLength)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QList<Span> spans;
    for (const QJsonValue &value : doc.array()) {
        const QJsonObject o = value.toObject();
        const QJsonValue s = o.value(QLatin1String("s")), e = o.value(QLatin1String("e"));
        if (!s.isDouble() || !e.isDouble())
            continue;
        // JSON numbers arrive as doubles. The range tests below run before the integer casts, so
        // the casts only see values from 0 up to the total; a fraction such as 1.5 then differs
        // from its cast and the span is dropped.
        const double sd = s.toDouble(), ed = e.toDouble();
        // A span the file cannot hold names bytes nobody wrote.
        if (sd < 0 || sd > ed || ed >= double(totalLength) || sd != qint64(sd) || ed != qint64(ed))
            continue;
        spans.append(Span{qint64(sd), qint64(ed)});
    }
    return merged(spans);
}

void PartialFile::ensure()
{
    if (m_opened || m_finalized || m_closed)
        return;
    // Set before the opening is tried, so a failure is not repeated on each call; shut() clears it
    // and the next call tries again.
    m_opened = true;
    const QString part = CloudFiles::partPath(m_target);
    QFile index(CloudFiles::spansPath(m_target));
    if (index.open(QIODevice::ReadOnly)) {
        m_spans = parseIndex(index.readAll(), m_total);
        // An index of no spans is the two characters [], which is valid and not worth a log line.
        if (m_spans.isEmpty() && index.size() > 2)
            palvoLog(kPartialFileLogTag, QStringLiteral("区間の索引が読めない、空から始める: ") + index.fileName());
    } else if (m_prefixWithoutIndex && QFile::exists(part)) {
        // A file of 500 bytes with a total of 2000 gives the span 0-499; a file longer than the
        // total is counted only up to the total.
        const qint64 have = std::min(QFileInfo(part).size(), m_total);
        if (have > 0) {
            m_spans = {Span{0, have - 1}};
            // Written before the file grows: a grown file without an index would
            // read as a prefix of zeros.
            m_dirty = true;
            flush();
        }
    }
    if (!CloudFiles::ensureFolderOf(part)) {
        palvoLog(kPartialFileLogTag, QStringLiteral("開けなかった: no folder for ") + part);
        return;
    }
    m_data.setFileName(part);
    if (!m_data.open(QIODevice::ReadWrite)) {
        palvoLog(kPartialFileLogTag, QStringLiteral("開けなかった: ") + m_data.errorString());
        return;
    }
    // The file is only ever grown, never cut. If growing fails it is closed again, so the isOpen()
    // tests in the other methods turn reads and writes away.
    if (m_data.size() < m_total && !m_data.resize(m_total)) {
        palvoLog(kPartialFileLogTag, QStringLiteral("開けなかった: ") + m_data.errorString());
        m_data.close();
    }
}

bool PartialFile::write(qint64 position, const QByteArray &bytes)
{
    ensure();
    // The last test keeps a write inside the full length: with a total of 100, ten bytes fit at
    // position 90 but not at 91.
    if (!m_data.isOpen() || bytes.isEmpty() || position < 0 || position + bytes.size() > m_total)
        return false;
    if (!m_data.seek(position) || m_data.write(bytes) != bytes.size())
        return false;
    // Recorded only after the full write succeeded, so a short write leaves no span for bytes that
    // are not there.
    add(Span{position, position + bytes.size() - 1});
    return true;
}

void PartialFile::add(Span span)
{
    m_spans.append(span);
    m_spans = merged(m_spans);
    m_dirty = true;
}

void PartialFile::read(qint64 from, qint64 to, const std::function<bool(const QByteArray &)> &block)
{
    ensure();
    if (!m_data.isOpen())
        return;
    while (from <= to) {
        if (!m_data.seek(from))
            return;
        // Both ends are inclusive, hence the +1: from 0 to 9 asks for ten bytes. Presence is not
        // checked here, and gaps read as whatever the grown file holds, so callers should bound
        // the range with spanAt().
        const QByteArray bytes = m_data.read(std::min(to - from + 1, kReadBlock));
        if (bytes.isEmpty())
            return;
        from += bytes.size();
        if (!block(bytes))
            return;
    }
}

qint64 PartialFile::readInto(qint64 position, char *into, qint64 length)
{
    ensure();
    if (!m_data.isOpen() || !m_data.seek(position))
        return 0;
    qint64 got = 0;
    while (got < length) {
        const qint64 n = m_data.read(into + got, length - got);
        // The end of the file and a read error both end the loop, and the caller sees only a
        // smaller count.
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

int PartialFile::readDescriptor()
{
    ensure();
    // Bytes still in Qt's buffer would be invisible to a reader that goes through the bare
    // descriptor.
    if (!m_data.isOpen() || !m_data.flush())
        return -1;
    return m_data.handle();
}

std::optional<Span> PartialFile::spanAt(qint64 position)
{
    ensure();
    for (const Span &span : m_spans)
        if (span.s <= position && position <= span.e)
            return span;
    return std::nullopt;
}

bool PartialFile::isComplete()
{
    ensure();
    // Merged spans make this test enough: a full file is exactly one span from 0 to the last byte.
    return m_spans.size() == 1 && m_spans.first().s == 0 && m_spans.first().e == m_total - 1;
}

std::optional<qint64> PartialFile::firstMissing()
{
    if (isComplete())
        return std::nullopt;
    qint64 cursor = 0;
    for (const Span &span : m_spans) {
        // The cursor is the first byte not yet covered. With spans 0-9 and 20-29 it moves to 10,
        // which lies before 20, so 10 is the answer.
        if (cursor < span.s)
            return cursor;
        cursor = std::max(cursor, span.e + 1);
    }
    return cursor < m_total ? std::optional(cursor) : std::nullopt;
}

qint64 PartialFile::missingUntil(qint64 from, qint64 limit)
{
    ensure();
    // Gives the last byte before the next span that starts after from, held to the limit and the
    // file's end. With a span at 50-59, from 10 and limit 100, the answer is 49. It does not test
    // whether from itself is present.
    qint64 until = limit;
    for (const Span &span : m_spans)
        if (span.s > from)
            until = std::min(until, span.s - 1);
    return std::min(until, m_total - 1);
}

void PartialFile::flush()
{
    if (!m_dirty)
        return;
    // The data goes to disk before the index that names it. On failure the old index stays and
    // m_dirty remains set, so a later flush() tries again.
    if (m_data.isOpen() && !syncDataOf(m_data)) {
        palvoLog(kPartialFileLogTag, QStringLiteral("区間を書けなかった: ") + m_data.errorString());
        return;
    }
    QJsonArray array;
    for (const Span &span : m_spans)
        array.append(QJsonObject{{QStringLiteral("s"), span.s}, {QStringLiteral("e"), span.e}});
    QSaveFile index(CloudFiles::spansPath(m_target));
    if (!index.open(QIODevice::WriteOnly)) {
        palvoLog(kPartialFileLogTag, QStringLiteral("区間を書けなかった: ") + index.errorString());
        return;
    }
    index.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    // QSaveFile remembers an earlier write error and reports it here, leaving the old index in
    // place.
    if (!index.commit()) {
        palvoLog(kPartialFileLogTag, QStringLiteral("区間を書けなかった: ") + index.errorString());
        return;
    }
    m_dirty = false;
}

void PartialFile::close()
{
    shut();
    m_closed = true;
}

void PartialFile::shut()
{
    if (!m_opened)
        return;
    // Must come before closing, because the sync needs the open handle, and before the spans are
    // cleared, because they are what gets saved.
    flush();
    m_data.close();
    m_opened = false;
    m_spans.clear();
}

bool PartialFile::finalizeIfComplete()
{
    if (!isComplete()) {
        m_dirty = true;
        flush();
        return false;
    }
    // The data file is flushed and closed before it is renamed. If a later step fails, the next
    // call can open it again.
    shut();
    const QString part = CloudFiles::partPath(m_target);
    // The spans alone do not prove the length: ensure() leaves a file longer than the total as it
    // is, and such a file is refused here.
    if (QFileInfo(part).size() != m_total) {
        palvoLog(kPartialFileLogTag, QStringLiteral("仕上げに失敗: length differs"));
        return false;
    }
    // rename(2) replaces the old target atomically; QFile::rename would refuse it.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(m_target).constData()) != 0) {
        palvoLog(kPartialFileLogTag, QStringLiteral("仕上げに失敗: ") + QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    QFile::remove(CloudFiles::spansPath(m_target));
    m_finalized = true;
    return true;
}
