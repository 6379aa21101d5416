#pragma once

#include "l10n/app_localizations.h"

#include <QString>

#include <optional>

class QWidget;

// Coded failure texts: "palvo:err:" + a code word (+ ":" + detail for network).
// The failure text of an HTTP status: "palvo:err:network:<status>".
QString errNetwork(int status);

// The message to show for a failure text: a coded one in the interface language,
// any other text unchanged (an absent text gives the empty text).
QString serviceErrorMessage(const AppLocalizations &l10n, const std::optional<QString> &text);
QString serviceErrorMessage(const QWidget *context, const std::optional<QString> &text);
