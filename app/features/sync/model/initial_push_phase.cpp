/*
 * Builds an account's first full push from the local database and sends it in slices through the
 * sync engine. push() checks the session and the account's flag, then one database job finds the
 * profiles to hold back and builds the whole message list, giving cloud ids on the way. The slices
 * go out in list order, each after the one before was accepted. The flag is stored only when all
 * slices were sent and no profile was held back; an earlier exit leaves it as it was, so a later
 * run builds the list anew.
 */
#include "initial_push_phase.h"

#include "change_message.h"
#include "cloud_ids.h"
#include "seed_hold.h"
#include "sync_engine.h"
#include "sync_rows.h"

#include "core/db/app_database.h"
#include "core/log.h"
#include "features/auth/model/auth_repository.h"

#include <QHash>
#include <QJsonArray>
#include <QPointer>

namespace {

constexpr char kInitialPushLogTag[] = "SyncPush";

// The messages of the first full push, table by table: a profile, video or
// playlist comes before the rows that name it, and a row whose profile,
// video or playlist is not sent is left out. Each goes with the stamp its row
// has (a pulled row's is the service's own, so sending it again changes
// nothing there); only a row that never had one is stamped now.
class InitialPushList
{
public:
    InitialPushList(SqlSession &s, QString now, QList<qint64> heldBack)
        : m_s(s), m_now(std::move(now)), m_heldBack(std::move(heldBack))
    {
    }

    // The order is a dependency: profiles fill the map that playlists, settings and practice days
    // look up, and videos and playlists fill those for memberships, states and notes. The list is
    // not cleared first, so one object serves for one build.
    QJsonArray build()
    {
        addProfiles();
        addVideos();
        addPlaylists();
        addMemberships();
        addStates();
        addNotes();
        addSettings();
        addPracticeDays();
        return m_list;
    }

private:
    void addProfiles()
    {
        for (const QVariantMap &row : m_s.select(QStringLiteral(
                 "SELECT id, name, emoji, color, sort_order, updated_at_iso FROM profiles ORDER BY id"))) {
            // Skipped before a cloud id is given. The profile also stays out of m_profiles, which
            // keeps its playlists, their memberships and its settings out of this push.
            if (m_heldBack.contains(row.value(QStringLiteral("id")).toLongLong()))
                continue;
            Profile p;
            p.id = row.value(QStringLiteral("id")).toLongLong();
            p.name = row.value(QStringLiteral("name")).toString();
            p.emoji = row.value(QStringLiteral("emoji")).toString();
            p.color = row.value(QStringLiteral("color")).toLongLong();
            p.sortOrder = row.value(QStringLiteral("sort_order")).toLongLong();
            const QString stamp = stampOf(row);
            const QString cloud = CloudIds::ensureProfile(m_s, p.id, stamp);
            // Tested before the insert, so only the first profile sent is noted; with rows in id
            // order, that is the lowest id not held back.
            if (m_profiles.isEmpty())
                m_firstProfile = p.id;
            m_profiles.insert(p.id, cloud);
            m_list.append(ChangeMessage::make(QStringLiteral("profile.upsert"), cloud, ChangeMessage::profileUpsert(p), stamp));
        }
    }

    void addVideos()
    {
        // Videos of other kinds never enter m_videos, so their memberships, states and notes are
        // left out as well.
        for (const QVariantMap &row :
             m_s.select(SyncRows::videoSelect() + QStringLiteral("WHERE kind IN ('local', 'youtube_embed') ORDER BY id"))) {
            const Video v = SyncRows::video(row);
            // An empty cloud id counts as none, just like an absent one.
            const QString cloud =
                v.cloudVideoId && !v.cloudVideoId->isEmpty() ? *v.cloudVideoId : CloudIds::ensureVideo(m_s, v.id);
            m_videos.insert(v.id, cloud);
            const QString stamp = stampOf(row);
            m_list.append(ChangeMessage::make(QStringLiteral("video.meta_upsert"), cloud, ChangeMessage::videoMeta(v), stamp));
            // A title renamed since the details were stamped goes with its own stamp.
            const QString renamedAt = storedStampOr(row.value(QStringLiteral("title_updated_at")), QString());
            // The stamps are compared as text, which gives their order in time only while both
            // have the same ISO format. A title without a rename stamp falls back to the empty
            // string, which is greater than no stamp, so no rename is sent.
            if (renamedAt > stamp)
                m_list.append(ChangeMessage::make(QStringLiteral("video.rename"), cloud,
                                                  QJsonObject{{QStringLiteral("title"), v.title}}, renamedAt));
            // Only a set favorite is sent; for other videos no favorite message goes out. A
            // favorite without its own stamp gets the build's time.
            if (v.isFavorite)
                m_list.append(ChangeMessage::favorite(cloud, true, storedStampOr(v.favoriteUpdatedAt.value_or(QString()), m_now)));
        }
    }

