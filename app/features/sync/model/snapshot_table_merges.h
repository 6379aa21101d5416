#pragma once

// The merge of the snapshot's records into their tables, one class per table
// (playlists with their memberships): a record is matched by cloud id or a
// natural key, inserted, or overwritten when its stamp is newer. The
// service's deletions of a table go through the same class.
// Database worker, inside the merge's job.

#include "snapshot_id_map.h"
#include "snapshot_merge.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

struct MergeContext
{
    SqlSession &s;
    MergeMemory &memory;
    SnapshotIdMap &ids;
    QString now; // stamps the videos the merge touches

    // This device deleted the record and the deletion is not sent yet: the
    // record stays deleted.
    bool pending(const char *type, const QString &id) const;
};

// What the merges of every table share.
class TableMerge
{
protected:
    explicit TableMerge(MergeContext &context) : m_c(context), m_s(context.s) {}

    MergeContext &m_c;
    SqlSession &m_s;
};

class ProfileMerge : TableMerge
{
public:
    // The profile ids of the whole snapshot: a local profile bound to one of
    // them is never taken over by another record of the same name.
    ProfileMerge(MergeContext &context, QSet<QString> snapshotProfileIds)
        : TableMerge(context), m_snapshotProfileIds(std::move(snapshotProfileIds))
    {
    }
    void upsert(const QJsonObject &record);
    void remove(const QString &cloudId);

private:
    QSet<QString> m_snapshotProfileIds;
};

class VideoMerge : TableMerge
{
public:
    explicit VideoMerge(MergeContext &context) : TableMerge(context) {}
    void upsert(const QJsonObject &record);
    void remove(const QString &cloudId);

private:
    std::optional<QVariantMap> byKey(SnapshotIdMap::VideoKey key, const QString &value);
};

class PlaylistMerge : TableMerge
{
public:
    explicit PlaylistMerge(MergeContext &context) : TableMerge(context) {}
    void upsert(const QJsonObject &record);
    void upsertMembership(const QJsonObject &record);
    // An Unsorted playlist stays: the service never removes one.
    void remove(const QString &cloudId);
    void removeMembership(const QString &playlistCloudId, const QString &videoCloudId);
};

class VideoStateMerge : TableMerge
{
public:
    explicit VideoStateMerge(MergeContext &context) : TableMerge(context) {}
    void upsert(const QJsonObject &record);
    // The local videos whose shared state a record inserted or changed.
    const QSet<qint64> &changed() const { return m_changed; }

private:
    QSet<qint64> m_changed;
};

class NoteMerge : TableMerge
{
public:
    explicit NoteMerge(MergeContext &context) : TableMerge(context) {}
    void upsert(const QJsonObject &record);
    void remove(const QString &cloudId);
};

class ProfileSettingMerge : TableMerge
{
public:
    explicit ProfileSettingMerge(MergeContext &context) : TableMerge(context) {}
    void upsert(const QJsonObject &record);
};

class PracticeDayMerge : TableMerge
{
public:
    explicit PracticeDayMerge(MergeContext &context) : TableMerge(context) {}
    // The longer total of a day wins.
    void upsert(const QJsonObject &record);
};
