#pragma once

// Typed selects and the worker-side session that runs every statement.

#include "select_memo.h"
#include "sql_connection.h"
#include "tables.h"

#include "core/soft_assert.h"

#include <functional>
#include <QSet>
#include <QVariantMap>

#include <memory>

enum class WriteKind { Insert, Update, Delete };

// A table a write touched; no kind for a notification without a write.
struct TableChange
{
    QString table;
    std::optional<WriteKind> kind;
    bool operator==(const TableChange &) const = default;
};

// The tables whose watched queries a set of changes wakes: each change plus what
// the declared references imply (a deleted profile also wakes its playlists, ...).
QSet<QString> tablesWokenBy(const QVector<TableChange> &changes);

enum class InsertMode { Insert, OrIgnore, OrReplace };

// The clauses every select shares: conditions (joined by AND), orders, limit.
template<typename Self>
class SelectClauses
{
public:
    Self &where(const Expr &e)
    {
        m_where = m_where ? (*m_where && e) : e;
        return self();
    }
    Self &orderBy(std::initializer_list<OrderTerm> terms)
    {
        m_orders += QList<OrderTerm>(terms);
        return self();
    }
    Self &limit(int count, int offset = 0)
    {
        m_limit = count;
        m_offset = offset;
        return self();
    }

protected:
    QString clausesSql() const;
    QVariantList clauseArgs(QVariantList leading = {}) const
    {
        if (m_where)
            leading += m_where->args;
        if (m_limit)
            leading << qint64(*m_limit) << qint64(m_offset);
        return leading;
    }

private:
    Self &self() { return static_cast<Self &>(*this); }
    std::optional<Expr> m_where;
    QList<OrderTerm> m_orders;
    std::optional<int> m_limit;
    int m_offset = 0;
};

QString selectList(const TableBase &table);
QString selectTail(const std::optional<Expr> &where, const QList<OrderTerm> &orders, bool limited);

template<typename Self>
QString SelectClauses<Self>::clausesSql() const
{
    return selectTail(m_where, m_orders, m_limit.has_value());
}

// SELECT over one table.
template<typename Tb>
class Select : public SelectClauses<Select<Tb>>
{
public:
    explicit Select(Tb table) : m_table(std::move(table)) {}

    const Tb &table() const { return m_table; }
    QSet<QString> tables() const { return {m_table.sqlName()}; }
    QString sql() const
    {
        return QStringLiteral("SELECT ") + selectList(m_table) + QStringLiteral(" FROM ") + m_table.fromSql() +
               this->clausesSql();
    }
    QVariantList args() const { return this->clauseArgs(); }

private:
    Tb m_table;
};

// One result row of a joined select; read each table's record from it.
class JoinedRow
{
public:
    JoinedRow() = default;
    JoinedRow(std::shared_ptr<const QHash<QString, int>> offsets, QVector<QVariant> values)
        : m_offsets(std::move(offsets)), m_values(std::move(values))
    {
    }

    // The record of `table` (by alias); none when a left join found no row.
    template<typename Tb>
    std::optional<typename Tb::Row> read(const Tb &table) const
    {
        return m_offsets ? readFrom(*m_offsets, m_values, table) : std::nullopt;
    }
    // The same from a row's values as stepped (SqlSession::forEachRow).
    template<typename Tb>
    static std::optional<typename Tb::Row> readFrom(const QHash<QString, int> &offsets, const QVector<QVariant> &values,
                                                   const Tb &table)
    {
        typename Tb::Row row{};
        return readInto(row, offsets, values, table) ? std::optional<typename Tb::Row>(std::move(row)) : std::nullopt;
    }
    // The same straight into `row`, for a list that decodes in place: false
    // (and `row` left unspecified) when there is no record.
    template<typename Tb>
    static bool readInto(typename Tb::Row &row, const QHash<QString, int> &offsets, const QVector<QVariant> &values,
                         const Tb &table)
    {
        const int offset = offsets.value(table.alias(), -1);
        if (offset < 0)
            return false;
        bool allNull = true;
        for (int i = 0; i < table.def().columns.size(); ++i)
            allNull = allNull && values.at(offset + i).isNull();
        if (allNull)
            return false;
        // The worker checked NOT NULL columns before the row left it.
        return PALVO_SOFT_ASSERT(readRowInto(row, values, offset).isEmpty());
    }
    bool operator==(const JoinedRow &o) const { return m_values == o.m_values; }

private:
    std::shared_ptr<const QHash<QString, int>> m_offsets;
    QVector<QVariant> m_values;
};

