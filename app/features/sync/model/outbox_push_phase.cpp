#include "outbox_push_phase.h"

#include "sync_engine.h"

#include "core/log.h"
#include "features/auth/model/auth_repository.h"

#include <QJsonArray>
#include <QPointer>

namespace {
constexpr char kOutboxPushLogTag[] = "SyncPush";
}

OutboxPushPhase::OutboxPushPhase(AppDatabase &db, SyncEngine &engine, AuthRepository &auth)
    : m_journal(db), m_engine(engine), m_auth(auth)
{
}

QFuture<void> OutboxPushPhase::run() { return send().future; }

Task OutboxPushPhase::send()
{
    if (!m_auth.session())
        co_return;
    QPointer<SyncEngine> engine(&m_engine);
    for (;;) {
        auto queueRead = m_journal.oldest(kSlice);
        const DbResult<QList<OutboxJournal::Entry>> entries = co_await queueRead;
        if (!engine)
            co_return;
        if (!entries.ok()) {
            palvoLog(kOutboxPushLogTag, QStringLiteral("outbox read failed: ") + entries.error().message);
            co_return;
        }
        if (entries.value().isEmpty())
            co_return;
        QJsonArray changes;
        for (const OutboxJournal::Entry &entry : entries.value())
            changes.append(entry.change);
        auto sending = m_engine.sendChanges(changes);
        const int status = co_await sending;
        if (!engine || OutboxJournal::keepsAfter(status))
            co_return;
        if (status < 200 || status > 299)
            palvoLog(kOutboxPushLogTag,
                     QStringLiteral("outbox refused (%1); %2 changes dropped").arg(status).arg(changes.size()));
        auto cleared = m_journal.removeThrough(entries.value().last().id);
        const DbStatus done = co_await cleared;
        if (!engine || !done.ok() || entries.value().size() < kSlice)
            co_return;
    }
}
