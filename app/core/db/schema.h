#pragma once

// Tables as objects: column definitions (from which the DDL is generated), column
// objects for conditions and orders, the given-or-absent slots of write companions,
// and the generic reading, checking and printing of rows that every table shares.
// A row type lists its columns once, in declared order:
//   template<class V> static void eachColumn(V &&v) { v("id", &Video::id, col::autoKey()); ... }
// A companion lists its slots in the same order:
//   template<class V> static void eachSlot(V &&v) { v("id", &VideosCompanion::id); ... }

#include "db_result.h"

#include "core/soft_assert.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

enum class ColumnKind { Integer, Boolean, DateTime, Text, Real };

// What a column declares beyond its kind and nullability.
struct ColumnOptions
{
    QString defaultSql;   // SQL literal or parenthesised expression; empty: none
    bool autoKey = false; // PRIMARY KEY AUTOINCREMENT
    QString references;   // parent table; the parent column is "id"
    bool unique = false;
};
namespace col {
inline ColumnOptions autoKey() { return {QString(), true, QString(), false}; }
inline ColumnOptions dflt(const char *sql) { return {QString::fromUtf8(sql), false, QString(), false}; }
// The file stamps the current time in whole Unix seconds.
inline ColumnOptions now() { return dflt("(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))"); }
inline ColumnOptions ref(const char *table) { return {QString(), false, QString::fromUtf8(table), false}; }
inline ColumnOptions unique() { return {QString(), false, QString(), true}; }
} // namespace col

struct ColumnDef
{
    QString name;  // SQL name
    QString field; // row and companion field name
    ColumnKind kind = ColumnKind::Text;
    bool nullable = false;
    ColumnOptions options;

    QString definition() const; // as in CREATE TABLE / ADD COLUMN
    bool hasDefault() const { return !options.defaultSql.isEmpty(); }
};

struct TableDef
{
    QString name;
    QVector<ColumnDef> columns;
    QStringList primaryKey; // empty when a column is the autoincrement key

    QString createSql() const;
    const ColumnDef *column(const QString &name) const;
    QStringList columnNames() const;
    // The one INTEGER key column is SQLite's row id: optional on insert.
    bool isRowIdKey(const ColumnDef &c) const;
};

QString quoteId(const QString &name);

// Field kinds by C++ type.
template<typename T>
struct FieldType;
template<>
struct FieldType<qint64>
{
    static constexpr ColumnKind kind = ColumnKind::Integer;
    static qint64 read(const QVariant &v) { return v.toLongLong(); }
};
template<>
struct FieldType<bool>
{
    static constexpr ColumnKind kind = ColumnKind::Boolean;
    static bool read(const QVariant &v) { return v.toLongLong() != 0; }
};
// Stored date-times (seconds since the epoch) come back as UTC instants: a local
// date-time costs a look at the time-zone file per value, which a list of
// thousands of rows cannot afford. They compare, hash and serialise as the same
// instants; what shows a clock time or a calendar day converts with toLocalTime().
template<>
struct FieldType<QDateTime>
{
    static constexpr ColumnKind kind = ColumnKind::DateTime;
    static QDateTime read(const QVariant &v) { return QDateTime::fromSecsSinceEpoch(v.toLongLong(), Qt::UTC); }
};
template<>
struct FieldType<QString>
{
    static constexpr ColumnKind kind = ColumnKind::Text;
    static QString read(const QVariant &v) { return v.toString(); }
};
template<>
struct FieldType<double>
{
    static constexpr ColumnKind kind = ColumnKind::Real;
    static double read(const QVariant &v) { return v.toDouble(); }
};

template<typename T>
struct Unwrap
{
    using type = T;
    static constexpr bool nullable = false;
};
template<typename T>
struct Unwrap<std::optional<T>>
{
    using type = T;
    static constexpr bool nullable = true;
};

// A companion slot: absent, given as null, or given a value.
template<typename T>
class Slot
{
public:
    Slot() = default;
    Slot(std::nullopt_t) : m_state(Null) {}
    template<typename U>
        requires std::is_convertible_v<U, T>
    Slot(U &&value) : m_state(Given), m_value(std::forward<U>(value))
    {
    }
    template<typename U>
        requires std::is_convertible_v<U, T>
    Slot(const std::optional<U> &value) : m_state(value ? Given : Null), m_value(value ? T(*value) : T())
    {
    }

    bool given() const { return m_state != Absent; }
    bool isNull() const { return m_state == Null; }
    const T &value() const { return m_value; }
    QVariant toSql() const { return m_state == Given ? QVariant::fromValue(m_value) : QVariant(); }
    bool operator==(const Slot &o) const { return m_state == o.m_state && (m_state != Given || m_value == o.m_value); }

private:
    enum State { Absent, Null, Given };
    State m_state = Absent;
    T m_value{};
};

