#pragma once

#include "core/result.h"

#include <QString>

#include <variant>

// A failed database call: the SQLite result code (or -1 for our own refusals) and
// a message. Never reaches the user as such; callers log it and show their own text.
struct DbError
{
    int code = -1;
    QString message;

    static DbError invalidData(const QString &faults) { return {-1, QStringLiteral("invalid data: ") + faults}; }
    static DbError closed() { return {-1, QStringLiteral("database is closed")}; }
    static DbError missing() { return {-1, QStringLiteral("no result")}; }
    static DbError none() { return {0, QString()}; }
};

// The answer of every database future: a value or an error.
template<typename T>
using DbResult = Result<T, DbError>;

using DbStatus = DbResult<std::monostate>;

// Thrown by the worker-side session when a statement fails; the job that ran it
// turns it into a DbResult error (and a transaction rolls back on the way).
struct SqlFailure
{
    DbError error;
};
