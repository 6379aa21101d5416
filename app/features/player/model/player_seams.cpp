/*
 * Takes the forced cases first and the link speed last, so a metered link gets the light copy even
 * under `normal`.
 */
#include "player_seams.h"

bool chooseLightCopy(DownloadQuality quality, std::optional<NetworkCost> cost, std::optional<double> linkBitsPerSecond)
{
    if (quality == DownloadQuality::light || cost.value_or(NetworkCost::unknown) == NetworkCost::metered)
        return true;
    if (quality == DownloadQuality::normal)
        return false;
    return linkBitsPerSecond && *linkBitsPerSecond < 2'000'000.0;
}
