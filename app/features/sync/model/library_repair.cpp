/*
 * Merges duplicate profiles and playlists and puts stuck uploads back in the queue, as two repairs
 * with a flag each in app_settings. runOnce() does it all in one database job: first the profiles
 * that each have a cloud id, whose changes are also written to the outbox, then the plain merges
 * by name and the requeue, which append no messages themselves. Each merge moves or copies what
 * belongs to the duplicate before deleting it, and each flag is stored only after its repair has
 * run through.
 */
#include "library_repair.h"

#include "change_message.h"
#include "outbox_journal.h"
#include "sync_rows.h"

#include "core/db/app_database.h"
#include "core/log.h"

#include <QHash>

namespace {

constexpr char kLibraryRepairLogTag[] = "LibraryRepair";

int dedupeProfiles(SqlSession &s)
{
    QHash<QString, qint64> kept;
    int merged = 0;
    // Rows come by id, so the lowest id of a name is kept: with ids 1, 4 and 7 of one name, 4 and
    // 7 go into 1 and the result is 2. Names must match exactly. The select hands back a finished
    // list, so the loop may change the table it came from.
    for (const QVariantMap &row : s.select(QStringLiteral("SELECT id, name FROM profiles ORDER BY id"))) {
        const qint64 id = row.value(QStringLiteral("id")).toLongLong();
        const QString name = row.value(QStringLiteral("name")).toString();
        const auto found = kept.constFind(name);
        if (found == kept.constEnd()) {
            kept.insert(name, id);
            continue;
        }
        // Must come before the profile is deleted, or its playlists would be left without their
        // profile. The kept profile can now have two playlists of one name, which
        // dedupePlaylists() merges afterwards.
        s.execute(QStringLiteral("UPDATE playlists SET profile_id=? WHERE profile_id=?"), {*found, id});
        // Where the kept profile already has the key, the conflicting row is skipped and the kept
        // value wins; the DELETE that follows clears what stayed behind.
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
        // Playlists are compared within one profile only. Uncategorized ones match whatever they
        // are called: in profile 3 they all get the key "3:__uncategorized__", while a playlist
        // named Rock gets "3:Rock".
        const QString key = row.value(QStringLiteral("is_uncategorized")).toLongLong() != 0
                                ? profile + QStringLiteral(":__uncategorized__")
                                : profile + QLatin1Char(':') + row.value(QStringLiteral("name")).toString();
        const auto found = kept.constFind(key);
        if (found == kept.constEnd()) {
            kept.insert(key, id);
            continue;
        }
        // A video in both playlists keeps its place in the kept one. The others bring their old
        // sort_order along, so two videos can end up with the same number.
        s.execute(QStringLiteral("INSERT OR IGNORE INTO playlist_videos (playlist_id, video_id, sort_order) "
                                 "SELECT ?, video_id, sort_order FROM playlist_videos WHERE playlist_id=?"),
                  {*found, id});
        s.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id=?"), {id});
        s.execute(QStringLiteral("DELETE FROM playlists WHERE id=?"), {id});
        ++merged;
    }
    return merged;
}

// Profiles of one name that each have their own cloud id: two devices sent
// their new profiles before either had pulled. Every device keeps the one of
// the lowest cloud id, so that they keep the same one. What moves to it goes
// to the outbox, which the tick sends before the other's deletion: the
// service deletes the playlists still filed under a deleted profile.
int mergeTwinProfiles(SqlSession &s)
{
    // One stamp for the whole merge, shared by the moved playlist rows and the messages about
    // them.
    const QString now = syncStampNow();
    QHash<QString, QPair<qint64, QString>> kept; // name -> local id, cloud id
    int merged = 0;
    // Local ids differ between devices, so ordering by them could keep a different twin on each.
    // Profiles without a cloud id take no part here.
    for (const QVariantMap &row : s.select(QStringLiteral(
             "SELECT id, name, cloud_profile_id FROM profiles WHERE cloud_profile_id IS NOT NULL AND cloud_profile_id <> '' "
             "ORDER BY cloud_profile_id"))) {
        const qint64 twin = row.value(QStringLiteral("id")).toLongLong();
        const QString name = row.value(QStringLiteral("name")).toString();
        const auto found = kept.constFind(name);
        if (found == kept.constEnd()) {
            kept.insert(name, {twin, row.value(QStringLiteral("cloud_profile_id")).toString()});
            continue;
        }
        const auto [keep, keepCloud] = *found;
        // The Unsorted videos join the kept profile's Unsorted playlist; the twin's goes.
        const QList<QVariantMap> keptUnsorted = s.select(QStringLiteral(
            "SELECT id, cloud_playlist_id FROM playlists WHERE profile_id = ? AND is_uncategorized = 1 ORDER BY id LIMIT 1"),
            {keep});
        // If the kept profile has no Unsorted playlist, the twin's is not dissolved but moves over
        // with the other playlists below.
        if (!keptUnsorted.isEmpty()) {
            const QVariant into = keptUnsorted.first().value(QStringLiteral("id"));
            const QString intoCloud = keptUnsorted.first().value(QStringLiteral("cloud_playlist_id")).toString();
            for (const QVariantMap &unsorted : s.select(QStringLiteral(
                     "SELECT id FROM playlists WHERE profile_id = ? AND is_uncategorized = 1"), {twin})) {
                const QVariant from = unsorted.value(QStringLiteral("id"));
                s.execute(QStringLiteral("INSERT OR IGNORE INTO playlist_videos (playlist_id, video_id, sort_order) "
                                         "SELECT ?, video_id, sort_order FROM playlist_videos WHERE playlist_id = ?"),
                          {into, from});
                // A membership can be sent only if playlist and video both have a cloud id. The
                // query reads the kept playlist after the insert, so videos it already held are
                // sent again too, with the order they have there.
                if (!intoCloud.isEmpty())
                    for (const QVariantMap &m : s.select(QStringLiteral(
                             "SELECT v.cloud_video_id AS vcid, pv.sort_order AS so FROM playlist_videos pv "
                             "JOIN videos v ON v.id = pv.video_id WHERE pv.playlist_id = ? "
                             "AND v.cloud_video_id IS NOT NULL AND v.cloud_video_id <> ''"), {into}))
                        OutboxJournal::append(
                            s, ChangeMessage::membershipUpsert(intoCloud, m.value(QStringLiteral("vcid")).toString(),
                                                               m.value(QStringLiteral("so")).toLongLong(), now));
                s.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id = ?"), {from});
                // Has to be gone before the next loop, which would otherwise file it under the
                // kept profile as a second Unsorted playlist.
                s.execute(QStringLiteral("DELETE FROM playlists WHERE id = ?"), {from});
            }
        }
        for (const QVariantMap &p : s.select(QStringLiteral(
                 "SELECT id, name, color, sort_order, is_uncategorized, loop_checked, cloud_playlist_id FROM playlists "
                 "WHERE profile_id = ?"), {twin})) {
            s.execute(QStringLiteral("UPDATE playlists SET profile_id = ?, updated_at_iso = ? WHERE id = ?"),
                      {keep, now, p.value(QStringLiteral("id"))});
            const QString cloud = p.value(QStringLiteral("cloud_playlist_id")).toString();
            // A playlist without a cloud id has moved locally, but there is no id to address a
            // message to.
            if (cloud.isEmpty())
                continue;
            OutboxJournal::append(s, ChangeMessage::make(QStringLiteral("playlist.upsert"), cloud,
                                                         ChangeMessage::playlistUpsert(SyncRows::playlist(p), keepCloud),
                                                         now));
        }
        // Picks just the settings the UPDATE below will move, so it must run first. If the twin
        // has keys a and b and the kept profile has b, only a is sent and the kept b stands.
        for (const QVariantMap &setting : s.select(QStringLiteral(
                 "SELECT key, value FROM profile_settings t WHERE profile_id = ? "
                 "AND NOT EXISTS (SELECT 1 FROM profile_settings k WHERE k.profile_id = ? AND k.key = t.key)"),
                 {twin, keep})) {
            const QString key = setting.value(QStringLiteral("key")).toString();
            if (!isDeviceLocalSettingKey(key))
                OutboxJournal::append(
                    s, ChangeMessage::settingUpsert(keepCloud, key, setting.value(QStringLiteral("value")).toString(), now));
        }
        s.execute(QStringLiteral("UPDATE OR IGNORE profile_settings SET profile_id = ? WHERE profile_id = ?"), {keep, twin});
        s.execute(QStringLiteral("DELETE FROM profile_settings WHERE profile_id = ?"), {twin});
        // Otherwise the active profile could be one that no longer exists. Settings are stored as
        // text, hence the ids as strings.
        s.execute(QStringLiteral("UPDATE app_settings SET value = ? WHERE key = 'active_profile_id' AND value = ?"),
                  {QString::number(keep), QString::number(twin)});
        // Its trigger queues the profile's deletion, sent after the outbox.
        s.execute(QStringLiteral("DELETE FROM profiles WHERE id = ?"), {twin});
        ++merged;
    }
    return merged;
}

void storeFlag(SqlSession &s, const QString &key)
{
    // Works whether or not the key has a row yet, and writes the exact value that runOnce() looks
    // for.
    s.execute(QStringLiteral("INSERT INTO app_settings (key, value) VALUES (?, 'true') "
              "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
              {key});
}

int requeueStuckUploads(SqlSession &s)
{
    int count = 0;
    // Only local videos with a file path on record qualify; those without one stay meta_only.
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
    // One statement at a time, no transaction: what a failure interrupts
    // stays done, and the next start finds less to do. Each repair has its
    // own flag: the twin merge came after the first had run everywhere.
    return m_db
        .run([](SqlSession &s) {
            const auto done = [&s](const char *key) {
                return !s.select(QStringLiteral("SELECT 1 FROM app_settings WHERE key = ? AND value = 'true'"),
                                 {QString::fromLatin1(key)})
                            .isEmpty();
            };
            // Checked before the other flag, whose early return would otherwise skip the twin
            // merge on a device that has the older repair behind it.
            if (!done(kTwinsDoneKey)) {
                if (const int twins = mergeTwinProfiles(s); twins > 0)
                    palvoLog(kLibraryRepairLogTag, QStringLiteral("merged %1 twin profiles").arg(twins));
                // Stored even when no twins were found, so the search is not repeated at every
                // start.
                storeFlag(s, QString::fromLatin1(kTwinsDoneKey));
            }
            if (done(kDoneKey))
                return;
            // Profiles go first: two profiles of one name that each have a playlist Rock become
            // one profile with two, and only then do these share a key in dedupePlaylists().
            const int profiles = dedupeProfiles(s);
            const int playlists = dedupePlaylists(s);
            const int videos = requeueStuckUploads(s);
            if (profiles + playlists + videos > 0)
                palvoLog(kLibraryRepairLogTag, QStringLiteral("merged %1 profiles / %2 playlists / requeued %3 uploads")
                                                   .arg(profiles)
                                                   .arg(playlists)
                                                   .arg(videos));
            storeFlag(s, QString::fromLatin1(kDoneKey));
        })
        .then([](const DbStatus &status) {
            // A failure is logged and goes no further, so the caller's future still finishes
            // normally. The interrupted repair has not stored its flag and runs again at the next
            // start.
            if (!status.ok())
                palvoLog(kLibraryRepairLogTag, QStringLiteral("failed: ") + status.error().message);
        });
}
