#pragma once

#include <QString>

// One diagnostic line per event: "[Tag] message" on the debug console.
// Never pass tokens, passwords, PINs or cookies.
void palvoLog(const char *tag, const QString &message);
