#include "player_store.h"

#include "core/log.h"

namespace {

void readFrom(PlayerStore &store, const QStringList &keys, QList<std::optional<QString>> read,
              const PlayerStoreDone<QList<std::optional<QString>>> &done)
{
    if (read.size() == keys.size())
        return done(read);
    store.getSetting(keys[read.size()], [&store, keys, read, done](const DbResult<std::optional<QString>> &r) mutable {
        if (!r.ok())
            return done(failure(r.error()));
        read << r.value();
        readFrom(store, keys, std::move(read), done);
    });
}

} // namespace

void readSettings(PlayerStore &store, const QStringList &keys, PlayerStoreDone<QList<std::optional<QString>>> done)
{
    readFrom(store, keys, {}, done);
}

void writeSettings(PlayerStore &store, const QList<std::pair<QString, QString>> &pairs, PlayerStoreWritten done)
{
    if (pairs.isEmpty())
        return done(std::monostate{});
    store.setSetting(pairs.first().first, pairs.first().second,
                     [&store, rest = pairs.mid(1), done](const DbResult<std::monostate> &w) {
                         if (!w.ok())
                             return done(w);
                         writeSettings(store, rest, done);
                     });
}

void logPlayerFailure(const QString &operation, const QString &error)
{
    palvoLog("Player", QStringLiteral("%1 failed: %2").arg(operation, error));
}
