/*
 * Builds reads and writes of several settings from the store's calls for one key. Reads share one
 * record that collects their answers, while each write starts from the answer to the one before,
 * so a failed write leaves earlier pairs stored and later ones never asked.
 */
#include "player_store.h"

#include "core/log.h"

#include <memory>

void readSettings(PlayerStore &store, const QStringList &keys, PlayerStoreDone<QList<std::optional<QString>>> done)
{
    if (keys.isEmpty())
        return done(QList<std::optional<QString>>{});
    // Asked all at once, so the worker answers them in one go.
    struct Reads
    {
        QList<std::optional<QString>> values;
        qsizetype answered = 0;
        bool failed = false;
    };
    auto reads = std::make_shared<Reads>();
    reads->values.resize(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        store.getSetting(keys[i], [reads, i, done](const DbResult<std::optional<QString>> &r) {
            // Keeps done to a single run: answers that land after a failure are dropped.
            if (reads->failed)
                return;
            if (!r.ok()) {
                reads->failed = true;
                return done(failure(r.error()));
            }
            // Placed by the key's index, so the values line up with keys.
            reads->values[i] = r.value();
            if (++reads->answered == reads->values.size())
                done(reads->values);
        });
}

void writeSettings(PlayerStore &store, const QList<std::pair<QString, QString>> &pairs, PlayerStoreWritten done)
{
    if (pairs.isEmpty())
        return done(std::monostate{});
    // The store is held by reference, so it must outlive the whole chain.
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
