/*
 * Runs SQL text on one SQLite handle and turns the results into Qt values. query(), execute() and
 * the row-by-row methods go through prepare(), which finds or compiles the statement in m_cache,
 * checks the arguments and binds them; the caller then steps the statement and resets it. While
 * prepare() compiles, authorize() notes what the statement touches, and those notes feed
 * isRepeatable() and m_epoch. readStamp() joins m_epoch with SQLite's own counters. open() must
 * come first: without a handle, running a statement throws.
 */
#include "sql_connection.h"

#include <QDateTime>
#include <QFileInfo>

#include <sqlite3.h>

SqlConnection::~SqlConnection() { close(); }

void SqlConnection::open(const QString &path)
{
    // Drops an earlier database and its statements first, so reopening needs no close(). The epoch
    // moves in close() and again at the end: from 0 to 2 on a first open.
    close();
    const QByteArray name = path.toUtf8();
    // Only the database's worker thread uses a connection, so SQLite need not
    // lock around every call (it did, measurably, on each column read).
    const int rc = sqlite3_open_v2(name.constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands back a handle even when opening fails; it carries the message, so the
    // text is copied before the handle is closed.
    if (rc != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqlFailure{DbError{rc, QStringLiteral("open %1: %2").arg(path, message)}};
    }
    sqlite3_extended_result_codes(m_db, 1);
    // SQLite opens a file it may not write read-only, and a file whose folder takes no journal
    // as usual: either way every later write would fail, so the opening does.
    const bool readOnly = sqlite3_db_readonly(m_db, "main") == 1;
    if (readOnly || !QFileInfo(QFileInfo(path).absolutePath()).isWritable()) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqlFailure{DbError{SQLITE_READONLY, QStringLiteral("open %1: %2").arg(
                                                      path, readOnly ? QStringLiteral("the file opens read-only")
                                                                     : QStringLiteral("its folder cannot be written"))}};
    }
    ++m_epoch;
    // The callback receives this object's address. The probe below compiles with m_compiling null,
    // so it leaves no notes.
    sqlite3_set_authorizer(m_db, &SqlConnection::authorize, this);
    if (sqlite3_prepare_v3(m_db, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &m_versionProbe, nullptr)
        != SQLITE_OK)
        m_versionProbe = nullptr; // readStamp() then answers none
}

void SqlConnection::finalizeAll()
{
    for (const Prepared &p : std::as_const(m_cache))
        sqlite3_finalize(p.stmt);
    m_cache.clear();
}

// Statements go before the handle, because sqlite3_close_v2() keeps a connection alive until its
// last statement is finalized. On a closed object only the epoch moves, as finalizing null does
// nothing.
void SqlConnection::close()
{
    finalizeAll();
    sqlite3_finalize(m_versionProbe);
    m_versionProbe = nullptr;
    ++m_epoch;
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

namespace {

// Built-in functions whose answer follows from their arguments alone.
bool isPureFunction(const char *name)
{
    // A name missing here makes a statement unrepeatable. date() has to stay out, since
    // date('now') reads the clock. Letter case is ignored, so COUNT finds count.
    static const char *const pure[] = {
        "abs",        "avg",         "char",          "coalesce",   "count",      "format",     "glob",
        "group_concat", "hex",       "ifnull",        "iif",        "instr",      "json",       "json_array",
        "json_array_length", "json_extract", "json_group_array", "json_group_object", "json_object",
        "json_quote", "json_type",   "json_valid",    "length",     "like",       "likelihood", "likely",
        "lower",      "ltrim",       "max",           "min",        "nullif",     "printf",     "quote",
        "replace",    "round",       "rtrim",         "substr",     "substring",  "sum",        "total",
        "trim",       "typeof",      "unicode",       "unlikely",   "upper",
    };
    if (!name)
        return false;
    for (const char *p : pure)
        if (qstricmp(name, p) == 0)
            return true;
    return false;
}

} // namespace

// Called while a statement compiles: notes what it does, refuses nothing.
int SqlConnection::authorize(void *self, int action, const char *first, const char *second, const char *database,
                             const char *)
{
    Prepared *p = static_cast<SqlConnection *>(self)->m_compiling;
    if (!p)
        return SQLITE_OK; // a re-compile after a schema change: the statement is the same
    // The flags move one way only, so the order of the callbacks does not matter: a select that
    // reads a table and calls random() ends up unrepeatable.
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        break;
    case SQLITE_READ:
        // The pragma_* table functions read settings, not rows; the stamp
        // covers only this connection's own two databases.
        if ((first && qstrnicmp(first, "pragma_", 7) == 0)
            || (database && qstrcmp(database, "main") != 0 && qstrcmp(database, "temp") != 0))
            p->repeatable = false;
        break;
    case SQLITE_FUNCTION:
        if (!isPureFunction(second))
            p->repeatable = false;
        break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        p->repeatable = false;
        break;
    case SQLITE_PRAGMA:
        p->repeatable = false;
        if (second)
            p->changesSchema = true; // sets a value, or names a table: counted as a change either way
        break;
    default: // DDL, ATTACH, DETACH, ANALYZE, REINDEX, virtual tables
        p->repeatable = false;
        p->changesSchema = true;
    }
    return SQLITE_OK;
}

