/*
 * Remembers the rows of selects under one database stamp, with one entry per SQL text. A lookup
 * comes first: find() adopts a new stamp and empties the memo, and keep() then accepts only rows
 * read under that same stamp.
 */
#include "select_memo.h"

namespace {

// Equal as SQL values: 5 and "5" are not the same argument.
bool sameArguments(const QVariantList &a, const QVariantList &b)
{
    if (a.size() != b.size())
        return false;
    // QVariant may convert when it compares two types, so the types are checked first.
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i).metaType() != b.at(i).metaType() || a.at(i) != b.at(i))
            return false;
    return true;
}

qsizetype valuesIn(const QList<QVariantMap> &rows)
{
    return rows.isEmpty() ? 0 : rows.size() * rows.first().size();
}

} // namespace

std::optional<QList<QVariantMap>> SelectMemo::find(const SqlConnection::ReadStamp &stamp, const QString &sql,
                                                   const QVariantList &args)
{
    if (m_stamp != stamp) {
        m_entries.clear();
        m_values = 0;
        m_stamp = stamp;
        return std::nullopt;
    }
    const auto it = m_entries.constFind(sql);
    if (it == m_entries.constEnd() || !sameArguments(it->args, args))
        return std::nullopt;
    return it->rows;
}

void SelectMemo::keep(const SqlConnection::ReadStamp &stamp, const QString &sql, const QVariantList &args,
                      const QList<QVariantMap> &rows)
{
    if (m_stamp != stamp)
        return;
    // The old entry leaves before the limits are checked, so replacing one works even with 64
    // entries held.
    if (const auto it = m_entries.constFind(sql); it != m_entries.constEnd()) {
        m_values -= valuesIn(it->rows);
        m_entries.erase(it);
    }
    const qsizetype values = valuesIn(rows);
    // With 99,000 values held, 200 rows of 6 columns would make 100,200, so they are not kept.
    if (m_entries.size() >= kMaxEntries || m_values + values > kMaxValues)
        return;
    m_entries.insert(sql, Entry{args, rows});
    m_values += values;
}
