/*
 * Checks the fields of the sign-in form and maps each error to its localized text. The checks
 * return an error code and touch no widgets or shared state, so they can be called in any order.
 */
#include "sign_in_form.h"

#include "l10n/app_localizations.h"

#include <QRegularExpression>

SignInFieldError checkSignInEmail(const QString &typed)
{
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    const QString email = typed.trimmed();
    if (email.isEmpty())
        return SignInFieldError::EmailMissing;
    return shape.match(email).hasMatch() ? SignInFieldError::None : SignInFieldError::EmailMalformed;
}

SignInFieldError checkSignInPassword(const QString &typed, SignInMode mode)
{
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression lettersOnly(QStringLiteral("^[a-zA-Z]+$"));
    if (typed.isEmpty())
        return SignInFieldError::PasswordMissing;
    // The length and mix rules below bind registration alone; a three-letter password passes at
    // login.
    if (mode == SignInMode::Login)
        return SignInFieldError::None;
    if (typed.size() < 8)
        return SignInFieldError::PasswordShort;
    // Each pattern must cover the whole text: "12345678" and "abcdefgh" are refused, "abcd1234"
    // and "1234567!" pass.
    if (digitsOnly.match(typed).hasMatch() || lettersOnly.match(typed).hasMatch())
        return SignInFieldError::PasswordUnmixed;
    return SignInFieldError::None;
}

bool canRequestPasswordReset(const QString &typedEmail)
{
    const QString email = typedEmail.trimmed();
    // Looser than checkSignInEmail: "a@b" is enough here.
    return !email.isEmpty() && email.contains(QLatin1Char('@'));
}

QString signInFieldErrorText(const AppLocalizations &l10n, SignInFieldError error)
{
    switch (error) {
    case SignInFieldError::None: return {};
    case SignInFieldError::EmailMissing: return l10n.ui47();
    case SignInFieldError::EmailMalformed: return l10n.ui46();
    case SignInFieldError::PasswordMissing: return l10n.ui43();
    case SignInFieldError::PasswordShort: return l10n.ui42();
    case SignInFieldError::PasswordUnmixed: return l10n.ui41();
    }
    return {};
}
