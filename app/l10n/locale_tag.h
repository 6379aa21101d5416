#pragma once

#include <QString>
#include <QStringView>

#include <stdexcept>

// A locale as the catalogue sees it: language, optional script and region, taken
// from a BCP-47 style tag ("zh-Hant-CN", "pt_BR"). Kept apart from QLocale, which
// invents a script for "zh_TW" and rewrites "zh-Hant-CN".
struct AppLocaleTag
{
    QString language; // as written, e.g. "iw"; canonical() maps it
    QString script;   // "Hans", "Hant" or empty
    QString region;   // "CN", "TW" or empty

    // Reads "lang[-Script][-REGION]" with "-" or "_"; variants and extensions
    // after those are ignored. An unreadable tag gives an empty language.
    static AppLocaleTag parse(QStringView tag);

    // Letter case normalised and deprecated language and region codes replaced
    // by their current ones ("iw" -> "he", "in" -> "id", "BU" -> "MM").
    AppLocaleTag canonical() const;

    // "zh-Hant-CN"; the parts present, joined with "-".
    QString toString() const;

    bool operator==(const AppLocaleTag &) const = default;
};

// Thrown by lookupAppLocalizations for a language without a table: a fault of the
// catalogue set-up, never an expected outcome.
class UnsupportedLocaleError : public std::runtime_error
{
public:
    explicit UnsupportedLocaleError(const AppLocaleTag &locale);
};
