#pragma once

#include "l10n/app_localizations.h"

#include <QString>

#include <optional>

class QWidget;

// A user-given name (video, playlist) as shown: trimmed, "untitled" when blank.
QString displayName(const AppLocalizations &l10n, const std::optional<QString> &name);
QString displayName(const QWidget *context, const std::optional<QString> &name);

// A profile or playlist name from the database: like displayName, and the two
// names the database seeds in Japanese are shown in the interface language.
QString seededName(const AppLocalizations &l10n, const QString &name);
QString seededName(const QWidget *context, const QString &name);
// Whether `name` is one of those two seeded names, which every device shows in its own language.
bool isSeededName(const QString &name);

// A count in the words of the interface language: the catalogue's singular text
// (`one`) where the language takes it for that count, its plural (`other`) otherwise.
// The count is the text's {1}; `rest` are its further arguments.
template <typename... Params, typename... Rest>
QString countedText(const AppLocalizations &l10n, qint64 count,
                    QString (AppLocalizations::*one)(const QString &, Params...) const,
                    QString (AppLocalizations::*other)(const QString &, Params...) const, const Rest &...rest)
{
    static_assert(sizeof...(Params) == sizeof...(Rest), "one argument for each of the text's further arguments");
    return (l10n.*(l10n.pluralIsOne(count) ? one : other))(QString::number(count), rest...);
}
