#pragma once

// The tick's phase that sends the single edits still in the outbox, oldest
// first, a slice a request. A slice the service answered leaves the outbox;
// of a refused one only the change refused goes (it would be refused again),
// the one the service names or, when it names none, the one refused when each
// is sent alone; one worth retrying stays for the next tick. UI thread;
// silent without a session.

#include "outbox_journal.h"

#include "core/async/coro.h"

#include <QFuture>

class AppDatabase;
class AuthRepository;
class SyncEngine;

class OutboxPushPhase
{
public:
    static constexpr int kSlice = 100;

    OutboxPushPhase(AppDatabase &db, SyncEngine &engine, AuthRepository &auth);

    QFuture<void> run();

private:
    Task send();
    Async<bool> dropRefused(OutboxJournal::Entry entry, int status);
    Async<bool> sendOneByOne(QList<OutboxJournal::Entry> slice);

    OutboxJournal m_journal;
    SyncEngine &m_engine;
    AuthRepository &m_auth;
};
