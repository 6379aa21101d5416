/*
 * Builds the player's route: video 7 in playlist 3 gives "/player/7?playlistId=3", without a
 * playlist "/player/7".
 */
#include "library_navigation.h"

QString playerRoute(qint64 videoId, std::optional<qint64> playlistId)
{
    QString path = QStringLiteral("/player/%1").arg(videoId);
    if (playlistId)
        path += QStringLiteral("?playlistId=%1").arg(*playlistId);
    return path;
}
