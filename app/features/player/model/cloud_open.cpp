/*
 * Finds a playable source for a cloud video through the linked services, which may each be absent.
 * open() asks the streaming service for an address and falls back to fetch() when there is no
 * service or no address. Both report through the hooks, and m_streamed remembers the streamed
 * video until settle() ends its prefetch.
 */
#include "cloud_open.h"

#include "features/player/player_links.h"

#include "core/log.h"

void CloudOpen::open(const Video &video, Hooks hooks)
{
    PlayerSyncEngine *engine = linked(m_links.syncEngine);
    if (!engine)
        return hooks.showError(PlaybackError::notDownloadedYet);
    engine->setPlaybackActive(true);
    // An unset quality link counts as normal quality, an unset cost link as an unknown cost.
    const bool light = chooseLightCopy(m_links.downloadQuality ? m_links.downloadQuality() : DownloadQuality::normal,
                                       m_links.networkCost ? m_links.networkCost() : std::nullopt, engine->linkSpeed());
    PlayerStreaming *streaming = linked(m_links.streaming);
    if (!streaming)
        return fetch(video, light, hooks);
    streaming->urlFor(video, light, [this, video, light, hooks](std::optional<QString> url) {
        // Tested before any member is touched: the player, and this object with it, may be gone by
        // now.
        if (!hooks.current())
            return;
        if (!url || url->isEmpty())
            return fetch(video, light, hooks);
        hooks.showError(std::nullopt);
        m_streamed = video;
        hooks.open(*url);
        if (PlayerCacheServer *cache = linked(m_links.cacheServer))
            cache->prefetch(video.cloudVideoId.value_or(QString()));
    });
}

void CloudOpen::fetch(const Video &video, bool light, const Hooks &hooks)
{
    hooks.showError(PlaybackError::fetching);
    PlayerSyncEngine *sync = linked(m_links.syncEngine);
    if (!sync)
        return hooks.showError(PlaybackError::notDownloadedYet);
    sync->fetchNow(video.id, light, [this, video, hooks](bool ok) {
        if (!hooks.current())
            return;
        if (!ok)
            return hooks.showError(PlaybackError::notDownloadedYet);
        // The caller's copy of the video predates the download, so the path is read from the
        // store.
        m_store.video(video.id, [hooks](const DbResult<std::optional<Video>> &r) {
            // The read is a second wait, so the entry may have changed again since the test above.
            if (!hooks.current())
                return;
            if (!r.ok())
                return palvoLog("Player", QStringLiteral("fetch failed: ") + r.error().message);
            if (!r.value() || !r.value()->filePath || r.value()->filePath->isEmpty())
                return; // still fetching
            hooks.showError(std::nullopt);
            hooks.open(*r.value()->filePath);
        });
    });
}

void CloudOpen::settle()
{
    if (!m_streamed)
        return;
    // Emptied as it is taken, so a second settle() does nothing.
    const Video video = *std::exchange(m_streamed, std::nullopt);
    if (PlayerCacheServer *cache = linked(m_links.cacheServer))
        cache->stopPrefetch(video.cloudVideoId.value_or(QString()));
    if (PlayerStreaming *streaming = linked(m_links.streaming))
        streaming->settle(video);
}
