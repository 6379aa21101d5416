#pragma once

#include "l10n/locale_tag.h"

#include <QList>
#include <QString>

// One interface language.
struct AppLocaleInfo
{
    QString tag;          // stored as the user's choice
    AppLocaleTag locale;  // language, and the script for Chinese
    QString nativeName;   // the language's name in itself
    bool hasReadingAid = false; // Japanese reading aids apply
    bool voiceCapable = false;

    bool operator==(const AppLocaleInfo &) const = default;
};

// The eleven interface languages, in the order of the language sheet.
const QList<AppLocaleInfo> &appLocales();

// The locale of each interface language, in table order.
QList<AppLocaleTag> appSupportedLocales();

// The row whose tag equals `tag` exactly, or null.
const AppLocaleInfo *appLocaleByTag(const QString &tag);

// "zh-Hant" or "zh-Hans" for a Chinese locale: the script decides, else the
// regions TW, HK and MO mean traditional.
QString chineseTag(const AppLocaleTag &locale);

// The language to show for a stored choice ("system" or a tag) and the device's
// preferred locales in order; English when nothing matches.
const AppLocaleInfo &resolveAppLocale(const QString &choice, const QList<AppLocaleTag> &deviceLocales);

// The device's preferred locales as the platform reports them now.
QList<AppLocaleTag> systemLocales();
