#pragma once

#include "sql_connection.h"

#include <QHash>
#include <QList>
#include <QVariantMap>

#include <optional>

// The answers of repeatable selects while the database stays as it was: a
// caller that asks the same again (every idle sync tick reads the whole
// library several times) gets the rows already read, shared, not read again.
// Everything is dropped as soon as the stamp moves. Worker thread only.
class SelectMemo
{
public:
    static constexpr int kMaxEntries = 64;
    // Over all entries, counted in values: a wide row weighs as much as several narrow ones.
    static constexpr qsizetype kMaxValues = 100'000;

    std::optional<QList<QVariantMap>> find(const SqlConnection::ReadStamp &stamp, const QString &sql,
                                           const QVariantList &args);
    void keep(const SqlConnection::ReadStamp &stamp, const QString &sql, const QVariantList &args,
              const QList<QVariantMap> &rows);

private:
    struct Entry
    {
        QVariantList args;
        QList<QVariantMap> rows;
    };

    std::optional<SqlConnection::ReadStamp> m_stamp;
    QHash<QString, Entry> m_entries; // the latest arguments of each statement
    qsizetype m_values = 0;
};
