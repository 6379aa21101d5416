/*
 * Tells which untouched seed profiles must still wait for a cloud id. of() takes the flag names
 * from the session, so the database worker later needs only these keys and not the AuthRepository.
 */
#include "seed_hold.h"

#include "sync_engine.h"

#include "core/db/app_database.h"
#include "features/auth/model/auth_repository.h"

SeedHold SeedHold::of(const AuthRepository &auth)
{
    if (!auth.session())
        return {};
    return {SyncEngine::pulledOnceKey(auth.session()->userUid), initialPushedKey(auth)};
}

QString SeedHold::initialPushedKey(const AuthRepository &auth)
{
    return auth.session() ? QStringLiteral("sync.initial_pushed.") + auth.session()->userUid : QString();
}

QList<qint64> SeedHold::profilesHeldBack(SqlSession &s) const
{
    // Either flag set to 'true' is enough to end the hold.
    if (!s.select(QStringLiteral("SELECT 1 FROM app_settings WHERE key IN (?, ?) AND value = 'true'"),
                  {pulledKey, pushedKey})
             .isEmpty())
        return {};
    return AppDatabase::untouchedSeedProfilesIn(s);
}

bool SeedHold::holdsBack(SqlSession &s, qint64 profileId) const { return profilesHeldBack(s).contains(profileId); }
