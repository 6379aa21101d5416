#include "routes.h"

#include <QUrlQuery>

namespace {
std::optional<qint64> decimal(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QString> queryValue(const QString &location, const QString &key)
{
    const qsizetype q = location.indexOf(QLatin1Char('?'));
    if (q < 0)
        return std::nullopt;
    qsizetype end = location.indexOf(QLatin1Char('#'), q);
    const QUrlQuery query(location.mid(q + 1, end < 0 ? -1 : end - q - 1));
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}
} // namespace

QString RoutePaths::playlist(qint64 playlistId)
{
    return QStringLiteral("/library/%1").arg(playlistId);
}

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

QString locationPath(const QString &location)
{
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
    const QString path = locationPath(location);
    RouteMatch m;
    m.location = location;
    const auto fixed = [&](const char *p, Route r) -> bool {
        if (path != QLatin1String(p))
            return false;
        m.route = r;
        return true;
    };
    if (fixed(RoutePaths::starting, Route::starting) || fixed(RoutePaths::profiles, Route::profiles)
        || fixed(RoutePaths::library, Route::library) || fixed(RoutePaths::favorites, Route::favorites))
        return m;
    static const QString libraryChild = QStringLiteral("/library/");
    if (path.startsWith(libraryChild)) {
        const QStringView segment = QStringView(path).mid(libraryChild.size());
        const std::optional<qint64> id = decimal(segment);
        if (!id)
            return std::nullopt;
        m.route = Route::playlistDetail;
        m.playlistId = id;
        return m;
    }
    if (fixed(RoutePaths::settings, Route::settings) || fixed(RoutePaths::signIn, Route::signIn)
        || fixed(RoutePaths::devices, Route::devices))
        return m;
    if (fixed(RoutePaths::shareReceive, Route::shareReceive)) {
        m.token = queryValue(location, QStringLiteral("token"));
        return m;
    }
    static const QString playerPrefix = QStringLiteral("/player/");
    if (path.startsWith(playerPrefix)) {
        const std::optional<qint64> id = decimal(QStringView(path).mid(playerPrefix.size()));
        if (!id)
            return std::nullopt;
        m.route = Route::player;
        m.videoId = id;
        if (const std::optional<QString> p = queryValue(location, QStringLiteral("playlistId")))
            m.playlistId = decimal(*p);
        return m;
    }
    return std::nullopt;
}

std::optional<QString> palvoRedirect(bool profileActive, const QString &location, bool authReady, bool signedIn)
{
    static const QString share = QStringLiteral("/share/");
    if (location.startsWith(share))
        return std::nullopt;
    const auto to = [&](const char *target) -> std::optional<QString> {
        return location == QLatin1String(target) ? std::nullopt : std::optional<QString>(QString::fromLatin1(target));
    };
    if (!authReady)
        return to(RoutePaths::starting);
    if (!signedIn)
        return to(RoutePaths::signIn);
    if (location == QLatin1String(RoutePaths::signIn))
        return QString::fromLatin1(RoutePaths::library);
    if (location == QLatin1String(RoutePaths::starting))
        return QString::fromLatin1(profileActive ? RoutePaths::library : RoutePaths::profiles);
    if (!profileActive)
        return to(RoutePaths::profiles);
    if (location == QLatin1String(RoutePaths::profiles))
        return QString::fromLatin1(RoutePaths::library);
    return std::nullopt;
}
