#pragma once

#include "core/db/rows.h"

#include <QAnyStringView>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class AppDatabase;
template<typename T>
class QueryWatch;

// A video's cloud-sync state as its row stores it.
enum class VideoSyncState { notSynced, syncing, synced, metaOnly };

// The state a `videos.sync_state` text names; any text it does not know is notSynced.
VideoSyncState syncStateFromString(QAnyStringView text);
// The row's state: notSynced while it has no cloud id, whatever its text says.
VideoSyncState videoSyncStateFrom(const Video &video);

class VideoSyncStates;

// One video's state, again whenever its row changes. Deleting it ends the watch.
class VideoSyncStateWatch : public QObject
{
    Q_OBJECT
public:
    ~VideoSyncStateWatch() override;
    qint64 videoId() const { return m_id; }
    VideoSyncState value() const { return m_value; }

Q_SIGNALS:
    void changed(VideoSyncState state);

private:
    friend class VideoSyncStates;
    VideoSyncStateWatch(VideoSyncStates *owner, qint64 id, VideoSyncState value);
    QPointer<VideoSyncStates> m_owner;
    qint64 m_id;
    VideoSyncState m_value;
};

// The sync states of the videos someone watches, read by one watched query over
// all of them: a change of `videos` costs one SELECT however many rows watch.
class VideoSyncStates : public QObject
{
    Q_OBJECT
public:
    explicit VideoSyncStates(AppDatabase &db, QObject *parent = nullptr);
    ~VideoSyncStates() override;

    // notSynced until the row has arrived, and for an id no row has.
    std::unique_ptr<VideoSyncStateWatch> watch(qint64 videoId);

private:
    friend class VideoSyncStateWatch;
    void release(VideoSyncStateWatch *watch);
    void requery();
    void deliver();

    AppDatabase &m_db;
    QMultiHash<qint64, VideoSyncStateWatch *> m_watchers;
    QHash<qint64, VideoSyncState> m_states;
    std::unique_ptr<QueryWatch<QHash<qint64, VideoSyncState>>> m_query;
    bool m_requeryPosted = false;
};
