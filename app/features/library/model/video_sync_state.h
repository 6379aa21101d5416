#pragma once

#include "core/db/rows.h"

#include <QAnyStringView>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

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

// What one run of the states' query hands over: the watched videos whose state
// moved since the last hand-over, and those watched anew. `run` numbers each
// hand-over, so two in a row never look alike to the database.
struct VideoSyncStateChanges
{
    quint64 run = 0;
    QHash<qint64, VideoSyncState> states;
    qsizetype size() const { return states.size(); }
    bool operator==(const VideoSyncStateChanges &) const = default;
};

// The sync states of the videos someone watches, read by one watched query over
// all of them: a change of `videos` costs one SELECT however many rows watch, and
// the UI thread gets only the states that moved, so a list whose rows come and
// go as it scrolls is not handed its watched rows again each time.
class VideoSyncStates : public QObject
{
    Q_OBJECT
public:
    explicit VideoSyncStates(AppDatabase &db, QObject *parent = nullptr);
    ~VideoSyncStates() override;

    // notSynced until the row has arrived, and for an id no row has. `shown`: the
    // state the caller already shows (from the video's record); it is the watch's
    // first value, and the query hands the state only when it differs.
    std::unique_ptr<VideoSyncStateWatch> watch(qint64 videoId, std::optional<VideoSyncState> shown = std::nullopt);

private:
    friend class VideoSyncStateWatch;
    struct Wanted;
    void release(VideoSyncStateWatch *watch);
    void requery();
    void deliver();

    AppDatabase &m_db;
    QMultiHash<qint64, VideoSyncStateWatch *> m_watchers;
    // Every state handed over so far, kept after its last watch went: the query
    // hands a state again only once it forgot it (see the worker's side).
    QHash<qint64, VideoSyncState> m_states;
    std::shared_ptr<Wanted> m_wanted;
    std::unique_ptr<QueryWatch<VideoSyncStateChanges>> m_query;
    bool m_requeryPosted = false;
};
