#include "video_sync_state.h"

#include "core/db/app_database.h"
#include "core/db/sql_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>

#include <algorithm>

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

VideoSyncStates::VideoSyncStates(AppDatabase &db, QObject *parent) : QObject(parent), m_db(db) {}

VideoSyncStates::~VideoSyncStates() = default;

std::unique_ptr<VideoSyncStateWatch> VideoSyncStates::watch(qint64 videoId)
{
    const bool known = m_watchers.contains(videoId);
    std::unique_ptr<VideoSyncStateWatch> w(
        new VideoSyncStateWatch(this, videoId, m_states.value(videoId, VideoSyncState::notSynced)));
    m_watchers.insert(videoId, w.get());
    if (!known)
        requery();
    return w;
}

void VideoSyncStates::release(VideoSyncStateWatch *watch)
{
    m_watchers.remove(watch->videoId(), watch);
    if (!m_watchers.contains(watch->videoId())) {
        m_states.remove(watch->videoId());
        requery();
    }
}

void VideoSyncStates::requery()
{
    // Rows built together (a list of a thousand videos) make one query, not a thousand.
    if (m_requeryPosted)
        return;
    m_requeryPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_requeryPosted = false;
        QList<qint64> keys = m_watchers.uniqueKeys();
        if (keys.isEmpty()) {
            m_query.reset();
            return;
        }
        std::sort(keys.begin(), keys.end());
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
            for (const qint64 id : std::as_const(keys))
                watched.append(id);
            sql = QStringLiteral("SELECT v.id, length(v.cloud_video_id) > 0, v.sync_state FROM json_each(?) AS w "
                                 "JOIN videos AS v ON v.id = w.value");
            args = {QString::fromUtf8(QJsonDocument(watched).toJson(QJsonDocument::Compact))};
        }
        const QSet<qint64> wanted(keys.cbegin(), keys.cend());
        // The states are worked out on the worker; the UI thread compares finished values.
        m_query = m_db.watch<QHash<qint64, VideoSyncState>>(JoinedSelect(m_db.videos()), [sql, args, wanted,
                                                                                           asRange](SqlSession &s) {
            QHash<qint64, VideoSyncState> states;
            states.reserve(wanted.size());
            s.connection().forEachRowInPlace(sql, args, [&](const SqlRowView &row) {
                const qint64 id = row.integer(0);
                if (asRange && !wanted.contains(id))
                    return;
                // No cloud id, or an empty one: not synced whatever the text says.
                const bool inCloud = row.integer(1) != 0;
                // The state words are ASCII, so the bytes compare as Latin-1 with no conversion.
                const QUtf8StringView text = row.text(2);
                states.insert(id, inCloud ? syncStateFromString(QLatin1StringView(text.data(), text.size()))
                                          : VideoSyncState::notSynced);
            });
            return states;
        });
        connect(m_query.get(), &QueryWatchBase::changed, this, &VideoSyncStates::deliver);
    });
}

void VideoSyncStates::deliver()
{
    const QHash<qint64, VideoSyncState> &now = m_query->value();
    m_states = now;
    // Only the watches whose state moved are told; a receiver may end its own or
    // another watch, so they are collected before the first signal.
    QList<QPointer<VideoSyncStateWatch>> moved;
    for (VideoSyncStateWatch *w : std::as_const(m_watchers)) {
        const VideoSyncState state = now.value(w->videoId(), VideoSyncState::notSynced);
        if (state != w->m_value) {
            w->m_value = state;
            moved.append(w);
        }
    }
    for (const QPointer<VideoSyncStateWatch> &w : std::as_const(moved)) {
        if (w)
            Q_EMIT w->changed(w->m_value);
    }
}
