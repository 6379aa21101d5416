/*
 * Empties the outbox from its lowest id, a slice a request. send() reads a slice, posts it and, by
 * the answer, removes it whole, drops the one refused entry or hands it to sendOneByOne(), then
 * reads the outbox afresh. An entry is removed only after the service has answered for it, so a
 * stop at any point loses no unsent edit. Every round that goes on has removed something, so the
 * same slice is not sent for ever.
 */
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

namespace {

// The change the service named in its refusal, by its place in the slice.
std::optional<qsizetype> refusedIndex(const PalvoResponse &answer, qsizetype sent)
{
    const std::optional<QJsonObject> body = answer.asJsonMap();
    const QJsonValue index = body ? body->value(QLatin1String("refused")).toObject().value(QLatin1String("index"))
                                  : QJsonValue();
    // The range is checked before the conversion, so a huge number cannot overflow and the caller
    // can index the slice with the result: of 3 changes sent, 2 is accepted and 3 is not.
    if (!index.isDouble() || index.toDouble() < 0 || index.toDouble() >= double(sent))
        return std::nullopt;
    return qsizetype(index.toDouble());
}

// For the log: type and id only, without the payload.
QString describe(const OutboxJournal::Entry &entry)
{
    return entry.change.value(QLatin1String("type")).toString() + QLatin1Char(' ')
        + entry.change.value(QLatin1String("id")).toString();
}

} // namespace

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
        const QList<OutboxJournal::Entry> &slice = entries.value();
        if (slice.isEmpty())
            co_return;
        QJsonArray changes;
        for (const OutboxJournal::Entry &entry : slice)
            changes.append(entry.change);
        auto sending = m_engine.postChanges(changes);
        const PalvoResponse answer = co_await sending;
        // Asked before the success check: an answer worth a retry ends the run with the whole
        // slice still in the outbox.
        if (!engine || OutboxJournal::keepsAfter(answer.status))
            co_return;
        if (!answer.isSuccess()) {
            // Only the refused change goes; the rest is sent again.
            if (const std::optional<qsizetype> named = refusedIndex(answer, slice.size())) {
                auto dropping = dropRefused(slice.at(*named), answer.status);
                const bool dropped = co_await dropping;
                if (!engine || !dropped)
                    co_return;
                continue;
            }
            if (slice.size() > 1) {
                // The service did not say which: each goes alone, so only the one it refuses is dropped.
                auto eachAlone = sendOneByOne(slice);
                const bool done = co_await eachAlone;
                if (!engine || !done)
                    co_return;
                continue;
            }
            // A refusal that names nothing can only mean the one change that was sent.
            auto dropping = dropRefused(slice.first(), answer.status);
            const bool dropped = co_await dropping;
            if (!engine || !dropped)
                co_return;
            continue;
        }
        // Edits added while the request was on its way have higher ids than the slice's last, so
        // they stay.
        auto cleared = m_journal.removeThrough(slice.last().id);
        const DbStatus done = co_await cleared;
        // A short slice was the end of the outbox: 250 entries go as 100, 100 and 50. A failed
        // removal must stop the loop too, or the same slice would be read and sent again.
        if (!engine || !done.ok() || slice.size() < kSlice)
            co_return;
    }
}

// False when the entry could not be removed. Callers must then stop, because the next read would
// find the same change and have it refused again.
Async<bool> OutboxPushPhase::dropRefused(OutboxJournal::Entry entry, int status)
{
    palvoLog(kOutboxPushLogTag, QStringLiteral("outbox change refused (%1), dropped: %2").arg(status).arg(describe(entry)));
    auto removed = m_journal.remove(entry.id);
    const DbStatus done = co_await removed;
    co_return done.ok();
}

// True only when every entry has left the outbox, sent or dropped; send() then reads on. False
// ends the whole run, with the entries not yet dealt with left in place.
Async<bool> OutboxPushPhase::sendOneByOne(QList<OutboxJournal::Entry> slice)
{
    QPointer<SyncEngine> engine(&m_engine);
    for (const OutboxJournal::Entry &entry : slice) {
        auto sending = m_engine.postChanges(QJsonArray{entry.change});
        const PalvoResponse answer = co_await sending;
        if (!engine || OutboxJournal::keepsAfter(answer.status))
            co_return false;
        if (!answer.isSuccess()) {
            auto dropping = dropRefused(entry, answer.status);
            const bool dropped = co_await dropping;
            if (!engine || !dropped)
                co_return false;
            continue;
        }
        // Removed right after its own send, so that a stop later in the slice does not send it
        // again.
        auto removed = m_journal.remove(entry.id);
        const DbStatus done = co_await removed;
        if (!engine || !done.ok())
            co_return false;
    }
    co_return true;
}
