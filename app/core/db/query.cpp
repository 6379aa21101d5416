/*
 * Builds the SQL text for selects and typed writes, runs it on the session's connection and keeps
 * track of which tables changed. Column order is the contract between the parts: the select list,
 * the offsets and the row check all walk the table definitions in the same order. Writes add to
 * one list of changes, nested transactions cut that list back when they roll back, and
 * tablesWokenBy later widens it to the tables whose queries must run again.
 */
#include "query.h"

// Follows the rules until nothing new turns up. A deleted profile yields playlists,
// profile_settings, survey_responses and shares, and playlists in turn yields playlist_videos: six
// tables with profiles itself.
QSet<QString> tablesWokenBy(const QVector<TableChange> &changes)
{
    // Mirrors the REFERENCES clauses: deleting a parent reports its children deleted.
    struct Rule
    {
        const char *table;
        const char *implies;
    };
    static const Rule rules[] = {
        {"profiles", "playlists"},        {"playlists", "playlist_videos"}, {"videos", "playlist_videos"},
        {"videos", "video_states"},       {"videos", "video_notes"},        {"profiles", "profile_settings"},
        {"profiles", "survey_responses"}, {"profiles", "shares"},
    };
    QVector<TableChange> pending = changes;
    QVector<TableChange> result;
    while (!pending.isEmpty()) {
        const TableChange change = pending.takeLast();
        // Each distinct change is expanded once. This is what ends the loop, even if the rules
        // were to form a cycle.
        if (result.contains(change))
            continue;
        result.append(change);
        // Inserts and updates of a parent leave its children alone. A change without a kind could
        // be anything, so it is treated like a delete.
        if (change.kind && *change.kind != WriteKind::Delete)
            continue;
        for (const Rule &rule : rules) {
            const TableChange implied{QString::fromUtf8(rule.implies), WriteKind::Delete};
            if (change.table == QLatin1String(rule.table) && !result.contains(implied))
                pending.append(implied);
        }
    }
    QSet<QString> tables;
    for (const TableChange &c : std::as_const(result))
        tables.insert(c.table);
    return tables;
}

// Qualifies each column with the table's alias, so joined tables may share column names such as
// id. Readers decode by position, so this order must stay that of the definition.
QString selectList(const TableBase &table)
{
    QStringList columns;
    for (const ColumnDef &c : table.def().columns)
        columns.append(quoteId(table.alias()) + QLatin1Char('.') + quoteId(c.name));
    return columns.join(QStringLiteral(", "));
}

