#pragma once

#include <QString>
#include <QUrl>

// The policy and terms pages on the web service for the interface locale's
// language code: "ja" the plain pages, "fr" the "-fr" ones, any other "-en".
QUrl policyUrlFor(const QString &languageCode, const QUrl &serviceBase);
QUrl termsUrlFor(const QString &languageCode, const QUrl &serviceBase);
