#pragma once

#include "core/labels/label.h"
#include "l10n/app_localizations.h"

#include <optional>

class QWidget;

// The catalogue text of a label id (one of the 72 lbl keys), or none.
std::optional<QString> lookupLabel(const AppLocalizations *catalogue, QStringView id);

// The catalogue member of a label id, or null; for views that read it often.
using LabelMember = QString (AppLocalizations::*)() const;
LabelMember labelMember(QStringView id);

// resolveLabelText for a label whose member was looked up already.
QString resolveLabelText(const AppLocalizations *catalogue, const AppLocaleTag &locale, const Label &label,
                         LabelMember member, RubyMode mode);

// A label as text in an interface language: Japanese by the mode; any other
// language by the catalogue, falling back to the English text, then the kanji.
QString resolveLabelText(const AppLocalizations *catalogue, const AppLocaleTag &locale, const Label &label,
                         RubyMode mode);
// The same for the view tree of a widget.
QString resolveLabelText(const QWidget *context, const Label &label, RubyMode mode);
