/*
 * Picks the web service's base address, from the environment or compiled in, and judges which URLs
 * may be requested.
 */
#include "service_config.h"

#include <QHostAddress>
#include <QUrl>

#ifndef PALVO_SERVICE_URL_DEFAULT
#define PALVO_SERVICE_URL_DEFAULT "http://127.0.0.1:8787"
#endif

namespace {
QString withoutTrailingSlash(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}
} // namespace

QString ServiceConfig::builtInBaseUrl() { return withoutTrailingSlash(QStringLiteral(PALVO_SERVICE_URL_DEFAULT)); }

QString ServiceConfig::baseUrl()
{
    const QString fromEnv = qEnvironmentVariable("PALVO_SERVICE_URL").trimmed();
    // Trimming comes first, so a variable of only spaces counts as unset.
    return fromEnv.isEmpty() ? builtInBaseUrl() : withoutTrailingSlash(fromEnv);
}

bool ServiceConfig::isAllowedAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
