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
    // A file step that ran into what SQLite reports for its own file.
    static DbError noSpace(const QString &detail) { return {kFull, detail}; }
    static DbError notAllowed(const QString &detail) { return {kPerm, detail}; }

    static constexpr int kPerm = 3;     // SQLITE_PERM
    static constexpr int kReadOnly = 8; // SQLITE_READONLY
    static constexpr int kFull = 13;    // SQLITE_FULL
    static constexpr int kAuth = 23;    // SQLITE_AUTH
};

// What a failed write ran into, as far as the family can act on it.
enum class WriteFault { noSpace, notAllowed, other };

inline WriteFault writeFaultOf(const DbError &error)
{
    const int primary = error.code > 0 ? error.code & 0xFF : error.code; // extended codes keep it in the low byte
    if (primary == DbError::kFull)
        return WriteFault::noSpace;
    if (primary == DbError::kPerm || primary == DbError::kReadOnly || primary == DbError::kAuth)
        return WriteFault::notAllowed;
    return WriteFault::other;
}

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
