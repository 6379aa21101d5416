// The test hook's reads of the open account database, and a long job held on it.
#include "test_hook.h"

#include "core/db/app_database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>

#include <chrono>

void TestHook::answerSql(QLocalSocket *socket, const QJsonObject &request)
{
    AppDatabase *db = AppDatabase::current();
    const auto reply = [socket = QPointer<QLocalSocket>(socket)](const QJsonObject &o) {
        if (socket)
            socket->write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    };
    if (!db || db->isClosed())
        return reply({{QStringLiteral("error"), QStringLiteral("no database")}});
    // Read only: a test looks, it never writes behind the program's back.
    const QString sql = request.value(QStringLiteral("sql")).toString();
    if (!sql.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
        return reply({{QStringLiteral("error"), QStringLiteral("only a select")}});
    db->customSelect(sql).then(this, [reply](const DbResult<QList<QVariantMap>> &rows) {
        if (!rows.ok())
            return reply({{QStringLiteral("error"), rows.error().message}});
        QJsonArray out;
        for (const QVariantMap &row : rows.value())
            out.append(QJsonObject::fromVariantMap(row));
        reply({{QStringLiteral("rows"), out}});
    });
}

QJsonObject TestHook::holdDatabase()
{
    AppDatabase *db = AppDatabase::current();
    if (!db || db->isClosed() || m_hold)
        return {{QStringLiteral("ok"), false}};
    m_hold = std::make_shared<std::promise<void>>();
    db->transaction([released = m_hold->get_future().share()](SqlSession &s) {
        s.execute(QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('test_hold', 'committed')"));
        // Only a guard against a test that went away.
        released.wait_for(std::chrono::minutes(2));
    });
    return {{QStringLiteral("ok"), true}};
}

QJsonObject TestHook::releaseDatabase()
{
    if (!m_hold)
        return {{QStringLiteral("ok"), false}};
    std::exchange(m_hold, {})->set_value();
    return {{QStringLiteral("ok"), true}};
}

QJsonObject TestHook::stalls(bool reset)
{
    // Counting starts with the first ask; the answer covers the time since then
    // or since the last `reset`, which starts it again after answering.
    if (!m_stalls) {
        m_stallClock = std::make_unique<QtClock>();
        m_stalls = std::make_unique<StallMonitor>(*m_stallClock);
    }
    const StallMonitor::Report r = m_stalls->report();
    AppDatabase *db = AppDatabase::current();
    const qint64 longestJobUs = db ? db->longestJobUs() : -1;
    if (reset) {
        m_stalls->reset();
        if (db)
            db->resetLongestJob();
    }
    return {{QStringLiteral("longestUs"), r.longestUs},
            {QStringLiteral("p99Us"), r.p99Us},
            {QStringLiteral("turns"), r.turns},
            {QStringLiteral("dbRowsHanded"), db ? db->rowsHanded() : -1},
            {QStringLiteral("dbLongestJobUs"), longestJobUs}};
}
