/*
 * Picks the localized sentence for a finished intake and appends the result's detail.
 */
#include "share_intake_message.h"

#include "l10n/app_localizations.h"

QString shareIntakeMessage(const AppLocalizations &texts, const IntakeResult &result)
{
    // The general text stays when no failure is set, as after a failed database write.
    QString text = texts.tea38();
    if (result.failure) {
        switch (*result.failure) {
        case IntakeFailure::badCode: text = texts.si1(); break;
        case IntakeFailure::notFound: text = texts.si2(); break;
        case IntakeFailure::offline: text = texts.si3(); break;
        case IntakeFailure::stopped: text = texts.si4(); break;
        case IntakeFailure::wrongPassphrase: text = texts.si5(); break;
        case IntakeFailure::manifestFailed: text = texts.si6(); break;
        case IntakeFailure::serverError: text = texts.si7(); break;
        }
    }
    // With 502 as the detail, the sentence ends in " (502)"; an empty detail adds no brackets.
    if (result.detail && !result.detail->isEmpty())
        text += QStringLiteral(" (") + *result.detail + QLatin1Char(')');
    return text;
}