// SELECT over a table joined with others (inner or left), e.g. a playlist's videos:
//   JoinedSelect(db.playlistVideos()).join(db.videos(), db.videos().id.eq(db.playlistVideos().videoId))
class JoinedSelect : public SelectClauses<JoinedSelect>
{
public:
    template<typename Tb>
    explicit JoinedSelect(const Tb &from) : m_tables{std::make_shared<Tb>(from)}, m_joins{QString()}
    {
    }
    template<typename Tb>
    JoinedSelect &join(const Tb &table, const Expr &on, bool left = false)
    {
        m_tables.append(std::make_shared<Tb>(table));
        m_joins.append((left ? QStringLiteral(" LEFT JOIN ") : QStringLiteral(" INNER JOIN ")) + table.fromSql() +
                       QStringLiteral(" ON ") + on.sql);
        m_joinArgs += on.args;
        return *this;
    }
    template<typename Tb>
    JoinedSelect &leftJoin(const Tb &table, const Expr &on)
    {
        return join(table, on, true);
    }

    QSet<QString> tables() const;
    QString sql() const;
    QVariantList args() const { return clauseArgs(m_joinArgs); }
    std::shared_ptr<const QHash<QString, int>> offsets() const;
    // Fails with the read error when a table's part of a row holds NULL in a NOT
    // NULL column (a part that is all NULL is a left join without a match).
    void checkRow(const QVector<QVariant> &values) const;

private:
    QList<std::shared_ptr<TableBase>> m_tables;
    QStringList m_joins;
    QVariantList m_joinArgs;
};

// The statements of one database, run on its worker thread only. Every failure
// throws SqlFailure; typed writes record the tables they change, which the job
// that ran them reports after it succeeded (after the commit, for a transaction).
class SqlSession
{
public:
    explicit SqlSession(SqlConnection &connection) : m_connection(connection) {}

    SqlConnection &connection() { return m_connection; }

    // Plain SQL with "?" parameters. Writes through these wake nothing. A
    // repeatable select outside a transaction is answered from the memo while
    // nothing changed since it last ran.
    QList<QVariantMap> select(const QString &sql, const QVariantList &args = {});
    int execute(const QString &sql, const QVariantList &args = {});
    qint64 insert(const QString &sql, const QVariantList &args = {}); // answers the new row id

    template<typename Tb>
    QList<typename Tb::Row> get(const Select<Tb> &query)
    {
        const SqlResult result = m_connection.query(query.sql(), query.args());
        QList<typename Tb::Row> rows;
        rows.reserve(result.rows.size());
        for (const QVector<QVariant> &values : result.rows) {
            DbResult<typename Tb::Row> row = readRow<typename Tb::Row>(values);
            if (!row.ok())
                throw SqlFailure{row.error()};
            rows.append(row.value());
        }
        return rows;
    }
    // None when no row matches; more than one row is an error.
    template<typename Tb>
    std::optional<typename Tb::Row> getSingle(const Select<Tb> &query)
    {
        const QList<typename Tb::Row> rows = get(query);
        if (rows.size() > 1)
            throw SqlFailure{DbError{-1, QStringLiteral("more than one row for a single-row select")}};
        return rows.isEmpty() ? std::nullopt : std::optional<typename Tb::Row>(rows.first());
    }
    QList<JoinedRow> get(const JoinedSelect &query);
    // Each checked row of `query` as it is stepped, in one reused buffer: read
    // it with JoinedRow::readFrom(*query.offsets(), values, table).
    void forEachRow(const JoinedSelect &query, const std::function<void(const QVector<QVariant> &values)> &row);
    // The records of `table` in the rows of `query`, decoded as stepped (rows
    // without one are skipped): the UI thread gets finished records.
    template<typename Tb>
    QList<typename Tb::Row> getOf(const JoinedSelect &query, const Tb &table)
    {
        QList<typename Tb::Row> out;
        const auto offsets = query.offsets();
        forEachRow(query, [&](const QVector<QVariant> &values) {
            // Decoded where it stays: a record may be large, and a list of thousands is.
            if (!JoinedRow::readInto(out.emplaceBack(), *offsets, values, table))
                out.removeLast();
        });
        return out;
    }