    void addPlaylists()
    {
        for (const QVariantMap &row : m_s.select(QStringLiteral(
                 "SELECT id, profile_id, name, color, sort_order, is_uncategorized, loop_checked, updated_at_iso "
                 "FROM playlists ORDER BY id"))) {
            const Playlist p = SyncRows::playlist(row);
            if (m_heldBack.contains(p.profileId))
                continue;
            const QString stamp = stampOf(row);
            const QString cloud = CloudIds::ensurePlaylist(m_s, p.id, stamp);
            // Held-back profiles were dealt with above, so this catches a playlist whose profile
            // has no row. It has its cloud id by now but is not sent, and being absent from
            // m_playlists, it keeps its memberships out too.
            if (!m_profiles.contains(p.profileId))
                continue;
            m_playlists.insert(p.id, cloud);
            m_list.append(ChangeMessage::make(QStringLiteral("playlist.upsert"), cloud,
                                              ChangeMessage::playlistUpsert(p, m_profiles.value(p.profileId)), stamp));
        }
    }

    void addMemberships()
    {
        for (const QVariantMap &row : m_s.select(QStringLiteral(
                 "SELECT playlist_id, video_id, sort_order, updated_at_iso FROM playlist_videos "
                 "ORDER BY playlist_id, sort_order, video_id"))) {
            const qint64 playlist = row.value(QStringLiteral("playlist_id")).toLongLong();
            const qint64 video = row.value(QStringLiteral("video_id")).toLongLong();
            // Both ends must be in this push: a video in a held-back profile's playlist is sent,
            // but its membership there is not.
            if (m_playlists.contains(playlist) && m_videos.contains(video))
                m_list.append(ChangeMessage::membershipUpsert(m_playlists.value(playlist), m_videos.value(video),
                                                              row.value(QStringLiteral("sort_order")).toLongLong(),
                                                              stampOf(row)));
        }
    }

    // What a device had before its sign-in: points, mirror, metronome. A row
    // never stamped and at the defaults holds no edit (the pull makes such
    // rows): stamped now, it would undo another device's edit made meanwhile.
    void addStates()
    {
        for (const QVariantMap &row : m_s.select(SyncRows::stateSelect() + QStringLiteral("ORDER BY video_id"))) {
            const qint64 video = row.value(QStringLiteral("video_id")).toLongLong();
            if (!m_videos.contains(video))
                continue;
            const QJsonObject change = SyncRows::stateChange(row, m_videos.value(video), stampOf(row));
            // The raw column is tested because stampOf() has already put the build's time into the
            // change. A row that has a stamp is sent even at the defaults, since it may record a
            // reset; a row without one is sent only if it differs from them.
            if (row.value(QStringLiteral("updated_at_iso")).toString().isEmpty()
                && SyncRows::isDefaultState(change.value(QLatin1String("payload")).toObject()))
                continue;
            m_list.append(change);
        }
    }

    void addNotes()
    {
        for (const QVariantMap &row : m_s.select(QStringLiteral(
                 "SELECT id, video_id, position_ms, body, cloud_note_id, updated_at_iso FROM video_notes ORDER BY id"))) {
            const qint64 video = row.value(QStringLiteral("video_id")).toLongLong();
            if (!m_videos.contains(video))
                continue;
            const QString stamp = stampOf(row);
            // Comes after the video check, so a note on a video that is not sent is given no cloud
            // id here.
            const QString cloud = CloudIds::ensureNote(m_s, row.value(QStringLiteral("id")).toLongLong(), stamp);
            m_list.append(ChangeMessage::noteUpsert(cloud, m_videos.value(video),
                                                    row.value(QStringLiteral("position_ms")).toLongLong(),
                                                    row.value(QStringLiteral("body")).toString(), stamp));
        }
    }

    void addSettings()
    {
        for (const QVariantMap &row : m_s.select(QStringLiteral(
                 "SELECT profile_id, key, value, updated_at_iso FROM profile_settings ORDER BY profile_id, key"))) {
            const qint64 profile = row.value(QStringLiteral("profile_id")).toLongLong();
            const QString key = row.value(QStringLiteral("key")).toString();
            // Settings of a held-back profile wait along with it, and keys that are local to the
            // device are never put in the list.
            if (!m_profiles.contains(profile) || isDeviceLocalSettingKey(key))
                continue;
            m_list.append(ChangeMessage::settingUpsert(m_profiles.value(profile), key,
                                                       row.value(QStringLiteral("value")).toString(), stampOf(row)));
        }
    }

