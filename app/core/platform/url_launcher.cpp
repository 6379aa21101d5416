/*
 * Passes valid addresses to the desktop and answers false for others.
 */
#include "url_launcher.h"

#include <QDesktopServices>

bool QtUrlLauncher::openUrl(const QUrl &url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}
