#pragma once

#include "core/db/rows.h"

#include <QList>
#include <QString>

#include <functional>

class ProfilePushSink;

// One membership's place in its playlist's order.
struct MembershipOrder
{
    qint64 videoId = 0;
    qint64 sortOrder = 0;
};

// The pushes the library starts after its local changes. The sync feature
// implements this; every call returns at once and never reports a failure.
// UI thread.
class LibraryPushService
{
public:
    virtual ~LibraryPushService() = default;
    virtual void pushPlaylistVideoUpsert(qint64 playlistId, qint64 videoId, qint64 sortOrder) = 0;
    // The places a reorder changed, in list order; one push each unless the
    // service sends them together.
    virtual void pushPlaylistVideoOrder(qint64 playlistId, const QList<MembershipOrder> &entries)
    {
        for (const MembershipOrder &m : entries)
            pushPlaylistVideoUpsert(playlistId, m.videoId, m.sortOrder);
    }
    virtual void pushPlaylistVideoDelete(qint64 playlistId, qint64 videoId) = 0;
    virtual void pushPlaylistUpsert(const Playlist &playlist) = 0;
    virtual void pushPlaylistDelete(const QString &cloudPlaylistId) = 0;
    virtual void pushVideoRename(const Video &video, const QString &title) = 0;
};

// Where the library finds the scope's push service; empty until the sync
// feature sets it. Read at every push, so a late install still counts.
struct LibraryPushSlot
{
    LibraryPushService *service = nullptr;
    ProfilePushSink *profiles = nullptr; // for the profile dialogs the library opens
    std::function<void()> kickSync; // one sync tick now; empty without sync
};
