/*
 * Stores, clears and checks a PIN through one settings row that holds a salted hash. Empty text
 * counts like a missing row, so clearing writes an empty text instead of removing the row. A
 * failed read is passed on as an error and not turned into a yes or no.
 */
#include "kid_lock_pin.h"

#include "core/db/app_database.h"

#include <QCryptographicHash>

namespace {
const QString kKey = QStringLiteral("kid_lock_pin");

bool hasPin(const std::optional<QString> &stored) { return stored && !stored->isEmpty(); }
} // namespace

QFuture<DbResult<bool>> KidLockPin::isEnabled(AppDatabase &db)
{
    return db.getSetting(kKey).then([](const DbResult<std::optional<QString>> &row) -> DbResult<bool> {
        if (!row.ok())
            return row.error();
        return hasPin(row.value());
    });
}

bool KidLockPin::isValidFormat(const QString &pin)
{
    if (pin.size() != 4)
        return false;
    // The bounds are the ASCII digits: "0000" passes, while digits of other scripts are refused.
    for (QChar c : pin)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QFuture<DbStatus> KidLockPin::set(AppDatabase &db, const QString &pin) { return db.setSetting(kKey, hash(pin)); }

QFuture<DbStatus> KidLockPin::clear(AppDatabase &db) { return db.setSetting(kKey, QString()); }

QFuture<DbResult<bool>> KidLockPin::verify(AppDatabase &db, const QString &pin)
{
    // Hashed before the read, so the handler captures the hash and not the digits.
    const QString candidate = hash(pin);
    return db.getSetting(kKey).then([candidate](const DbResult<std::optional<QString>> &row) -> DbResult<bool> {
        if (!row.ok())
            return row.error();
        // hasPin must come first: it also guards the dereference of a missing row.
        return !hasPin(row.value()) || *row.value() == candidate;
    });
}

QString KidLockPin::hash(const QString &pin)
{
    // Salt, order and the lowercase hex form all shape the stored text; changing one makes PINs
    // already stored fail to match.
    const QByteArray bytes = QByteArray(kSalt) + pin.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