// A condition or value expression with its "?" arguments.
struct Expr
{
    QString sql;
    QVariantList args;
};
Expr operator&&(const Expr &a, const Expr &b);
Expr operator||(const Expr &a, const Expr &b);
Expr operator!(const Expr &a);

struct OrderTerm
{
    QString sql;
    bool ascending = true;
};

// A column of one table (or alias) for conditions, orders and joins.
class Column
{
public:
    Column() = default;
    Column(QString table, QString name) : m_table(std::move(table)), m_name(std::move(name)) {}

    QString sql() const { return quoteId(m_table) + QLatin1Char('.') + quoteId(m_name); }
    const QString &name() const { return m_name; }

    template<typename T>
    Expr eq(const T &v) const { return compare("=", QVariant::fromValue(v)); }
    template<typename T>
    Expr ne(const T &v) const { return compare("<>", QVariant::fromValue(v)); }
    template<typename T>
    Expr lt(const T &v) const { return compare("<", QVariant::fromValue(v)); }
    template<typename T>
    Expr le(const T &v) const { return compare("<=", QVariant::fromValue(v)); }
    template<typename T>
    Expr gt(const T &v) const { return compare(">", QVariant::fromValue(v)); }
    template<typename T>
    Expr ge(const T &v) const { return compare(">=", QVariant::fromValue(v)); }
    Expr eq(const Column &other) const { return {sql() + QStringLiteral(" = ") + other.sql(), {}}; }
    Expr isNull() const { return {sql() + QStringLiteral(" IS NULL"), {}}; }
    Expr isNotNull() const { return {sql() + QStringLiteral(" IS NOT NULL"), {}}; }
    Expr isIn(const QVariantList &values) const;
    Expr like(const QString &pattern) const { return compare("LIKE", pattern); }
    OrderTerm asc() const { return {sql(), true}; }
    OrderTerm desc() const { return {sql(), false}; }

private:
    Expr compare(const char *op, const QVariant &v) const;
    QString m_table;
    QString m_name;
};

// Shared part of every table object: its definition and the name queries use.
class TableBase
{
public:
    virtual ~TableBase() = default;
    const TableDef &def() const { return *m_def; }
    const QString &sqlName() const { return m_def->name; }
    const QString &alias() const { return m_alias; }
    Column column(const char *name) const { return Column(m_alias, QString::fromUtf8(name)); }
    // "FROM" text: the table, with "AS alias" when aliased.
    QString fromSql() const;
    bool operator==(const TableBase &o) const { return m_def == o.m_def && m_alias == o.m_alias; }

protected:
    TableBase(const TableDef *def, QString alias) : m_def(def), m_alias(alias.isEmpty() ? def->name : alias) {}

private:
    const TableDef *m_def;
    QString m_alias;
};
inline size_t qHash(const TableBase &t, size_t seed = 0) { return qHashMulti(seed, t.alias(), t.sqlName()); }

QString camelCase(const QString &snake);

// The definition built from a row type's column list, once per process.
template<typename Row>
const TableDef &tableDefOf()
{
    static const TableDef def = [] {
        TableDef d;
        d.name = QString::fromUtf8(Row::kTable);
        Row::eachColumn([&d](const char *name, auto member, ColumnOptions options = {}) {
            using Field = std::remove_cvref_t<decltype(std::declval<Row>().*member)>;
            ColumnDef c;
            c.name = QString::fromUtf8(name);
            c.field = camelCase(c.name);
            c.kind = FieldType<typename Unwrap<Field>::type>::kind;
            c.nullable = Unwrap<Field>::nullable;
            c.options = std::move(options);
            d.columns.append(c);
        });
        for (const char *k : Row::primaryKey())
            d.primaryKey.append(QString::fromUtf8(k));
        return d;
    }();
    return def;
}

// Reads values[offset...] into `row` in declared column order. Gives the first
// NOT NULL column that holds NULL, or an empty name.
template<typename Row>
QString readRowInto(Row &row, const QVector<QVariant> &values, int offset = 0)
{
    int i = offset;
    QString fault;
    Row::eachColumn([&](const char *name, auto member, ColumnOptions = {}) {
        using Field = std::remove_cvref_t<decltype(row.*member)>;
        using Base = typename Unwrap<Field>::type;
        const QVariant &v = i < values.size() ? values.at(i) : QVariant();
        ++i;
        if (v.isNull()) {
            if constexpr (Unwrap<Field>::nullable)
                row.*member = std::nullopt;
            else if (fault.isEmpty())
                fault = QString::fromUtf8(name);
            return;
        }
        row.*member = FieldType<Base>::read(v);
    });
    return fault;
}

