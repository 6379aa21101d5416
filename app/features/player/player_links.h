#pragma once

#include "features/player/model/player_seams.h"

#include "core/scope/scope.h"

#include <functional>
#include <optional>

// How the player reaches services of other subsystems (the active profile, cloud
// sync, network cost). Their bootstrap fills these in; an empty hook means the
// service does not exist, and the player does without it.
struct PlayerLinks
{
    std::function<std::optional<qint64>()> activeProfile;
    std::function<PlayerPushService *()> push;
    std::function<PlayerSyncEngine *()> syncEngine;
    std::function<PlayerStreaming *()> streaming;
    std::function<PlayerCacheServer *()> cacheServer;
    std::function<DownloadQuality()> downloadQuality;
    std::function<std::optional<NetworkCost>()> networkCost;
};

// The service behind a hook, or null while it does not exist.
template<typename T>
T *linked(const std::function<T *()> &get)
{
    return get ? get() : nullptr;
}

inline const Provider<PlayerLinks> playerLinksProvider{[](Scope &) { return std::make_unique<PlayerLinks>(); }};

