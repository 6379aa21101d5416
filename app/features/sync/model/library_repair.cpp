#include "library_repair.h"

#include "core/db/app_database.h"
#include "core/log.h"

#include <QHash>

namespace {

constexpr char kLibraryRepairLogTag[] = "LibraryRepair";

int dedupeProfiles(SqlSession &s)
{
    QHash<QString, qint64> kept;
    int merged = 0;
    for (const QVariantMap &row : s.select(QStringLiteral("SELECT id, name FROM profiles ORDER BY id"))) {
        const qint64 id = row.value(QStringLiteral("id")).toLongLong();
        const QString name = row.value(QStringLiteral("name")).toString();
        const auto found = kept.constFind(name);
        if (found == kept.constEnd()) {
            kept.insert(name, id);
            continue;
        }
        s.execute(QStringLiteral("UPDATE playlists SET profile_id=? WHERE profile_id=?"), {*found, id});
        s.execute(QStringLiteral("UPDATE OR IGNORE profile_settings SET profile_id=? WHERE profile_id=?"), {*found, id});
        s.execute(QStringLiteral("DELETE FROM profile_settings WHERE profile_id=?"), {id});
        s.execute(QStringLiteral("DELETE FROM profiles WHERE id=?"), {id});
        ++merged;
    }
    return merged;
}

int dedupePlaylists(SqlSession &s)
{
    QHash<QString, qint64> kept;
    int merged = 0;
    for (const QVariantMap &row :
         s.select(QStringLiteral("SELECT id, profile_id, name, is_uncategorized FROM playlists ORDER BY id"))) {
        const qint64 id = row.value(QStringLiteral("id")).toLongLong();
        const QString profile = row.value(QStringLiteral("profile_id")).toString();
        const QString key = row.value(QStringLiteral("is_uncategorized")).toLongLong() != 0
                                ? profile + QStringLiteral(":__uncategorized__")
                                : profile + QLatin1Char(':') + row.value(QStringLiteral("name")).toString();
        const auto found = kept.constFind(key);
        if (found == kept.constEnd()) {
            kept.insert(key, id);
            continue;
        }
        s.execute(QStringLiteral("INSERT OR IGNORE INTO playlist_videos (playlist_id, video_id, sort_order) "
                                 "SELECT ?, video_id, sort_order FROM playlist_videos WHERE playlist_id=?"),
                  {*found, id});
        s.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id=?"), {id});
        s.execute(QStringLiteral("DELETE FROM playlists WHERE id=?"), {id});
        ++merged;
    }
    return merged;
}

int requeueStuckUploads(SqlSession &s)
{
    int count = 0;
    for (const QVariantMap &row : s.select(QStringLiteral(
             "SELECT id FROM videos WHERE sync_state='meta_only' AND file_path IS NOT NULL AND kind='local'"))) {
        s.execute(QStringLiteral("UPDATE videos SET sync_state='pending' WHERE id=?"), {row.value(QStringLiteral("id"))});
        ++count;
    }
    return count;
}

} // namespace

QFuture<void> LibraryRepair::runOnce()
{
    AppDatabase *db = &m_db;
    const QString doneKey = QString::fromLatin1(kDoneKey);
    return m_db.getSetting(doneKey).then([db, doneKey](const DbResult<std::optional<QString>> &flag) -> QFuture<void> {
        if (!flag.ok()) {
            palvoLog(kLibraryRepairLogTag, QStringLiteral("failed: ") + flag.error().message);
            return QtFuture::makeReadyFuture();
        }
        if (flag.value() == QLatin1String("true"))
            return QtFuture::makeReadyFuture();
        // One statement at a time, no transaction: what a failure interrupts
        // stays done, and the next start finds less to do.
        return db->run([doneKey](SqlSession &s) {
                     const int profiles = dedupeProfiles(s);
                     const int playlists = dedupePlaylists(s);
                     const int videos = requeueStuckUploads(s);
                     if (profiles + playlists + videos > 0)
                         palvoLog(kLibraryRepairLogTag, QStringLiteral("merged %1 profiles / %2 playlists / requeued %3 uploads")
                                               .arg(profiles)
                                               .arg(playlists)
                                               .arg(videos));
                     s.execute(QStringLiteral("INSERT INTO app_settings (key, value) VALUES (?, 'true') "
                                              "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
                               {doneKey});
                 })
            .then([](const DbStatus &status) {
                if (!status.ok())
                    palvoLog(kLibraryRepairLogTag, QStringLiteral("failed: ") + status.error().message);
            });
    }).unwrap();
}
