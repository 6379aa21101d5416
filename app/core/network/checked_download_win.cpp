/*
 * Both functions ignore the path and succeed, so callers need no platform branch.
 */
#include "checked_download.h"

bool isOwnRegularFile(const QString &)
{
    return true;
}

bool makeOwnerExecutable(const QString &)
{
    return true;
}
