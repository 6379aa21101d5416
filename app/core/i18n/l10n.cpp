/*
 * Finds the catalogue and locale for a widget through the controller attached to its view tree,
 * with fallbacks when there is none.
 */
#include "core/i18n/l10n.h"

#include "core/i18n/locale_controller.h"
#include "core/i18n/view_context.h"

#include <QLocale>
#include <QWidget>

namespace {
constexpr const char *kLocalizations = "palvo.localizations";

} // namespace

const LocaleController *localizationsOf(const QWidget *widget)
{
    return findViewContext<LocaleController>(widget, kLocalizations);
}

void installLocalizations(QWidget *root, const LocaleController *controller)
{
    // The cast serves only the storing; localizationsOf hands the pointer back as const.
    setViewContext(root, kLocalizations, const_cast<LocaleController *>(controller));
}

const AppLocalizations &l10n(const QWidget *widget)
{
    if (const LocaleController *c = localizationsOf(widget))
        return c->catalogue();
    // Static, because the caller receives a reference that must outlive this call.
    static const AppLocalizationsEn english;
    return english;
}

AppLocaleTag viewLocale(const QWidget *widget)
{
    if (const LocaleController *c = localizationsOf(widget))
        return c->state().resolved.locale;
    return AppLocaleTag::parse(QLocale().bcp47Name());
}
