#include "video_sync_state.h"

#include "core/db/app_database.h"
#include "core/db/sql_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <mutex>

VideoSyncState syncStateFromString(QAnyStringView s)
{
    if (s == QLatin1String("synced"))
        return VideoSyncState::synced;
    if (s == QLatin1String("meta_only"))
        return VideoSyncState::metaOnly;
    if (s == QLatin1String("syncing") || s == QLatin1String("pending") || s == QLatin1String("uploading")
        || s == QLatin1String("encoding"))
        return VideoSyncState::syncing;
    return VideoSyncState::notSynced;
}

VideoSyncState videoSyncStateFrom(const Video &video)
{
    if (!video.cloudVideoId || video.cloudVideoId->isEmpty())
        return VideoSyncState::notSynced;
    return syncStateFromString(video.syncState);
}

VideoSyncStateWatch::VideoSyncStateWatch(VideoSyncStates *owner, qint64 id, VideoSyncState value)
    : m_owner(owner), m_id(id), m_value(value)
{
}

VideoSyncStateWatch::~VideoSyncStateWatch()
{
    if (m_owner)
        m_owner->release(this);
}

// The ids watched now, which the UI thread sets and the worker reads, and what
// the worker handed over for them.
struct VideoSyncStates::Wanted
{
    std::mutex mutex;
    QSet<qint64> ids; // under the mutex
    // Worker only: the state the UI thread holds for each id still watched.
    QHash<qint64, VideoSyncState> handed;
    VideoSyncStateChanges last;

    // Under the mutex: what the UI thread already shows for an id watched anew.
    QHash<qint64, VideoSyncState> seeds;

    // The ids watched now; `taken` gets the seeds given since the last run.
    QList<qint64> sortedIds(QHash<qint64, VideoSyncState> &taken)
    {
        std::lock_guard lock(mutex);
        QList<qint64> keys(ids.cbegin(), ids.cend());
        std::sort(keys.begin(), keys.end());
        taken.swap(seeds);
        return keys;
    }

    // One run on the worker: the states of the watched ids, and of those only
    // the ones the UI thread does not hold yet. Nothing new gives the last
    // hand-over again, which the database then keeps to itself.
    VideoSyncStateChanges run(SqlSession &s)
    {
        QHash<qint64, VideoSyncState> seeded;
        const QList<qint64> keys = sortedIds(seeded);
        QHash<qint64, VideoSyncState> now;
        now.reserve(keys.size());
        if (!keys.isEmpty())
            readStates(s, keys, now);
        QHash<qint64, VideoSyncState> moved;
        for (const qint64 id : keys) {
            const VideoSyncState state = now.value(id, VideoSyncState::notSynced);
            // A row that shows it already (seeded) needs it only when it differs.
            std::optional<VideoSyncState> held;
            if (const auto h = handed.constFind(id); h != handed.cend())
                held = *h;
            else if (const auto seed = seeded.constFind(id); seed != seeded.cend())
                held = *seed;
            if (!held || *held != state)
                moved.insert(id, state);
        }
        // Forgotten once unwatched: watched again, it is handed again.
        handed = std::move(now);
        for (const qint64 id : keys)
            if (!handed.contains(id))
                handed.insert(id, VideoSyncState::notSynced);
        if (!moved.isEmpty())
            last = VideoSyncStateChanges{last.run + 1, std::move(moved)};
        return last;
    }

