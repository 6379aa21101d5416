#pragma once

#include "core/db/db_result.h"
#include "l10n/app_localizations.h"

#include <QString>

class QWidget;

// The one place a failed write becomes words for the family: no room left, not
// allowed to write, or try again. The detail (SQLite's text, a path) goes to
// the log as "[tag] <what> failed: <detail>", never to the screen.
QString writeFailureMessage(const AppLocalizations &texts, const DbError &error);
QString reportWriteFailure(const AppLocalizations &texts, const char *tag, const QString &what, const DbError &error);
QString reportWriteFailure(const QWidget *context, const char *tag, const QString &what, const DbError &error);
