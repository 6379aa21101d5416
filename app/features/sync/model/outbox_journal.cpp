/*
 * Keeps unsent edits as compact JSON text in sync_outbox and reads them back by ascending id.
 * append() works in the caller's session, so the row is written within the caller's own database
 * job; reading and removing start jobs of their own and answer through futures.
 */
#include "outbox_journal.h"

#include "core/db/app_database.h"

#include <QJsonDocument>

qint64 OutboxJournal::append(SqlSession &s, const QJsonObject &change)
{
    return s.insert(QStringLiteral("INSERT INTO sync_outbox (change) VALUES (?)"),
                    {QString::fromUtf8(QJsonDocument(change).toJson(QJsonDocument::Compact))});
}

QFuture<DbResult<QList<OutboxJournal::Entry>>> OutboxJournal::oldest(int count) const
{
    return m_db->run([count](SqlSession &s) {
        QList<Entry> entries;
        for (const QVariantMap &row :
             s.select(QStringLiteral("SELECT id, change FROM sync_outbox ORDER BY id LIMIT %1").arg(count)))
            entries.append({row.value(QStringLiteral("id")).toLongLong(),
                            QJsonDocument::fromJson(row.value(QStringLiteral("change")).toString().toUtf8()).object()});
        return entries;
    });
}

QFuture<DbStatus> OutboxJournal::remove(qint64 id) const
{
    return m_db->customStatement(QStringLiteral("DELETE FROM sync_outbox WHERE id = ?"), {id});
}

QFuture<DbStatus> OutboxJournal::removeRange(qint64 first, qint64 last) const
{
    return m_db->customStatement(QStringLiteral("DELETE FROM sync_outbox WHERE id BETWEEN ? AND ?"), {first, last});
}

QFuture<DbStatus> OutboxJournal::removeThrough(qint64 id) const
{
    return m_db->customStatement(QStringLiteral("DELETE FROM sync_outbox WHERE id <= ?"), {id});
}

// A success answers false as well, so the caller still has to ask whether the send succeeded: 503
// keeps the change, while 200 and 400 both answer false.
bool OutboxJournal::keepsAfter(int status)
{
    return status <= 0 || status == 401 || status == 408 || status == 429 || status >= 500;
}