    // A practice day names no profile: the days go under the first one sent.
    void addPracticeDays()
    {
        // Without a profile sent, m_firstProfile is still 0 and the lookup would give an empty
        // cloud id. If that is because all were held back, the flag stays unset and a later run
        // can send the days.
        if (m_profiles.isEmpty())
            return;
        const QString cloud = m_profiles.value(m_firstProfile);
        for (const QVariantMap &row :
             m_s.select(QStringLiteral("SELECT date, total_seconds, goal_reached FROM practice_days ORDER BY date"))) {
            // The column holds seconds since the epoch; the QDateTime made from them is in the
            // device's local time zone.
            const QString date =
                ChangeMessage::practiceDate(QDateTime::fromSecsSinceEpoch(row.value(QStringLiteral("date")).toLongLong()));
            // The query reads no stamp for a day, so it goes with the build's time, a new one on
            // each run.
            m_list.append(ChangeMessage::practiceDayUpsert(cloud, date,
                                                           row.value(QStringLiteral("total_seconds")).toLongLong(),
                                                           row.value(QStringLiteral("goal_reached")).toLongLong() != 0,
                                                           m_now));
        }
    }

    QString stampOf(const QVariantMap &row) const
    {
        return storedStampOr(row.value(QStringLiteral("updated_at_iso")), m_now);
    }

    SqlSession &m_s;
    // One time for the whole build, so the rows without a stamp all get the same one.
    const QString m_now;
    const QList<qint64> m_heldBack;
    QJsonArray m_list;
    QHash<qint64, QString> m_profiles, m_videos, m_playlists; // local id: cloud id, of the rows sent
    qint64 m_firstProfile = 0;
};

} // namespace

InitialPushPhase::InitialPushPhase(AppDatabase &db, SyncEngine &engine, AuthRepository &auth)
    : m_db(db), m_engine(engine), m_auth(auth)
{
}

QFuture<void> InitialPushPhase::run() { return push().future; }

Task InitialPushPhase::push()
{
    if (!m_auth.session())
        co_return;
    // Turns null when the engine is destroyed. It is checked after each co_await, before any
    // member is used again, because the wait can outlast the engine.
    QPointer<SyncEngine> engine(&m_engine);
    // Worked out once, before the first wait, so the flag read here and the flag stored at the end
    // have the same key even if the session changes meanwhile.
    const QString flagKey = SeedHold::initialPushedKey(m_auth);
    auto flagRead = m_db.getSetting(flagKey);
    const DbResult<std::optional<QString>> flag = co_await flagRead;
    if (!engine)
        co_return;
    // A failed read counts as not done: pushing once more is preferred to leaving the library
    // unsent.
    if (flag.ok() && flag.value() == QLatin1String("true"))
        co_return;

    struct Built
    {
        QJsonArray list;
        bool heldBack = false;
    };
    // The time and the hold are taken here and captured by value, so the job itself does not touch
    // m_auth. The held-back profiles are found in the same job that builds the list, and whether
    // there were any travels back with it.
    auto listBuilt = m_db.run([now = syncStampNow(), hold = SeedHold::of(m_auth)](SqlSession &s) {
        const QList<qint64> heldBack = hold.profilesHeldBack(s);
        return Built{InitialPushList(s, now, heldBack).build(), !heldBack.isEmpty()};
    });
    const DbResult<Built> built = co_await listBuilt;
    if (!engine)
        co_return;
    if (!built.ok()) {
        palvoLog(kInitialPushLogTag, QStringLiteral("initial push build failed: ") + built.error().message);
        co_return;
    }
    const QJsonArray &list = built.value().list;
    // With 250 changes the slices are 0-99, 100-199 and 200-249. An empty list sends nothing and
    // goes straight on to the checks below.
    for (qsizetype from = 0; from < list.size(); from += kSlice) {
        QJsonArray slice;
        for (qsizetype i = from; i < std::min<qsizetype>(from + kSlice, list.size()); ++i)
            slice.append(list.at(i));
        auto sliceSent = m_engine.pushChanges(slice);
        // Waiting for each slice keeps the list's order across slices, so a row never leaves
        // before the profile, video or playlist it names.
        const bool sent = co_await sliceSent;
        if (!engine)
            co_return;
        // Slices already accepted stay sent, but no position is kept: the next run starts again
        // from the first.
        if (!sent) {
            palvoLog(kInitialPushLogTag, QStringLiteral("initial push incomplete; will retry next tick"));
            co_return;
        }
    }
    // A profile held back goes with the next tick's push, once the pull has
    // shown whether the family has its own.
    if (built.value().heldBack) {
        palvoLog(kInitialPushLogTag, QStringLiteral("initial push sent (%1 changes); the new profile waits for the first pull")
                                         .arg(list.size()));
        co_return;
    }
    // Stored last, because once it is set this phase no longer sends anything; set before the
    // slices, an interruption would leave the rest out.
    auto flagStored = m_db.setSetting(flagKey, QStringLiteral("true"));
    co_await flagStored;
    if (!engine)
        co_return;
    m_db.notifySyncTablesChanged();
    palvoLog(kInitialPushLogTag, QStringLiteral("initial full push done (%1 changes)").arg(list.size()));
}
