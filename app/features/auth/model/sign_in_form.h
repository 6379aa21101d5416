#pragma once

#include <QString>

class AppLocalizations;

enum class SignInMode { Register, Login };

// What is wrong with a field of the sign-in form, checked on submit.
enum class SignInFieldError { None, EmailMissing, EmailMalformed, PasswordMissing, PasswordShort, PasswordUnmixed };

// The e-mail is checked with the blanks around it removed.
SignInFieldError checkSignInEmail(const QString &typed);
// The password is checked as typed; login accepts any non-empty text.
SignInFieldError checkSignInPassword(const QString &typed, SignInMode mode);
// A reset needs at least something that looks like an address.
bool canRequestPasswordReset(const QString &typedEmail);
QString signInFieldErrorText(const AppLocalizations &l10n, SignInFieldError error);
