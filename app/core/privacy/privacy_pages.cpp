#include "privacy_pages.h"

namespace {

QUrl pageFor(const char *page, const QLocale &locale, const QUrl &serviceBase)
{
    QString suffix;
    switch (locale.language()) {
    case QLocale::Japanese:
        break;
    case QLocale::French:
        suffix = QStringLiteral("-fr");
        break;
    default:
        suffix = QStringLiteral("-en");
    }
    QString base = serviceBase.toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QLatin1Char('/') + QLatin1String(page) + suffix + QStringLiteral(".html"));
}

} // namespace

QUrl policyUrlFor(const QLocale &locale, const QUrl &serviceBase)
{
    return pageFor("privacy", locale, serviceBase);
}

QUrl termsUrlFor(const QLocale &locale, const QUrl &serviceBase)
{
    return pageFor("terms", locale, serviceBase);
}