// Must run before another call on the handle replaces the message. Resetting the failed statement
// first keeps it, since sqlite3_reset() reports the step's error again.
void SqlConnection::fail(int code, const QString &context) const
{
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("not open");
    throw SqlFailure{DbError{code, message + QStringLiteral(" (") + context + QLatin1Char(')')}};
}

static void bindValue(sqlite3_stmt *stmt, int index, const QVariant &raw, int &rc)
{
    // After this conversion integers and booleans arrive as LongLong and floats as Double; types
    // without a case of their own are bound as their text.
    const QVariant value = toSqlValue(raw);
    if (value.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::LongLong:
        rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
        break;
    case QMetaType::Double:
        rc = sqlite3_bind_double(stmt, index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the array dies
        // when this function returns; the same holds for the text below.
        const QByteArray bytes = value.toByteArray();
        rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        rc = sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
    }
}

// Answers a statement that is reset, bound and ready to step. It belongs to m_cache, so callers
// reset it but never finalize it. One SQL text has one statement: preparing the same text again
// rewinds it, even while a caller is stepping it.
sqlite3_stmt *SqlConnection::prepare(const QString &sql, const QVariantList &args)
{
    if (!m_db)
        throw SqlFailure{DbError::closed()};
    auto cached = m_cache.find(sql);
    if (cached == m_cache.end()) {
        const QByteArray text = sql.toUtf8();
        const char *tail = nullptr;
        sqlite3_stmt *stmt = nullptr;
        Prepared compiled;
        // authorize() writes into this local, so the pointer is cleared right after compiling,
        // before anything here can throw.
        m_compiling = &compiled;
        const int rc = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                          &tail);
        m_compiling = nullptr;
        if (rc != SQLITE_OK)
            fail(rc, sql);
        // SQLite reports success without a statement for blank text or a mere comment.
        if (!stmt)
            throw SqlFailure{DbError{-1, QStringLiteral("empty statement")}};
        // SQLite compiles only the first statement. "SELECT 1; " passes, as its tail is blank,
        // while "SELECT 1; SELECT 2" is refused because the second would not run.
        if (tail && *tail && QByteArray(tail).trimmed().size() > 0) {
            sqlite3_finalize(stmt);
            throw SqlFailure{DbError{-1, QStringLiteral("one statement expected: ") + sql}};
        }
        // The whole cache goes at once: with 256 texts held, the next new one leaves a cache of
        // one. The new statement is not in it yet and so survives.
        if (m_cache.size() >= 256)
            finalizeAll();
        compiled.stmt = stmt;
        compiled.repeatable = compiled.repeatable && sqlite3_stmt_readonly(stmt);
        cached = m_cache.insert(sql, compiled);
    }
    // Counts on each use, cached or not, and before stepping, so a run that fails halfway still
    // makes older stamps differ.
    if (cached->changesSchema)
        ++m_epoch;
    sqlite3_stmt *stmt = cached->stmt;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    const int count = sqlite3_bind_parameter_count(stmt);
    if (count != args.size())
        throw SqlFailure{DbError{-1, QStringLiteral("%1 arguments for %2 parameters").arg(args.size()).arg(count)}};
    for (int i = 1; i <= count; ++i) {
        // Named and numbered parameters are refused: arguments bind by position only.
        if (sqlite3_bind_parameter_name(stmt, i) != nullptr)
            throw SqlFailure{DbError{-1, QStringLiteral("only ? parameters are accepted")}};
        int rc = SQLITE_OK;
        bindValue(stmt, i, args.at(i - 1), rc);
        if (rc != SQLITE_OK)
            fail(rc, sql);
    }
    return stmt;
}

static QVariant columnValue(sqlite3_stmt *stmt, int i)
{
    // Asked before any value is read, because reading a column as another type can convert it and
    // blur its type.
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                                          sqlite3_column_bytes(stmt, i)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)),
                                   sqlite3_column_bytes(stmt, i)));
    default:
        return QVariant();
    }
}

