#pragma once

// Until this account's first pull the device cannot know whether the family
// has profiles: a new database's own untouched profile gets no cloud id before
// it, or it would sit beside the family's as a twin that the pull no longer
// drops. Once the first full push is done nothing is held.

#include <QList>
#include <QString>

class AuthRepository;
class SqlSession;

struct SeedHold
{
    // The two flags that end the hold: the account's first pull, and its first full push.
    QString pulledKey;
    QString pushedKey;

    // The hold of the session's account; empty keys without a session.
    static SeedHold of(const AuthRepository &auth);
    // The first full push's flag of the session's account; empty without a session.
    static QString initialPushedKey(const AuthRepository &auth);

    // Database worker.
    QList<qint64> profilesHeldBack(SqlSession &s) const;
    bool holdsBack(SqlSession &s, qint64 profileId) const;
};