    // Answers the new row id (0 when an insert-or-ignore inserted nothing).
    template<typename Tb>
    qint64 insert(const Tb &table, const typename Tb::Companion &row, InsertMode mode = InsertMode::Insert)
    {
        check(validateIntegrity(row, true));
        return insertCompanion(table.def(), row, mode, false);
    }
    // Insert, or on a key conflict set the given slots on the existing row.
    template<typename Tb>
    qint64 insertOnConflictUpdate(const Tb &table, const typename Tb::Companion &row)
    {
        check(validateIntegrity(row, true));
        return insertCompanion(table.def(), row, InsertMode::Insert, true);
    }
    // Sets the given slots on every row `where` selects; answers the changed rows.
    template<typename Tb>
    int update(const Tb &table, const typename Tb::Companion &row, const Expr &where)
    {
        check(validateIntegrity(row, false));
        return updateColumns(table.def(), row.toColumns(), where);
    }
    template<typename Tb>
    int remove(const Tb &table, const Expr &where)
    {
        return removeWhere(table.def(), where);
    }

    // Runs `body` in a transaction (a savepoint when nested): commits when it
    // returns, rolls back and rethrows when it throws.
    template<typename F>
    auto transaction(F &&body) -> decltype(body(*this))
    {
        begin();
        try {
            if constexpr (std::is_void_v<decltype(body(*this))>) {
                body(*this);
                commit();
            } else {
                auto result = body(*this);
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    void markChanged(const QString &table, std::optional<WriteKind> kind);
    QVector<TableChange> takeChanges();
    void dropChanges() { m_changes.clear(); }

private:
    // The statement text depends only on the table, the kind of insert and which
    // slots are given, so it is built once per such shape.
    template<typename Companion>
    qint64 insertCompanion(const TableDef &def, const Companion &row, InsertMode mode, bool upsert)
    {
        quint64 mask = 0;
        int index = 0;
        QVariantList args;
        Companion::eachSlot([&](const char *, auto member) {
            const auto &slot = row.*member;
            if (slot.given()) {
                mask |= quint64(1) << index;
                args.append(slot.toSql());
            }
            ++index;
        });
        const auto key = std::make_pair(quintptr(&def), (mask << 3) | (quint64(mode) << 1) | quint64(upsert));
        auto it = m_insertSql.constFind(key);
        if (it == m_insertSql.constEnd())
            it = m_insertSql.insert(key, insertSql(def, row.toColumns(), mode, upsert));
        return runInsert(def, *it, args);
    }
    static QString insertSql(const TableDef &def, const ColumnValues &values, InsertMode mode, bool upsert);
    qint64 runInsert(const TableDef &def, const QString &sql, const QVariantList &args);
    void check(const QStringList &faults);
    int updateColumns(const TableDef &def, const ColumnValues &values, const Expr &where);
    int removeWhere(const TableDef &def, const Expr &where);
    void begin();
    void commit();
    void rollback();

    SqlConnection &m_connection;
    SelectMemo m_memo;
    QVector<TableChange> m_changes;
    QHash<std::pair<quintptr, quint64>, QString> m_insertSql;
    int m_depth = 0;
    qsizetype m_changesAtBegin[16] = {};
};