SqlResult SqlConnection::query(const QString &sql, const QVariantList &args)
{
    sqlite3_stmt *stmt = prepare(sql, args);
    SqlResult result;
    // Columns are read after the first step: a schema change since the last
    // run compiles the statement again there ("SELECT *" after a new column).
    int rc = sqlite3_step(stmt);
    const int n = sqlite3_column_count(stmt);
    result.columns.reserve(n);
    for (int i = 0; i < n; ++i)
        result.columns.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
        QVector<QVariant> row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(columnValue(stmt, i));
        result.rows.append(std::move(row));
    }
    // Reset before a possible throw, so a cached statement does not keep its read transaction
    // open.
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        fail(rc, sql);
    return result;
}

int SqlRowView::columnCount() const { return sqlite3_column_count(m_stmt); }

qint64 SqlRowView::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

QUtf8StringView SqlRowView::text(int column) const
{
    // Fetched before the length, since this call may convert the value and so change its byte
    // count.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return text ? QUtf8StringView(text, sqlite3_column_bytes(m_stmt, column)) : QUtf8StringView();
}

QVariant SqlRowView::value(int column) const { return columnValue(m_stmt, column); }

void SqlConnection::forEachRow(const QString &sql, const QVariantList &args,
                               const std::function<void(const QVector<QVariant> &)> &row)
{
    // The callback sees the same vector each time, so it must copy what it wants to keep.
    QVector<QVariant> values;
    forEachRowInPlace(sql, args, [&](const SqlRowView &view) {
        values.resize(view.columnCount());
        for (int i = 0; i < values.size(); ++i)
            values[i] = view.value(i);
        row(values);
    });
}

void SqlConnection::forEachRowInPlace(const QString &sql, const QVariantList &args,
                                      const std::function<void(const SqlRowView &)> &row)
{
    sqlite3_stmt *stmt = prepare(sql, args);
    // Stepped first, as in query(): a schema change compiles the statement again there.
    int rc = sqlite3_step(stmt);
    const SqlRowView view(stmt);
    try {
        for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt))
            row(view);
    } catch (...) {
        // An exception from the callback passes through unchanged, but the statement is rewound
        // first, or it would keep its read open in the cache.
        sqlite3_reset(stmt);
        throw;
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        fail(rc, sql);
}

int SqlConnection::execute(const QString &sql, const QVariantList &args)
{
    sqlite3_stmt *stmt = prepare(sql, args);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        fail(rc, sql);
    return sqlite3_changes(m_db);
}

qint64 SqlConnection::lastInsertRowId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

void SqlConnection::script(const QString &sql)
{
    if (!m_db)
        throw SqlFailure{DbError::closed()};
    // Moved before running, because sqlite3_exec() stops at the first error and earlier statements
    // may already have taken effect.
    ++m_epoch;
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString();
        sqlite3_free(error);
        throw SqlFailure{DbError{rc, message + QStringLiteral(" (") + sql.left(120) + QLatin1Char(')')}};
    }
}

QVariant toSqlValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(qint64(value.toBool() ? 1 : 0));
    case QMetaType::QDateTime:
        // Drops fractions of a second: 1970-01-02 00:00:00.250 UTC becomes 86400.
        return QVariant(qint64(value.toDateTime().toSecsSinceEpoch()));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QVariant(value.toLongLong());
    case QMetaType::Float:
        return QVariant(value.toDouble());
    default:
        return value;
    }
}

std::optional<SqlConnection::ReadStamp> SqlConnection::readStamp()
{
    // Autocommit being on does not rule out a select that is still being stepped; its read
    // transaction shows in sqlite3_txn_state().
    if (!m_db || !m_versionProbe || !sqlite3_get_autocommit(m_db) || sqlite3_txn_state(m_db, nullptr) != SQLITE_TXN_NONE)
        return std::nullopt;
    // Its read brings the file's version up to date with other connections' commits.
    const int rc = sqlite3_step(m_versionProbe);
    // Ends the probe's own read; left open, it would make the next call answer none.
    sqlite3_reset(m_versionProbe);
    ReadStamp stamp;
    if (rc != SQLITE_ROW || sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &stamp.fileVersion) != SQLITE_OK)
        return std::nullopt;
    stamp.changes = sqlite3_total_changes64(m_db); // also counts changes to temporary tables
    // Reopening starts SQLite's change count again at 0, and the epoch keeps such stamps apart.
    stamp.epoch = m_epoch;
    return stamp;
}

// Knows only texts that are in the cache, so ask after running the statement; one never prepared,
// or dropped with a full cache, answers false.
bool SqlConnection::isRepeatable(const QString &sql) const
{
    const auto it = m_cache.constFind(sql);
    return it != m_cache.constEnd() && it->repeatable;
}
