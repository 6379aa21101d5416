#pragma once

#include "features/web_import/model/yt_dlp_text.h"

#include "l10n/app_localizations.h"

#include <QString>

// The line under the import's progress bar, in the family's language.
QString webImportProgressText(const AppLocalizations &texts, const WebImportProgress &progress);
