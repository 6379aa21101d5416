/*
 * The fallback is one static table, so its reference stays valid after the call.
 */
#include "kit_texts.h"

#include "l10n/generated/app_localizations.h"

const AppLocalizations &kitTexts(const QWidget *widget)
{
    if (const AppLocalizations *catalogue = AppLocalizations::of(widget))
        return *catalogue;
    static const AppLocalizationsEn english;
    return english;
}
