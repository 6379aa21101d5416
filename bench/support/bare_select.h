#pragma once

#include <sqlite3.h>

#include <QString>
#include <QVariant>
#include <QVector>

// The baseline of the database benchmarks: `query`'s select run straight on
// SQLite, each column of each row read into a QVariant as the database layer
// reads it, with no worker, future or watch. `row` sees each row's values.
template<typename Query, typename Row>
int bareSelect(sqlite3 *db, const Query &query, Row &&row)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, query.sql().toUtf8().constData(), -1, &stmt, nullptr);
    const QVariantList args = query.args();
    for (int i = 0; i < args.size(); ++i)
        sqlite3_bind_int64(stmt, i + 1, args[i].toLongLong());
    const int columns = sqlite3_column_count(stmt);
    QVector<QVariant> values(columns);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: values[c] = qint64(sqlite3_column_int64(stmt, c)); break;
            case SQLITE_FLOAT: values[c] = sqlite3_column_double(stmt, c); break;
            case SQLITE_TEXT: values[c] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c))); break;
            default: values[c] = QVariant();
            }
        }
        row(values);
        ++rows;
    }
    sqlite3_finalize(stmt);
    return rows;
}

template<typename Query>
int bareSelect(sqlite3 *db, const Query &query)
{
    return bareSelect(db, query, [](const QVector<QVariant> &) {});
}
