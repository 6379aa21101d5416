/*
 * Builds the service's addresses by joining strings onto the configured base, which is asked for
 * anew on each call. Only the sign-in ids in the query are encoded; path parts go in raw, so
 * callers must pass text that fits a path segment.
 */
#include "palvo_api.h"

#include "core/config/service_config.h"

#include <QStringList>
#include <QUrl>

namespace {
// Encoding comes first, so a real plus is already "%2B" when spaces turn into "+": "a b+c" gives
// "a+b%2Bc".
QString formEncoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value).replace("%20", "+"));
}
} // namespace

QString ApiConfig::baseUrl() { return ServiceConfig::baseUrl(); }

QString ApiConfig::shareInfo(const QString &token) { return baseUrl() + QLatin1String("/api/shares/") + token; }

// Extends shareInfo(), so the two move together: token "abc" gives "/api/shares/abc/manifest"
// after the base.
QString ApiConfig::shareManifest(const QString &token) { return shareInfo(token) + QLatin1String("/manifest"); }

// Id "7" with `light` gives "/api/videos/7/url?q=light"; without it there is no query at all.
QString PalvoApi::videoUrl(const QString &id, bool light)
{
    return ApiConfig::baseUrl() + QLatin1String("/api/videos/") + id + QLatin1String("/url")
           + (light ? QLatin1String("?q=light") : QLatin1String());
}

QString PalvoApi::videoThumb(const QString &id)
{
    return ApiConfig::baseUrl() + QLatin1String("/api/videos/") + id + QLatin1String("/thumb");
}

QString PalvoApi::uploadComplete(const QString &id)
{
    return ApiConfig::baseUrl() + QLatin1String("/api/uploads/") + id + QLatin1String("/complete");
}

QString PalvoApi::deviceRevoke(const QString &id)
{
    return ApiConfig::baseUrl() + QLatin1String("/api/devices/") + id + QLatin1String("/revoke");
}

QString PalvoApi::oauthStart(const QString &provider, const std::optional<QString> &anonymousUid,
                             const std::optional<QString> &deviceUid)
{
    QStringList pairs{QStringLiteral("platform=windows")};
    // An id that is given but empty still adds its pair, as "anonymousUid="; only an absent one is
    // left out.
    if (anonymousUid)
        pairs.append(QLatin1String("anonymousUid=") + formEncoded(*anonymousUid));
    if (deviceUid)
        pairs.append(QLatin1String("deviceUid=") + formEncoded(*deviceUid));
    return ApiConfig::baseUrl() + QLatin1String("/api/auth/oauth/") + provider + QLatin1String("/start?")
           + pairs.join(QLatin1Char('&'));
}
