#pragma once

// The tick's phase that makes an account's first full push: every profile,
// video, playlist, membership, state, note, setting and practice day this
// device holds, in slices, given cloud ids where they have none. The
// account's flag marks it done, unless a new profile is held back until the
// first pull (SeedHold): then the next tick pushes again.
// UI thread; silent without a session.

#include "core/async/coro.h"

#include <QFuture>

class AppDatabase;
class AuthRepository;
class SyncEngine;

class InitialPushPhase
{
public:
    static constexpr int kSlice = 100;

    InitialPushPhase(AppDatabase &db, SyncEngine &engine, AuthRepository &auth);

    // Ends at once when the account's flag says it was done.
    QFuture<void> run();

private:
    Task push();

    AppDatabase &m_db;
    SyncEngine &m_engine;
    AuthRepository &m_auth;
};
