/*
 * Maps a database error to one of three catalogue messages and, in the reporting forms, logs the
 * detail first.
 */
#include "core/i18n/write_failures.h"

#include "core/i18n/l10n.h"
#include "core/log.h"

QString writeFailureMessage(const AppLocalizations &texts, const DbError &error)
{
    switch (writeFaultOf(error)) {
    case WriteFault::noSpace:
        return texts.wr1();
    case WriteFault::notAllowed:
        return texts.wr2();
    // This case shares the final return, which also catches a value that has no case here.
    case WriteFault::other:
        break;
    }
    return texts.wr3();
}

QString reportWriteFailure(const AppLocalizations &texts, const char *tag, const QString &what, const DbError &error)
{
    palvoLog(tag, QStringLiteral("%1 failed (%2): %3").arg(what).arg(error.code).arg(error.message));
    return writeFailureMessage(texts, error);
}

QString reportWriteFailure(const QWidget *context, const char *tag, const QString &what, const DbError &error)
{
    return reportWriteFailure(l10n(context), tag, what, error);
}
