/*
 * Builds the address of the privacy or terms page from the service base, a page name and a
 * language suffix.
 */
#include "privacy_pages.h"

namespace {

QUrl pageFor(const char *page, const QString &languageCode, const QUrl &serviceBase)
{
    const QString code = languageCode.toLower();
    // Only the whole code counts: "FR" gives "-fr", but "fr-ca" gives "-en".
    const QString suffix = code == QLatin1String("ja") ? QString()
        : code == QLatin1String("fr")                  ? QStringLiteral("-fr")
                                                       : QStringLiteral("-en");
    QString base = serviceBase.toString();
    // Leaves exactly one slash at the join.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QLatin1Char('/') + QLatin1String(page) + suffix + QStringLiteral(".html"));
}

} // namespace

QUrl policyUrlFor(const QString &languageCode, const QUrl &serviceBase)
{
    return pageFor("privacy", languageCode, serviceBase);
}

QUrl termsUrlFor(const QString &languageCode, const QUrl &serviceBase)
{
    return pageFor("terms", languageCode, serviceBase);
}
