#pragma once

#include <functional>

#include "db_result.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUtf8StringView>
#include <QVariant>
#include <QVector>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// Rows of one query: column names once, values positionally. SQL values are
// QVariant: null, qint64, double, QString or QByteArray.
struct SqlResult
{
    QStringList columns;
    QVector<QVector<QVariant>> rows;
};

// One row while its statement is stepped, read in place: no QVariant per
// value. Text is SQLite's own and lasts until the next step.
class SqlRowView
{
public:
    int columnCount() const;
    qint64 integer(int column) const;
    QUtf8StringView text(int column) const; // empty for NULL
    QVariant value(int column) const;

private:
    friend class SqlConnection;
    explicit SqlRowView(sqlite3_stmt *stmt) : m_stmt(stmt) {}
    sqlite3_stmt *m_stmt;
};

// One SQLite connection with a cache of prepared statements. Used by one thread
// at a time (the database worker); every failure throws SqlFailure.
class SqlConnection
{
public:
    SqlConnection() = default;
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;
    ~SqlConnection();

    void open(const QString &path);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Only "?" parameters are accepted, exactly one argument each.
    SqlResult query(const QString &sql, const QVariantList &args = {});
    // Steps a select and hands each row to `row` in one buffer reused for every
    // row, so a long result is never held twice.
    void forEachRow(const QString &sql, const QVariantList &args,
                    const std::function<void(const QVector<QVariant> &)> &row);
    // The same without building values: for many rows of which only a little is read.
    void forEachRowInPlace(const QString &sql, const QVariantList &args,
                           const std::function<void(const SqlRowView &)> &row);
    int execute(const QString &sql, const QVariantList &args = {}); // answers changed rows
    qint64 lastInsertRowId() const;
    // Several statements without parameters (DDL).
    void script(const QString &sql);

    sqlite3 *handle() const { return m_db; }

    // What a select reads, as of now: equal stamps mean that nothing changed
    // in between (rows, schema or settings; from this connection or another).
    // None inside a transaction.
    struct ReadStamp
    {
        unsigned fileVersion = 0;
        qint64 changes = 0;
        quint64 epoch = 0;
        bool operator==(const ReadStamp &) const = default;
    };
    std::optional<ReadStamp> readStamp();
    // A prepared select that reads only the database: no pragma and only
    // functions whose answer follows from their arguments (random() and the
    // clock functions are not).
    bool isRepeatable(const QString &sql) const;

private:
    struct Prepared
    {
        sqlite3_stmt *stmt = nullptr;
        bool repeatable = true;
        bool changesSchema = false; // DDL, ATTACH, a pragma that sets something
    };

    sqlite3_stmt *prepare(const QString &sql, const QVariantList &args);
    [[noreturn]] void fail(int code, const QString &context) const;
    static int authorize(void *self, int action, const char *first, const char *second, const char *, const char *);
    void finalizeAll();

    sqlite3 *m_db = nullptr;
    QHash<QString, Prepared> m_cache;
    Prepared *m_compiling = nullptr;
    sqlite3_stmt *m_versionProbe = nullptr;
    quint64 m_epoch = 0; // moves with every schema or settings change, open and close
};

// Turns a Qt value into the SQL value we store: booleans 1/0, date-times as whole
// Unix seconds, integers as 64 bits.
QVariant toSqlValue(const QVariant &value);
