/*
 * Formats a failed check as one tagged log line and returns normally, so the caller carries on.
 */
#include "soft_assert.h"

#include "log.h"

#include <QString>

namespace {
constexpr char kSoftAssertLogTag[] = "Assert";
} // namespace

void palvoSoftAssertFailed(const char *condition, const char *file, int line)
{
    palvoLog(kSoftAssertLogTag, QStringLiteral("%1:%2 %3").arg(QString::fromUtf8(file)).arg(line).arg(QString::fromUtf8(condition)));
}
