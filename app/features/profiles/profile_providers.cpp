/*
 * Turns database watches into cached values with change signals, and derives the current profile
 * from two of them. A watch's result is copied into the cache before the signal goes out, so slots
 * can read the new value. ActiveProfileData picks again when the active id or the profile list
 * changes, and emits when the pick differs.
 */
#include "profile_providers.h"

#include "core/log.h"

namespace {
constexpr char kProfileProvidersLogTag[] = "Profiles";
} // namespace

void ActiveProfileState::set(std::optional<qint64> id)
{
    // Setting the same id again ends here without a signal.
    if (id == m_value)
        return;
    m_value = id;
    Q_EMIT changed(id);
}

AllProfiles::AllProfiles(AppDatabase &db, QObject *parent) : QObject(parent)
{
    const ProfilesTable &t = db.profiles();
    // The id breaks ties, so profiles with equal sort order keep a fixed order.
    m_watch = db.watch(Select(t).orderBy({t.sortOrder.asc(), t.id.asc()}));
    connect(m_watch.get(), &QueryWatchBase::changed, this, [this] {
        m_value = m_watch->value();
        m_hasValue = true;
        m_error.reset();
        Q_EMIT changed(m_value);
    });
    connect(m_watch.get(), &QueryWatchBase::failed, this, [this](const DbError &e) {
        // The last good list and m_hasValue stay as they are; the next result clears the error.
        palvoLog(kProfileProvidersLogTag, QStringLiteral("profile list failed: ") + e.message);
        m_error = e.message;
        Q_EMIT failed(e.message);
    });
}

AllProfiles::~AllProfiles() = default;

ActiveProfileData::ActiveProfileData(ActiveProfileState &active, AllProfiles &profiles, QObject *parent)
    : QObject(parent), m_active(active), m_profiles(profiles)
{
    connect(&active, &ActiveProfileState::changed, this, &ActiveProfileData::recompute);
    connect(&profiles, &AllProfiles::changed, this, &ActiveProfileData::recompute);
    // A null list stands for one not loaded yet. The first pick is made here without a signal, so
    // users read it themselves.
    m_value = pick(m_active.value(), m_profiles.hasValue() ? &m_profiles.value() : nullptr);
}

std::optional<Profile> ActiveProfileData::pick(std::optional<qint64> activeId, const QList<Profile> *profiles)
{
    if (!activeId || !profiles || profiles->isEmpty())
        return std::nullopt;
    for (const Profile &p : *profiles)
        if (p.id == *activeId)
            return p;
    // An id that is not in the list falls back to the first profile: with ids 3 and 5 and active
    // id 9 the pick is 3. Without an active id there is no fallback.
    return profiles->first();
}

void ActiveProfileData::recompute()
{
    std::optional<Profile> next = pick(m_active.value(), m_profiles.hasValue() ? &m_profiles.value() : nullptr);
    // A change to the list that leaves the picked profile as it was ends here.
    if (next == m_value)
        return;
    m_value = std::move(next);
    Q_EMIT changed(m_value);
}

ProfileVideoCounts::ProfileVideoCounts(AppDatabase &db, QObject *parent) : QObject(parent)
{
    // The LEFT JOIN keeps playlists without videos, and COUNT skips their null video ids, so a
    // profile with just empty playlists gets 0. One without playlists has no row. A video in two
    // playlists of a profile counts twice.
    m_watch = db.watchCustom(QStringLiteral("SELECT p.profile_id AS profile_id, COUNT(pv.video_id) AS entries "
                                            "FROM playlists p LEFT JOIN playlist_videos pv ON pv.playlist_id = p.id "
                                            "GROUP BY p.profile_id"),
                             {}, {QStringLiteral("playlists"), QStringLiteral("playlist_videos")});
    connect(m_watch.get(), &QueryWatchBase::changed, this, [this] {
        QHash<qint64, int> counts;
        for (const QVariantMap &row : m_watch->value()) {
            const QVariant id = row.value(QStringLiteral("profile_id"));
            // A null id would convert to 0 and show up as a profile with that id.
            if (!id.isNull())
                counts.insert(id.toLongLong(), row.value(QStringLiteral("entries")).toInt());
        }
        m_value = counts;
        m_hasValue = true;
        Q_EMIT changed(m_value);
    });
    // A failure is logged and the last counts stay.
    connect(m_watch.get(), &QueryWatchBase::failed, this,
            [](const DbError &e) { palvoLog(kProfileProvidersLogTag, QStringLiteral("video counts failed: ") + e.message); });
}

ProfileVideoCounts::~ProfileVideoCounts() = default;
