/*
 * Keeps the table of interface languages and picks the row to show. resolveAppLocale takes the
 * stored choice and the device's locale list, turns each device locale into a candidate tag,
 * through chineseTag for Chinese, and looks that tag up with appLocaleByTag. Rows are handed out
 * as references and pointers into one static list, so callers do not own them.
 */
#include "core/i18n/app_locale_info.h"

#include <QLocale>

namespace {

AppLocaleTag tag(const char *language, const char *script = "")
{
    return AppLocaleTag{QString::fromLatin1(language), QString::fromLatin1(script), QString()};
}

} // namespace

const QList<AppLocaleInfo> &appLocales()
{
    // Built on the first call and shared afterwards. Lookup compares tags exactly, including case,
    // so a Chinese row must be spelled as chineseTag returns it.
    static const QList<AppLocaleInfo> rows = {
        {QStringLiteral("ja"), tag("ja"), QStringLiteral("日本語"), true, true},
        {QStringLiteral("en"), tag("en"), QStringLiteral("English"), false, true},
        {QStringLiteral("zh-Hans"), tag("zh", "Hans"), QStringLiteral("简体中文"), false, false},
        {QStringLiteral("zh-Hant"), tag("zh", "Hant"), QStringLiteral("繁體中文"), false, false},
        {QStringLiteral("ko"), tag("ko"), QStringLiteral("한국어"), false, false},
        {QStringLiteral("es"), tag("es"), QStringLiteral("Español"), false, false},
        {QStringLiteral("pt"), tag("pt"), QStringLiteral("Português"), false, false},
        {QStringLiteral("fr"), tag("fr"), QStringLiteral("Français"), false, false},
        {QStringLiteral("de"), tag("de"), QStringLiteral("Deutsch"), false, false},
        {QStringLiteral("it"), tag("it"), QStringLiteral("Italiano"), false, false},
        {QStringLiteral("nl"), tag("nl"), QStringLiteral("Nederlands"), false, false},
    };
    return rows;
}

QList<AppLocaleTag> appSupportedLocales()
{
    QList<AppLocaleTag> out;
    for (const AppLocaleInfo &row : appLocales())
        out.append(row.locale);
    return out;
}

const AppLocaleInfo *appLocaleByTag(const QString &tag)
{
    for (const AppLocaleInfo &row : appLocales())
        if (row.tag == tag)
            return &row;
    return nullptr;
}

QString chineseTag(const AppLocaleTag &locale)
{
    const AppLocaleTag c = locale.canonical();
    // The script is asked before the region: Hans with region HK gives zh-Hans, while region HK
    // without a script gives zh-Hant.
    if (c.script == u"Hant")
        return QStringLiteral("zh-Hant");
    if (c.script == u"Hans")
        return QStringLiteral("zh-Hans");
    if (c.region == u"TW" || c.region == u"HK" || c.region == u"MO")
        return QStringLiteral("zh-Hant");
    return QStringLiteral("zh-Hans");
}

const AppLocaleInfo &resolveAppLocale(const QString &choice, const QList<AppLocaleTag> &deviceLocales)
{
    // A choice without a row falls through to the device's locales, just as "system" does.
    if (choice != u"system")
        if (const AppLocaleInfo *row = appLocaleByTag(choice))
            return *row;
    // The first device locale with a row wins: sv, fr, en gives French, since there is no sv row.
    for (const AppLocaleTag &device : deviceLocales) {
        const QString language = device.canonical().language;
        // Chinese goes by script; every other row's tag is its language code.
        const QString candidate = language == u"zh" ? chineseTag(device) : language;
        if (const AppLocaleInfo *row = appLocaleByTag(candidate))
            return *row;
    }
    // Dereferenced unchecked, so the table must keep its "en" row.
    return *appLocaleByTag(QStringLiteral("en"));
}

QList<AppLocaleTag> systemLocales()
{
    QList<AppLocaleTag> out;
    for (const QString &name : QLocale::system().uiLanguages())
        out.append(AppLocaleTag::parse(name));
    return out;
}
