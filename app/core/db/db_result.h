#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

// A failed database call: the SQLite result code (or -1 for our own refusals) and
// a message. Never reaches the user as such; callers log it and show their own text.
struct DbError
{
    int code = -1;
    QString message;

    static DbError invalidData(const QString &faults) { return {-1, QStringLiteral("invalid data: ") + faults}; }
    static DbError closed() { return {-1, QStringLiteral("database is closed")}; }
};

// The answer of every database future: a value or an error.
template<typename T>
class DbResult
{
public:
    DbResult() : m_error(DbError{-1, QStringLiteral("no result")}) {}
    DbResult(T value) : m_value(std::move(value)) {}
    DbResult(DbError error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    const T &value() const { return *m_value; }
    T valueOr(T fallback) const { return ok() ? *m_value : std::move(fallback); }
    const DbError &error() const
    {
        static const DbError none{0, QString()};
        return m_error ? *m_error : none;
    }

private:
    std::optional<T> m_value;
    std::optional<DbError> m_error;
};

using DbStatus = DbResult<std::monostate>;

// Thrown by the worker-side session when a statement fails; the job that ran it
// turns it into a DbResult error (and a transaction rolls back on the way).
struct SqlFailure
{
    DbError error;
};
