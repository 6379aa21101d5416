/*
 * Finds the text catalogue for a widget, falling back to one English catalogue built on first
 * need.
 */
#include "view_texts.h"

#include "l10n/locale_tag.h"

#include <memory>

const AppLocalizations &viewTexts(const QWidget *widget)
{
    if (const AppLocalizations *t = AppLocalizations::of(widget))
        return *t;
    static const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(AppLocaleTag::parse(u"en"));
    return *english;
}
