/*
 * Turns stored names into the text to show, with surrounding spaces removed and a translated
 * placeholder for blank ones. The seeded variants also swap two fixed Japanese names for catalogue
 * texts. The widget overloads look up the catalogue and pass it on.
 */
#include "core/i18n/display_names.h"

#include "core/i18n/l10n.h"

QString displayName(const AppLocalizations &l10n, const std::optional<QString> &name)
{
    // A missing name becomes an empty string here, so it ends up as "untitled" like a blank one.
    const QString trimmed = name ? name->trimmed() : QString();
    return trimmed.isEmpty() ? l10n.untitled() : trimmed;
}

QString displayName(const QWidget *context, const std::optional<QString> &name)
{
    return displayName(l10n(context), name);
}

namespace {
// The names the database seeds, in Japanese, for every profile's Unsorted
// playlist and for the first profile.
constexpr char16_t kSeededUnsorted[] = u"未分類";
constexpr char16_t kSeededProfile[] = u"じぶん";
} // namespace

QString seededName(const AppLocalizations &l10n, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return l10n.untitled();
    // The match is on the whole trimmed text.
    if (trimmed == kSeededUnsorted)
        return l10n.lblUncategorized();
    if (trimmed == kSeededProfile)
        return l10n.gx27();
    return trimmed;
}

bool isSeededName(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed == kSeededUnsorted || trimmed == kSeededProfile;
}

QString seededName(const QWidget *context, const QString &name)
{
    return seededName(l10n(context), name);
}
