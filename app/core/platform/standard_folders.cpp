/*
 * Looks each folder up through Qt on every call and caches nothing.
 */
#include "standard_folders.h"

#include <QDir>
#include <QStandardPaths>

QString QtStandardFolders::applicationSupport() const
{
    // This path includes the organization and application names, so they must be set before the
    // first call.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString QtStandardFolders::temporary() const { return QDir::tempPath(); }

QString QtStandardFolders::documents() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString QtStandardFolders::downloads() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString QtStandardFolders::home() const { return QDir::homePath(); }
