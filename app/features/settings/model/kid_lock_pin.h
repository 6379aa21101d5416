#pragma once

#include "core/db/db_result.h"

#include <QFuture>
#include <QString>

class AppDatabase;

// The optional four-digit kid-lock PIN of the current account, kept as a salted
// SHA-256 under `kid_lock_pin` (the empty text or no row: no PIN). The digits
// themselves are never stored or logged.
class KidLockPin
{
public:
    // Not a secret: fixed so that every installation hashes alike.
    static constexpr const char *kSalt = "parent:guard:";

    static QFuture<DbResult<bool>> isEnabled(AppDatabase &db);
    static bool isValidFormat(const QString &pin);
    // Stores the hash; the format is the caller's check.
    static QFuture<DbStatus> set(AppDatabase &db, const QString &pin);
    static QFuture<DbStatus> clear(AppDatabase &db);
    // True when no PIN is set, else exactly when `pin` hashes to the stored value.
    static QFuture<DbResult<bool>> verify(AppDatabase &db, const QString &pin);
    static QString hash(const QString &pin);
};
