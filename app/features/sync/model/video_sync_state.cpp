#include "video_sync_state.h"

#include "core/db/app_database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

VideoSyncState syncStateFromString(const QString &s)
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
        QJsonArray ids;
        for (const qint64 id : m_watchers.uniqueKeys())
            ids.append(id);
        if (ids.isEmpty()) {
            m_query.reset();
            return;
        }
        m_query = m_db.watchCustom(
            QStringLiteral("SELECT id, cloud_video_id, sync_state FROM videos WHERE id IN (SELECT value FROM json_each(?))"),
            {QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact))}, {QStringLiteral("videos")});
        connect(m_query.get(), &QueryWatchBase::changed, this, &VideoSyncStates::deliver);
    });
}

void VideoSyncStates::deliver()
{
    QHash<qint64, VideoSyncState> now;
    for (const QVariantMap &row : m_query->value()) {
        const QString cloudId = row.value(QStringLiteral("cloud_video_id")).toString();
        now.insert(row.value(QStringLiteral("id")).toLongLong(),
                   cloudId.isEmpty() ? VideoSyncState::notSynced
                                     : syncStateFromString(row.value(QStringLiteral("sync_state")).toString()));
    }
    m_states = now;
    // A receiver may end its own or another watch.
    QList<QPointer<VideoSyncStateWatch>> watchers;
    for (VideoSyncStateWatch *w : std::as_const(m_watchers))
        watchers.append(w);
    for (const QPointer<VideoSyncStateWatch> &w : watchers) {
        if (!w)
            continue;
        const VideoSyncState state = now.value(w->videoId(), VideoSyncState::notSynced);
        if (state == w->m_value)
            continue;
        w->m_value = state;
        Q_EMIT w->changed(state);
    }
}
