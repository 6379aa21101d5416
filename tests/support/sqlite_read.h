#pragma once

// A database file as another program sees it: the first column of every row of
// `sql` (statements may follow one another), opened read only.

#include <QFile>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

inline QStringList readFirstColumn(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    QStringList found;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const auto collect = [](void *out, int, char **values, char **) {
            static_cast<QStringList *>(out)->append(values[0] ? QString::fromUtf8(values[0]) : QStringLiteral("NULL"));
            return 0;
        };
        if (sqlite3_exec(db, sql, collect, &found, nullptr) != SQLITE_OK)
            found.append(QStringLiteral("ERROR: ") + QString::fromUtf8(sqlite3_errmsg(db)));
    } else {
        found.append(QStringLiteral("ERROR: cannot open ") + file);
    }
    sqlite3_close(db);
    return found;
}
