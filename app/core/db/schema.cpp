/*
 * Turns table and column definitions into SQL text: whole CREATE TABLE statements, and the FROM
 * pieces and conditions of queries. Compared values stay out of that text and travel as arguments
 * beside their "?" marks. Combining two conditions joins both texts and both argument lists left
 * to right, so the nth mark keeps matching the nth argument.
 */
#include "schema.h"

QString quoteId(const QString &name)
{
    QString q = name;
    // A doubled quote stays part of the name instead of ending it.
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString camelCase(const QString &snake)
{
    QString out;
    out.reserve(snake.size());
    bool upper = false;
    for (QChar ch : snake) {
        // The underscore is dropped and the next letter raised: updated_at_iso gives updatedAtIso.
        if (ch == QLatin1Char('_')) {
            upper = true;
            continue;
        }
        out.append(upper ? ch.toUpper() : ch);
        upper = false;
    }
    return out;
}

static QString sqlType(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Text:
        return QStringLiteral("TEXT");
    case ColumnKind::Real:
        return QStringLiteral("REAL");
    // Booleans are stored as 0 or 1 and date-times as epoch seconds, so both share INTEGER.
    default:
        return QStringLiteral("INTEGER");
    }
}

QString ColumnDef::definition() const
{
    QString sql = quoteId(name) + QLatin1Char(' ') + sqlType(kind) +
                  (nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
    if (hasDefault())
        sql += QStringLiteral(" DEFAULT ") + options.defaultSql;
    if (options.autoKey)
        sql += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
    if (options.unique)
        sql += QStringLiteral(" UNIQUE");
    if (!options.references.isEmpty())
        sql += QStringLiteral(" REFERENCES %1 (id) ON DELETE CASCADE").arg(options.references);
    // For NULL the IN test yields NULL, which a CHECK lets pass, so nullable booleans work too.
    if (kind == ColumnKind::Boolean)
        sql += QStringLiteral(" CHECK (%1 IN (0, 1))").arg(quoteId(name));
    return sql;
}

QString TableDef::createSql() const
{
    QStringList parts;
    for (const ColumnDef &c : columns)
        parts.append(c.definition());
    // An autoincrement column already declares the key in its own definition, and SQLite refuses a
    // second PRIMARY KEY.
    if (!primaryKey.isEmpty()) {
        QStringList keys;
        for (const QString &k : primaryKey)
            keys.append(quoteId(k));
        parts.append(QStringLiteral("PRIMARY KEY (") + keys.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoteId(name) + QStringLiteral(" (") +
           parts.join(QStringLiteral(", ")) + QStringLiteral(");");
}

// The pointer leads into `columns` and holds only while that vector is unchanged; nullptr for an
// unknown name.
const ColumnDef *TableDef::column(const QString &n) const
{
    for (const ColumnDef &c : columns)
        if (c.name == n)
            return &c;
    return nullptr;
}

QStringList TableDef::columnNames() const
{
    QStringList names;
    for (const ColumnDef &c : columns)
        names.append(c.name);
    return names;
}

bool TableDef::isRowIdKey(const ColumnDef &c) const
{
    return primaryKey.size() == 1 && primaryKey.first() == c.name && c.kind == ColumnKind::Integer;
}

QString TableBase::fromSql() const
{
    if (m_alias == m_def->name)
        return quoteId(m_alias);
    return quoteId(m_def->name) + QStringLiteral(" AS ") + quoteId(m_alias);
}

Expr operator&&(const Expr &a, const Expr &b)
{
    // The parentheses keep an OR inside either side from regrouping under the stronger AND.
    return {QLatin1Char('(') + a.sql + QStringLiteral(") AND (") + b.sql + QLatin1Char(')'), a.args + b.args};
}

Expr operator||(const Expr &a, const Expr &b)
{
    return {QLatin1Char('(') + a.sql + QStringLiteral(") OR (") + b.sql + QLatin1Char(')'), a.args + b.args};
}

Expr operator!(const Expr &a) { return {QStringLiteral("NOT (") + a.sql + QLatin1Char(')'), a.args}; }

Expr Column::compare(const char *op, const QVariant &v) const
{
    return {sql() + QLatin1Char(' ') + QLatin1String(op) + QStringLiteral(" ?"), {v}};
}

Expr Column::isIn(const QVariantList &values) const
{
    // Nothing is in an empty list, so the condition is the constant false.
    if (values.isEmpty())
        return {QStringLiteral("0"), {}};
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks.append(QStringLiteral("?"));
    return {sql() + QStringLiteral(" IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'), values};
}
