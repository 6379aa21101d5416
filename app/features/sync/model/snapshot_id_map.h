#pragma once

// Which local row a cloud id (or a video's natural key) names, during one
// merge. The videos' ids and keys are read once per merge and the playlists'
// once per change of them: the lookups of every state, note and membership
// would otherwise each be a query. The merge tells the map what it wrote.
// Database worker, inside the merge's job.

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

class SqlSession;

class SnapshotIdMap
{
public:
    enum VideoKey { youtubeId = 0, contentHash = 1 };

    explicit SnapshotIdMap(SqlSession &session) : m_s(session) {}

    std::optional<qint64> profile(const QString &cloudId);
    std::optional<qint64> video(const QString &cloudId);
    std::optional<qint64> playlist(const QString &cloudId);
    // The first video (by id) with the key's value when the merge began, or
    // since it wrote one; its row may be gone since (its record rolled back).
    std::optional<qint64> firstVideoWith(VideoKey key, const QString &value);

    // A video the merge inserted: a later id never replaces an earlier.
    void videoInserted(qint64 videoId, const QString &youtube, const QString &hash, const QString &cloudId);
    void videoYoutubeIdSet(qint64 videoId, const QString &youtube);
    // An empty `to`: the video is gone.
    void videoCloudIdChanged(qint64 videoId, const QString &from, const QString &to);
    // A playlist written or deleted: read them again at the next lookup.
    void playlistsChanged() { m_playlistIdsLoaded = false; }

private:
    void loadVideoIds();

    SqlSession &m_s;
    bool m_videoIdsLoaded = false;
    QHash<QString, qint64> m_videoKeys[2]; // youtube id, content hash: the first video id
    QHash<QString, qint64> m_videoIds;     // cloud id: the first video id
    QSet<QString> m_unsureVideoIds;        // cloud ids whose first row the map no longer knows
    bool m_playlistIdsLoaded = false;
    QHash<QString, qint64> m_playlistIds; // cloud id: the first playlist id
};
