#pragma once

#include <QString>
#include <optional>

// The application's pages by location path, in the order the router tries them.
enum class Route { starting, profiles, library, favorites, playlistDetail, settings, signIn, devices, shareReceive, player };

namespace RoutePaths {
inline constexpr char starting[] = "/starting";
inline constexpr char profiles[] = "/profiles";
inline constexpr char library[] = "/library";
inline constexpr char favorites[] = "/library/favorites";
inline constexpr char settings[] = "/settings";
inline constexpr char signIn[] = "/sign-in";
inline constexpr char devices[] = "/devices";
inline constexpr char shareReceive[] = "/share/receive";
QString playlist(qint64 playlistId);
QString player(qint64 videoId, std::optional<qint64> playlistId = std::nullopt);
QString shareReceiveWithToken(const QString &token);
} // namespace RoutePaths

// One location matched against the route table, with its parameters.
struct RouteMatch
{
    Route route = Route::starting;
    QString location;                   // as navigated to, with its query
    std::optional<qint64> videoId;      // /player/:videoId
    std::optional<qint64> playlistId;   // /library/:playlistId, or /player's ?playlistId=
    std::optional<QString> token;       // /share/receive?token=

    friend bool operator==(const RouteMatch &, const RouteMatch &) = default;
};

// The path of a location without its query or fragment.
QStringView locationPath(QStringView location);

// None for an unknown path or an id segment that is not a decimal integer
// (the router shows its error page for both).
std::optional<RouteMatch> matchRoute(const QString &location);

// The route guard: where to go instead of `location` (a path without query), or none to stay.
std::optional<QString> palvoRedirect(bool profileActive, QStringView location, bool authReady, bool signedIn);
