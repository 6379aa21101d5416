/*
 * Defines how locations are written, parsed and guarded. matchRoute cuts off the query, tries the
 * fixed paths, then the two prefixes that end in a numeric id, and reads query values only for the
 * routes that use them. palvoRedirect looks at the path alone and names the next place to go, or
 * none when the location may stay; its caller repeats it until it gives none. The helpers work on
 * views into the caller's string, so that string must outlive them.
 */
#include "routes.h"

#include <QUrl>

namespace {
// The length from the array: QLatin1String(const char *) tests the pointer for
// null, which the compiler cannot fold when the build checks pointers, so the
// table below would stop being a constant.
template <qsizetype N>
constexpr QLatin1String latin1(const char (&text)[N])
{
    // N counts the terminating zero, which is not part of the text.
    return QLatin1String(text, N - 1);
}

// Inline comparisons: the guard runs on every navigation and these skip Qt's
// general string compare, which dominated it.
bool startsWithAscii(QStringView text, QLatin1String prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (text[i].unicode() != uchar(prefix[i].toLatin1()))
            return false;
    return true;
}

bool equalsAscii(QStringView text, QLatin1String other)
{
    return text.size() == other.size() && startsWithAscii(text, other);
}

// Accepts plain digits only: "42" runs 4, then 4 * 10 + 2 = 42, and "007" gives 7, while an empty
// text, "-5" and "4a" give none.
std::optional<qint64> decimal(QStringView text)
{
    if (text.isEmpty() || text.size() > 18) // 18 digits always fit
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The raw (still encoded) value of one query key.
std::optional<QStringView> queryView(QStringView location, QLatin1String key)
{
    const qsizetype q = location.indexOf(QLatin1Char('?'));
    if (q < 0)
        return std::nullopt;
    QStringView query = location.mid(q + 1);
    if (const qsizetype hash = query.indexOf(QLatin1Char('#')); hash >= 0)
        query = query.left(hash);
    for (QStringView item : query.tokenize(QLatin1Char('&'))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // The first item with the key wins. A key without "=" counts as present with an empty
        // value, unlike a missing key, which gives none.
        if ((eq < 0 ? item : item.left(eq)) == key)
            return eq < 0 ? QStringView() : item.mid(eq + 1);
    }
    return std::nullopt;
}

QString decoded(QStringView value)
{
    if (!value.contains(QLatin1Char('%')) && !value.contains(QLatin1Char('+')))
        return value.toString();
    QByteArray raw = value.toUtf8();
    // Plus signs become spaces before percent-decoding, so an encoded plus survives: "a+b%2Bc"
    // gives "a b+c". The other order would turn both into spaces.
    raw.replace('+', ' ');
    return QUrl::fromPercentEncoding(raw);
}

// Covers just the places the guard sends to; any other route falls back to starting. The strings
// are built once, so a redirect only shares them.
const QString &target(Route r)
{
    static const QString starting = QString::fromLatin1(RoutePaths::starting);
    static const QString profiles = QString::fromLatin1(RoutePaths::profiles);
    static const QString library = QString::fromLatin1(RoutePaths::library);
    static const QString signIn = QString::fromLatin1(RoutePaths::signIn);
    switch (r) {
    case Route::profiles: return profiles;
    case Route::library: return library;
    case Route::signIn: return signIn;
    default: return starting;
    }
}
} // namespace

QString RoutePaths::playlist(qint64 playlistId)
{
    return QStringLiteral("/library/%1").arg(playlistId);
}

// Video 7 in playlist 3 gives "/player/7?playlistId=3", which matchRoute reads back into the same
// two ids.
QString RoutePaths::player(qint64 videoId, std::optional<qint64> playlistId)
{
    QString out = QStringLiteral("/player/%1").arg(videoId);
    if (playlistId)
        out += QStringLiteral("?playlistId=%1").arg(*playlistId);
    return out;
}

QString RoutePaths::shareReceiveWithToken(const QString &token)
{
    return QLatin1String(shareReceive) + QLatin1String("?token=") + token;
}

QStringView locationPath(QStringView location)
{
    // The earlier of the two marks ends the path: "/player/7?playlistId=3" gives "/player/7", and
    // a "?" after a "#" changes nothing.
    qsizetype end = location.size();
    for (QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = location.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    return location.left(end);
}

std::optional<RouteMatch> matchRoute(const QString &location)
{
    struct Fixed
    {
        QLatin1String path;
        Route route;
    };
    // In the router's order; "/library/favorites" comes before "/library/:playlistId".
    static constexpr Fixed kFixed[] = {
        {latin1(RoutePaths::starting), Route::starting}, {latin1(RoutePaths::profiles), Route::profiles},
        {latin1(RoutePaths::library), Route::library},   {latin1(RoutePaths::favorites), Route::favorites},
        {latin1(RoutePaths::settings), Route::settings}, {latin1(RoutePaths::signIn), Route::signIn},
        {latin1(RoutePaths::devices), Route::devices},   {latin1(RoutePaths::shareReceive), Route::shareReceive},
    };
    const QStringView path = locationPath(location);
    RouteMatch m;
    for (const Fixed &f : kFixed) {
        // The whole path must be equal, so "/library/" is not the library page; it goes on to the
        // prefix below and fails there on its empty id.
        if (!equalsAscii(path, f.path))
            continue;
        m.location = location;
        m.route = f.route;
        if (f.route == Route::shareReceive)
            if (const std::optional<QStringView> token = queryView(location, QLatin1String("token")))
                m.token = decoded(*token);
        return m;
    }
    constexpr QLatin1String libraryChild("/library/");
    if (startsWithAscii(path, libraryChild)) {
        // Everything after the prefix must be the id: "/library/12" gives 12, while
        // "/library/12/x" gives none and so the error page.
        const std::optional<qint64> id = decimal(path.mid(libraryChild.size()));
        if (!id)
            return std::nullopt;
        m.location = location;
        m.route = Route::playlistDetail;
        m.playlistId = id;
        return m;
    }
    constexpr QLatin1String playerPrefix("/player/");
    if (startsWithAscii(path, playerPrefix)) {
        const std::optional<qint64> id = decimal(path.mid(playerPrefix.size()));
        if (!id)
            return std::nullopt;
        m.location = location;
        m.route = Route::player;
        m.videoId = id;
        // The playlist is optional: a missing or malformed one leaves the field empty and the
        // player still opens.
        if (const std::optional<QStringView> p = queryView(location, QLatin1String("playlistId")))
            m.playlistId = decimal(*p);
        return m;
    }
    return std::nullopt;
}

// Expects a path without query, as its comparisons are exact. The order of the checks matters:
// readiness comes before sign-in, and sign-in before the profile, so each later check can rely on
// the earlier ones.
std::optional<QString> palvoRedirect(bool profileActive, QStringView location, bool authReady, bool signedIn)
{
    // Share paths pass before any check, so they open even when nobody is signed in.
    if (startsWithAscii(location, QLatin1String("/share/")))
        return std::nullopt;
    // Gives none when the location is already the target; otherwise the guard would send a page to
    // itself until the redirect limit.
    const auto to = [&](Route r, const char *path) -> std::optional<QString> {
        return equalsAscii(location, QLatin1String(path)) ? std::nullopt : std::optional<QString>(target(r));
    };
    if (!authReady)
        return to(Route::starting, RoutePaths::starting);
    if (!signedIn)
        return to(Route::signIn, RoutePaths::signIn);
    // The profile is not looked at here. Signed in without one, the sign-in page leads to library,
    // the next round leads to profiles, and the round after that gives none.
    if (equalsAscii(location, QLatin1String(RoutePaths::signIn)))
        return target(Route::library);
    if (equalsAscii(location, QLatin1String(RoutePaths::starting)))
        return target(profileActive ? Route::library : Route::profiles);
    if (!profileActive)
        return to(Route::profiles, RoutePaths::profiles);
    // With a profile already active, the profiles page itself leads on to the library.
    if (equalsAscii(location, QLatin1String(RoutePaths::profiles)))
        return target(Route::library);
    return std::nullopt;
}