QString selectTail(const std::optional<Expr> &where, const QList<OrderTerm> &orders, bool limited)
{
    QString sql;
    if (where)
        sql += QStringLiteral(" WHERE ") + where->sql;
    if (!orders.isEmpty()) {
        QStringList terms;
        for (const OrderTerm &o : orders)
            terms.append(o.sql + (o.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
        sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    }
    // Both marks come last because clauseArgs appends limit and offset after the condition's
    // arguments. The offset is bound even when it is 0.
    if (limited)
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
    return sql;
}

QSet<QString> JoinedSelect::tables() const
{
    QSet<QString> names;
    for (const auto &t : m_tables)
        names.insert(t->sqlName());
    return names;
}

// The first entry of m_joins is an empty string for the FROM table, which lets the joins be
// concatenated as they are. ON conditions precede WHERE in the text, which is why args() puts the
// join arguments first.
QString JoinedSelect::sql() const
{
    QStringList lists;
    for (const auto &t : m_tables)
        lists.append(selectList(*t));
    return QStringLiteral("SELECT ") + lists.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
           m_tables.first()->fromSql() + m_joins.join(QString()) + clausesSql();
}

// Maps an alias to the index of its first column: tables of 3, 8 and 5 columns start at 0, 3 and
// 11. Aliases must differ within a query, as a repeated one would overwrite the earlier offset.
std::shared_ptr<const QHash<QString, int>> JoinedSelect::offsets() const
{
    auto map = std::make_shared<QHash<QString, int>>();
    int offset = 0;
    for (const auto &t : m_tables) {
        map->insert(t->alias(), offset);
        offset += int(t->def().columns.size());
    }
    return map;
}

// Runs on the worker before a row is handed out, since JoinedRow later relies on it and only
// asserts. One non-NULL value is enough to make a part count as a record, and then its NOT NULL
// columns must all be filled.
void JoinedSelect::checkRow(const QVector<QVariant> &values) const
{
    int offset = 0;
    for (const auto &t : m_tables) {
        const QVector<ColumnDef> &columns = t->def().columns;
        bool allNull = true;
        for (int i = 0; i < columns.size() && allNull; ++i)
            allNull = values.at(offset + i).isNull();
        if (!allNull)
            for (int i = 0; i < columns.size(); ++i)
                if (!columns[i].nullable && values.at(offset + i).isNull())
                    throw SqlFailure{DbError{-1, QStringLiteral("NULL in NOT NULL column %1.%2").arg(t->sqlName(), columns[i].name)}};
        offset += int(columns.size());
    }
}

QList<QVariantMap> SqlSession::select(const QString &sql, const QVariantList &args)
{
    // Without a stamp the memo is neither asked nor filled, and the query simply runs.
    const std::optional<SqlConnection::ReadStamp> stamp = m_connection.readStamp();
    if (stamp)
        if (std::optional<QList<QVariantMap>> known = m_memo.find(*stamp, sql, args))
            return *std::move(known);
    const SqlResult result = m_connection.query(sql, args);
    QList<QVariantMap> rows;
    rows.reserve(result.rows.size());
    for (const QVector<QVariant> &values : result.rows) {
        QVariantMap row;
        // Keyed by column name, so of two result columns with the same name the later one remains.
        // Give them aliases in the SQL when both are needed.
        for (int i = 0; i < result.columns.size(); ++i)
            row.insert(result.columns.at(i), values.at(i));
        rows.append(row);
    }
    // Taken before the query ran: a commit by another connection in between
    // moves every later stamp, so these rows are never answered for it.
    if (stamp && m_connection.isRepeatable(sql))
        m_memo.keep(*stamp, sql, args, rows);
    return rows;
}

int SqlSession::execute(const QString &sql, const QVariantList &args) { return m_connection.execute(sql, args); }

// For statements that really insert: after one that adds no row, SQLite still reports the id of an
// earlier insert.
qint64 SqlSession::insert(const QString &sql, const QVariantList &args)
{
    m_connection.execute(sql, args);
    return m_connection.lastInsertRowId();
}

QList<JoinedRow> SqlSession::get(const JoinedSelect &query)
{
    const SqlResult result = m_connection.query(query.sql(), query.args());
    const auto offsets = query.offsets();
    QList<JoinedRow> rows;
    rows.reserve(result.rows.size());
    for (const QVector<QVariant> &values : result.rows) {
        query.checkRow(values);
        rows.append(JoinedRow(offsets, values));
    }
    return rows;
}

// A faulty row throws when it is reached, so the callback may already have seen the rows before
// it. The joined get, by contrast, returns nothing in that case.
void SqlSession::forEachRow(const JoinedSelect &query, const std::function<void(const QVector<QVariant> &)> &row)
{
    m_connection.forEachRow(query.sql(), query.args(), [&](const QVector<QVariant> &values) {
        query.checkRow(values);
        row(values);
    });
}

void SqlSession::check(const QStringList &faults)
{
    if (!faults.isEmpty())
        throw SqlFailure{DbError::invalidData(faults.join(QStringLiteral(", ")))};
}

QString SqlSession::insertSql(const TableDef &def, const ColumnValues &values, InsertMode mode, bool upsert)
{
    QString verb = QStringLiteral("INSERT");
    if (mode == InsertMode::OrIgnore)
        verb += QStringLiteral(" OR IGNORE");
    else if (mode == InsertMode::OrReplace)
        verb += QStringLiteral(" OR REPLACE");
    QString sql = verb + QStringLiteral(" INTO ") + quoteId(def.name);
    // SQLite has no form with empty parentheses, so a companion without given slots needs this
    // wording.
    if (values.isEmpty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList names, marks;
        for (const auto &[name, value] : values) {
            names.append(quoteId(name));
            marks.append(QStringLiteral("?"));
        }
        sql += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
               marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    if (upsert) {
        // A table with an automatic key has no key list; its first column serves instead.
        QStringList keys = def.primaryKey;
        if (keys.isEmpty())
            keys.append(def.columns.first().name);
        QStringList quotedKeys, sets;
        for (const QString &k : keys)
            quotedKeys.append(quoteId(k));
        // Key columns are left out of SET because they already match. For practice_days with date
        // and total_seconds given, this leaves total_seconds = excluded.total_seconds; with date
        // alone there is nothing to set and the conflict is ignored.
        for (const auto &[name, value] : values)
            if (!keys.contains(name))
                sets.append(quoteId(name) + QStringLiteral(" = \"excluded\".") + quoteId(name));
        sql += QStringLiteral(" ON CONFLICT (") + quotedKeys.join(QStringLiteral(", ")) + QStringLiteral(") DO ") +
               (sets.isEmpty() ? QStringLiteral("NOTHING") : QStringLiteral("UPDATE SET ") + sets.join(QStringLiteral(", ")));
    }
    return sql;
}

qint64 SqlSession::runInsert(const TableDef &def, const QString &sql, const QVariantList &args)
{
    const int changed = m_connection.execute(sql, args);
    // Noted after the statement, so a failed one wakes nothing, but an ignored insert still wakes
    // the table.
    markChanged(def.name, WriteKind::Insert);
    return changed > 0 ? m_connection.lastInsertRowId() : 0;
}

int SqlSession::updateColumns(const TableDef &def, const ColumnValues &values, const Expr &where)
{
    // SET with no columns would be invalid SQL; nothing runs and no change is noted.
    if (values.isEmpty())
        return 0;
    QStringList sets;
    QVariantList args;
    for (const auto &[name, value] : values) {
        sets.append(quoteId(name) + QStringLiteral(" = ?"));
        args.append(value);
    }
    const int changed = m_connection.execute(QStringLiteral("UPDATE ") + quoteId(def.name) + QStringLiteral(" SET ") +
                                                 sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") +
                                                 where.sql,
                                             args + where.args);
    markChanged(def.name, WriteKind::Update);
    return changed;
}

int SqlSession::removeWhere(const TableDef &def, const Expr &where)
{
    const int changed = m_connection.execute(
        QStringLiteral("DELETE FROM ") + quoteId(def.name) + QStringLiteral(" WHERE ") + where.sql, where.args);
    markChanged(def.name, WriteKind::Delete);
    return changed;
}

// A change listed before a nested transaction began is not added again inside it, so it survives
// when the inner rollback shortens the list.
void SqlSession::markChanged(const QString &table, std::optional<WriteKind> kind)
{
    const TableChange change{table, kind};
    if (!m_changes.contains(change))
        m_changes.append(change);
}

QVector<TableChange> SqlSession::takeChanges() { return std::exchange(m_changes, {}); }

void SqlSession::begin()
{
    // Allows 16 levels. The check comes before any SQL, and transaction() calls begin() outside
    // its try block, so a failure here triggers no rollback.
    if (m_depth >= int(std::size(m_changesAtBegin)))
        throw SqlFailure{DbError{-1, QStringLiteral("transactions nested too deep")}};
    m_connection.execute(m_depth == 0 ? QStringLiteral("BEGIN")
                                      : QStringLiteral("SAVEPOINT palvo_%1").arg(m_depth));
    // The list length to return to. With one change noted outside and one inside, the inner level
    // stores 1 and its rollback cuts the list from 2 to 1.
    m_changesAtBegin[m_depth] = m_changes.size();
    ++m_depth;
}

void SqlSession::commit()
{
    // Lowered first so that the depth matches the number begin() used in the savepoint name.
    --m_depth;
    if (m_depth == 0) {
        try {
            m_connection.execute(QStringLiteral("COMMIT"));
        } catch (...) {
            ++m_depth; // the caller's rollback undoes it
            throw;
        }
    } else {
        // Merges the inner work into the enclosing transaction, which can still undo it; the noted
        // changes stay in the list for the same reason.
        m_connection.execute(QStringLiteral("RELEASE palvo_%1").arg(m_depth));
    }
}

void SqlSession::rollback()
{
    --m_depth;
    m_changes.resize(m_changesAtBegin[m_depth]); // a rolled-back write wakes nothing
    try {
        if (m_depth == 0) {
            m_connection.execute(QStringLiteral("ROLLBACK"));
        } else {
            // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE has to follow
            // to close that level.
            m_connection.execute(QStringLiteral("ROLLBACK TO palvo_%1").arg(m_depth));
            m_connection.execute(QStringLiteral("RELEASE palvo_%1").arg(m_depth));
        }
    } catch (const SqlFailure &) {
        // SQLite may have rolled back already (e.g. after a full disk); nothing to undo.
    }
}
