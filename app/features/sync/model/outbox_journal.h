#pragma once

// The account database's outbox: the single edits still to be sent, oldest
// first. An edit is kept here before its send, so that one whose send fails
// (or that a crash interrupts) goes out with a later tick, stamp unchanged.
// A small value over the database: a copy may outlive the one who made it.
// UI thread, but for append(), which runs inside a job on the database worker.

#include "core/db/db_result.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>

class AppDatabase;
class SqlSession;

class OutboxJournal
{
public:
    struct Entry
    {
        qint64 id = 0;
        QJsonObject change;
    };

    explicit OutboxJournal(AppDatabase &db) : m_db(&db) {}

    // Answers the entry's id.
    static qint64 append(SqlSession &s, const QJsonObject &change);
    QFuture<DbResult<QList<Entry>>> oldest(int count) const;
    QFuture<DbStatus> remove(qint64 id) const;
    // The entries from `first` to `last`, both included.
    QFuture<DbStatus> removeRange(qint64 first, qint64 last) const;
    // Every entry up to `id`: ids only grow, so these are all read before it.
    QFuture<DbStatus> removeThrough(qint64 id) const;

    // A send that may succeed later, whose change therefore stays: no answer,
    // the session to be renewed, the service busy or failing. Any other
    // refusal would be refused again.
    static bool keepsAfter(int status);

private:
    AppDatabase *m_db;
};
