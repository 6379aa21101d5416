#pragma once

#include "player_state.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the player uses of cloud sync. Implemented with the sync subsystem; until
// then the player runs without them (a video that is not local cannot play).

#include "core/network/network_cost.h"
// `auto` in the settings; a C++ keyword.
enum class DownloadQuality { automatic, normal, light };

// Light copy for `light` or a metered link; `normal` as asked; `automatic` takes the
// normal copy unless a measured link speed lies below 2,000,000 bit/s.
bool chooseLightCopy(DownloadQuality quality, std::optional<NetworkCost> cost, std::optional<double> linkBitsPerSecond);

// The player's pushes of changes to the family's other devices (its part of the sync
// push service, which implements it); sent without waiting, never failing to the caller.
class PlayerPushService
{
public:
    virtual ~PlayerPushService() = default;
    struct VideoStateFields
    {
        std::optional<bool> mirrored;
        std::optional<int> rotation;
        std::optional<bool> metronomeEnabled;
        std::optional<int> metronomeBpm;
        std::optional<int> metronomeOffsetMs;
    };
    virtual void pushVideoState(qint64 videoId, const VideoStateFields &fields) = 0;
    virtual void pushAbRange(qint64 videoId, std::optional<qint64> abStartMs, std::optional<qint64> abEndMs) = 0;
    virtual void pushVideoFavorite(const Video &video, bool isFavorite) = 0;
    // Gives the note a cloud id when it has none; sent only when its video has one.
    virtual void pushNoteUpsert(const VideoNote &note) = 0;
    virtual void pushNoteDelete(const QString &cloudNoteId) = 0;
    // `date` is the local midnight of the day; nothing when the profile is gone.
    virtual void pushPracticeDay(const QDateTime &date, bool goalReached, qint64 profileId, qint64 totalSeconds) = 0;
};

class PlayerSyncEngine
{
public:
    virtual ~PlayerSyncEngine() = default;
    virtual void setPlaybackActive(bool active) = 0;
    // Downloads one cloud video now; done(true) once its row has a local file.
    virtual void fetchNow(qint64 videoId, bool light, std::function<void(bool ok)> done) = 0;
    // Measured download speed in bit/s; none before the first download.
    virtual std::optional<double> linkSpeed() const = 0;
    // The running fetchNow's bytes (received, total; total 0 while unknown), told to
    // `report` until `context` goes.
    virtual void watchFetch(QObject *context, std::function<void(qint64 received, qint64 total)> report)
    {
        Q_UNUSED(context);
        Q_UNUSED(report);
    }
};

class PlayerStreaming
{
public:
    virtual ~PlayerStreaming() = default;
    // A loopback address streaming the video, or none.
    virtual void urlFor(const Video &video, bool light, std::function<void(std::optional<QString>)> done) = 0;
    virtual void settle(const Video &video) = 0;
};

class PlayerCacheServer
{
public:
    virtual ~PlayerCacheServer() = default;
    virtual void prefetch(const QString &cloudVideoId) = 0;
    virtual void stopPrefetch(const QString &cloudVideoId) = 0;
};