    static void readStates(SqlSession &s, const QList<qint64> &keys, QHash<qint64, VideoSyncState> &out)
    {
        // Ids that lie close together (a list's rows mostly do) are read as one
        // range and filtered here: cheaper than looking each up.
        const qint64 low = keys.first();
        const qint64 high = keys.last();
        const bool asRange = high - low < 2 * qint64(keys.size()) + 64;
        QString sql;
        QVariantList args;
        if (asRange) {
            sql = QStringLiteral("SELECT id, length(cloud_video_id) > 0, sync_state FROM videos WHERE id BETWEEN ? AND ?");
            args = {low, high};
        } else {
            QJsonArray watched;
            for (const qint64 id : keys)
                watched.append(id);
            sql = QStringLiteral("SELECT v.id, length(v.cloud_video_id) > 0, v.sync_state FROM json_each(?) AS w "
                                 "JOIN videos AS v ON v.id = w.value");
            args = {QString::fromUtf8(QJsonDocument(watched).toJson(QJsonDocument::Compact))};
        }
        const QSet<qint64> wanted(keys.cbegin(), keys.cend());
        s.connection().forEachRowInPlace(sql, args, [&](const SqlRowView &row) {
            const qint64 id = row.integer(0);
            if (asRange && !wanted.contains(id))
                return;
            // No cloud id, or an empty one: not synced whatever the text says.
            const bool inCloud = row.integer(1) != 0;
            // The state words are ASCII, so the bytes compare as Latin-1 with no conversion.
            const QUtf8StringView text = row.text(2);
            out.insert(id, inCloud ? syncStateFromString(QLatin1StringView(text.data(), text.size()))
                                   : VideoSyncState::notSynced);
        });
    }
};

VideoSyncStates::VideoSyncStates(AppDatabase &db, QObject *parent)
    : QObject(parent), m_db(db), m_wanted(std::make_shared<Wanted>())
{
}

VideoSyncStates::~VideoSyncStates() = default;

std::unique_ptr<VideoSyncStateWatch> VideoSyncStates::watch(qint64 videoId, std::optional<VideoSyncState> shown)
{
    const bool known = m_watchers.contains(videoId);
    if (shown && !known)
        m_states.insert(videoId, *shown);
    std::unique_ptr<VideoSyncStateWatch> w(
        new VideoSyncStateWatch(this, videoId, m_states.value(videoId, VideoSyncState::notSynced)));
    m_watchers.insert(videoId, w.get());
    if (!known) {
        {
            std::lock_guard lock(m_wanted->mutex);
            m_wanted->ids.insert(videoId);
            if (shown)
                m_wanted->seeds.insert(videoId, *shown);
            else
                m_wanted->seeds.remove(videoId);
        }
        requery();
    }
    return w;
}

void VideoSyncStates::release(VideoSyncStateWatch *watch)
{
    m_watchers.remove(watch->videoId(), watch);
    if (!m_watchers.contains(watch->videoId())) {
        // The query forgets it at its next run; nothing to read meanwhile.
        std::lock_guard lock(m_wanted->mutex);
        m_wanted->ids.remove(watch->videoId());
    }
}

void VideoSyncStates::requery()
{
    // Rows built together (a list of a thousand videos) make one run, not a thousand.
    if (m_requeryPosted)
        return;
    m_requeryPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_requeryPosted = false;
        if (m_query) {
            m_query->refresh();
            return;
        }
        m_query = m_db.watch<VideoSyncStateChanges>(JoinedSelect(m_db.videos()),
                                                    [wanted = m_wanted](SqlSession &s) { return wanted->run(s); });
        connect(m_query.get(), &QueryWatchBase::changed, this, &VideoSyncStates::deliver);
    });
}

void VideoSyncStates::deliver()
{
    const QHash<qint64, VideoSyncState> &moved = m_query->value().states;
    // Only the watches whose state moved are told; a receiver may end its own or
    // another watch, so they are collected before the first signal.
    QList<QPointer<VideoSyncStateWatch>> told;
    for (auto it = moved.cbegin(); it != moved.cend(); ++it) {
        m_states.insert(it.key(), it.value());
        for (auto w = m_watchers.constFind(it.key()); w != m_watchers.cend() && w.key() == it.key(); ++w) {
            if ((*w)->m_value != it.value()) {
                (*w)->m_value = it.value();
                told.append(*w);
            }
        }
    }
    for (const QPointer<VideoSyncStateWatch> &w : std::as_const(told)) {
        if (w)
            Q_EMIT w->changed(w->m_value);
    }
}
