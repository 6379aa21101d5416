#pragma once

// Reads every member of a table as its text template: members with arguments are
// called with "{1}", "{2}", "{3}", which plain concatenation hands back as the
// placeholders they replace.
#include "l10n/app_localizations.h"
#include "l10n/generated/app_localizations_keys.h"

#include <QMap>
#include <QString>

#include <memory>

namespace catalogue_texts {

struct Call
{
    const AppLocalizations &t;
    QString operator()(QString (AppLocalizations::*m)() const) const { return (t.*m)(); }
    QString operator()(QString (AppLocalizations::*m)(const QString &) const) const
    {
        return (t.*m)(QStringLiteral("{1}"));
    }
    QString operator()(QString (AppLocalizations::*m)(const QString &, const QString &) const) const
    {
        return (t.*m)(QStringLiteral("{1}"), QStringLiteral("{2}"));
    }
    QString operator()(QString (AppLocalizations::*m)(const QString &, const QString &, const QString &) const) const
    {
        return (t.*m)(QStringLiteral("{1}"), QStringLiteral("{2}"), QStringLiteral("{3}"));
    }
};

// key -> template, for every key of the catalogue.
inline QMap<QString, QString> templates(const AppLocalizations &table)
{
    QMap<QString, QString> out;
    const Call call{table};
#define PALVO_TEMPLATE(key, args, english) out.insert(QStringLiteral(#key), call(&AppLocalizations::key));
    PALVO_L10N_KEYS(PALVO_TEMPLATE)
#undef PALVO_TEMPLATE
    return out;
}

// key -> argument count.
inline QMap<QString, int> argumentCounts()
{
    QMap<QString, int> out;
#define PALVO_ARGS(key, args, english) out.insert(QStringLiteral(#key), args);
    PALVO_L10N_KEYS(PALVO_ARGS)
#undef PALVO_ARGS
    return out;
}

// The table for a language tag ("de", "zh-Hant").
inline std::unique_ptr<AppLocalizations> table(const QString &tag)
{
    return lookupAppLocalizations(AppLocaleTag::parse(tag));
}

inline const QStringList &tableTags()
{
    static const QStringList tags = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("es"),
                                     QStringLiteral("fr"), QStringLiteral("it"), QStringLiteral("ja"),
                                     QStringLiteral("ko"), QStringLiteral("nl"), QStringLiteral("pt"),
                                     QStringLiteral("zh"), QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant")};
    return tags;
}

} // namespace catalogue_texts
