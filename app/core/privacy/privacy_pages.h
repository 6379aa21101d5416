#pragma once

#include <QLocale>
#include <QUrl>

// The policy and terms pages on the web service for an interface locale:
// Japanese the plain pages, French "-fr", every other language "-en".
QUrl policyUrlFor(const QLocale &locale, const QUrl &serviceBase);
QUrl termsUrlFor(const QLocale &locale, const QUrl &serviceBase);