// Reads a row record from values[offset...] in declared column order. NULL in a
// NOT NULL column fails the read.
template<typename Row>
DbResult<Row> readRow(const QVector<QVariant> &values, int offset = 0)
{
    Row row{};
    const QString fault = readRowInto(row, values, offset);
    if (!fault.isEmpty())
        return DbError{-1, QStringLiteral("NULL in NOT NULL column %1.%2").arg(QString::fromUtf8(Row::kTable), fault)};
    return row;
}

namespace rowdetail {
template<typename T>
QJsonValue json(const T &v)
{
    if constexpr (std::is_same_v<T, QDateTime>)
        return QJsonValue(v.toMSecsSinceEpoch());
    else
        return QJsonValue(v);
}
template<typename T>
QString text(const T &v)
{
    if constexpr (std::is_same_v<T, QDateTime>)
        return v.toLocalTime().toString(Qt::ISODate);
    else if constexpr (std::is_same_v<T, bool>)
        return v ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::is_same_v<T, QString>)
        return v;
    else
        return QString::number(v);
}
template<typename T>
QString text(const std::optional<T> &v)
{
    return v ? text(*v) : QStringLiteral("null");
}
template<typename T>
QJsonValue json(const std::optional<T> &v)
{
    return v ? json(*v) : QJsonValue(QJsonValue::Null);
}
template<typename T>
size_t hashOf(const T &v, size_t seed)
{
    if constexpr (std::is_same_v<T, QDateTime>)
        return qHash(v.toSecsSinceEpoch(), seed);
    else
        return qHash(v, seed);
}
template<typename T>
size_t hashOf(const std::optional<T> &v, size_t seed)
{
    return v ? hashOf(*v, seed) : qHash(0, seed ^ 0x9e37);
}
} // namespace rowdetail

// JSON form: one member per field, date-times in milliseconds.
template<typename Row>
QJsonObject rowToJson(const Row &row)
{
    QJsonObject o;
    Row::eachColumn([&](const char *name, auto member, ColumnOptions = {}) {
        o.insert(camelCase(QString::fromUtf8(name)), rowdetail::json(row.*member));
    });
    return o;
}

template<typename Row>
QString rowToString(const Row &row)
{
    QStringList parts;
    Row::eachColumn([&](const char *name, auto member, ColumnOptions = {}) {
        parts.append(camelCase(QString::fromUtf8(name)) + QStringLiteral(": ") + rowdetail::text(row.*member));
    });
    return QString::fromUtf8(Row::kType) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

template<typename Row>
size_t rowHash(const Row &row, size_t seed = 0)
{
    Row::eachColumn([&](const char *, auto member, ColumnOptions = {}) {
        seed = rowdetail::hashOf(row.*member, seed * 31 + 7);
    });
    return seed;
}

// The given slots of a companion as (column, SQL value), in declared order.
using ColumnValues = QVector<std::pair<QString, QVariant>>;

template<typename Companion>
ColumnValues companionColumns(const Companion &c)
{
    ColumnValues out;
    Companion::eachSlot([&](const char *name, auto member) {
        const auto &slot = c.*member;
        if (slot.given())
            out.append({QString::fromUtf8(name), slot.toSql()});
    });
    return out;
}

// The faults of a companion before a write; empty when it may be written.
template<typename Companion>
QStringList validateIntegrity(const Companion &c, bool isInserting)
{
    const TableDef &def = tableDefOf<typename Companion::Row>();
    QStringList faults;
    qsizetype index = 0;
    Companion::eachSlot([&](const char *name, auto member) {
        // Slots follow the declared columns in order; a last `rowid` slot has none.
        const ColumnDef *col = index < def.columns.size() ? &def.columns[index] : nullptr;
        ++index;
        if (!col)
            return;
        // A companion out of step with its table would check the wrong columns: refuse the write.
        if (!PALVO_SOFT_ASSERT(col->name == QLatin1String(name))) {
            faults.append(QString::fromUtf8(name) + QStringLiteral(": slot out of order"));
            return;
        }
        const auto &slot = c.*member;
        if (slot.given()) {
            if (slot.isNull() && !col->nullable)
                faults.append(col->field + QStringLiteral(": not nullable"));
        } else if (isInserting && !col->nullable && !col->hasDefault() && !col->options.autoKey &&
                   !def.isRowIdKey(*col)) {
            faults.append(col->field + QStringLiteral(": required"));
        }
    });
    return faults;
}

template<typename Companion>
QString companionToString(const Companion &c)
{
    QStringList parts;
    Companion::eachSlot([&](const char *name, auto member) {
        const auto &slot = c.*member;
        const QString value = !slot.given() ? QStringLiteral("absent")
                              : slot.isNull() ? QStringLiteral("null")
                                              : rowdetail::text(slot.value());
        parts.append(camelCase(QString::fromUtf8(name)) + QStringLiteral(": ") + value);
    });
    return QString::fromUtf8(Companion::kType) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}
