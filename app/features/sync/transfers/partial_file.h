#pragma once

// The sparse cache of one cloud video while it streams: bytes arrive in any
// order, are written at their own positions into a data file of the video's
// full length (target + ".part"), and an index of the spans present
// (target + ".spans") survives restarts. Data is synced to disk before the
// index that names it, and the index is replaced atomically, so after a crash
// every indexed byte reads back as written. UI thread.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct Span
{
    qint64 s = 0; // first byte, inclusive
    qint64 e = 0; // last byte, inclusive
    QString text() const { return QStringLiteral("[%1-%2]").arg(s).arg(e); }
    friend bool operator==(const Span &, const Span &) = default;
};

class PartialFile
{
public:
    static constexpr qint64 kReadBlock = 256 * 1024;

    // With `prefixWithoutIndex`, a data file without an index counts as the
    // contiguous prefix a download left (its length, up to the total).
    PartialFile(QString targetPath, qint64 totalLength, bool prefixWithoutIndex = false);
    ~PartialFile();
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    const QString &targetPath() const { return m_target; }
    qint64 totalLength() const { return m_total; }
    const QList<Span> &spans() { ensure(); return m_spans; }

    // False when the bytes could not be written (nothing is recorded then).
    bool write(qint64 position, const QByteArray &bytes);
    // Blocks of at most kReadBlock over [from, to]; stops when `block` answers false.
    void read(qint64 from, qint64 to, const std::function<bool(const QByteArray &)> &block);
    // Up to `length` bytes from `position` into `into`; the count read.
    qint64 readInto(qint64 position, char *into, qint64 length);
    // The data file's descriptor for reading, every write handed to the
    // system first; -1 when the file is not open. Not to be kept.
    int readDescriptor();
    // The span holding `position`, if any.
    std::optional<Span> spanAt(qint64 position);

    bool isComplete();
    std::optional<qint64> firstMissing();
    qint64 missingUntil(qint64 from, qint64 limit);

    void flush();
    // For good: later writes fail and reads find nothing, so work still running
    // on this object cannot touch a ".part" that another owner took over.
    void close();
    // True when the data file became the target (atomically replacing an old one).
    bool finalizeIfComplete();

    // The spans an index text names, checked against the total: malformed text
    // gives none; spans out of order, overlapping, reversed or beyond the end are
    // dropped or merged.
    static QList<Span> parseIndex(const QByteArray &json, qint64 totalLength);
    static QList<Span> merged(QList<Span> spans);

private:
    void ensure();
    // Flushed and closed; the next call opens it again.
    void shut();
    void add(Span span);

    QString m_target;
    qint64 m_total = 0;
    bool m_prefixWithoutIndex = false;
    QList<Span> m_spans;
    QFile m_data;
    bool m_opened = false;
    bool m_dirty = false;
    bool m_finalized = false;
    bool m_closed = false;
};
