#pragma once

#include "core/db/app_database.h"

// The outcome of registering a video-site video.
struct DownloadResult
{
    bool success = false;
};

// Files a video of the video site into a playlist: reuses the row with that
// video-site id (of any profile) or makes one, then appends it at the end
// unless the playlist already holds it. Pushes nothing. UI thread.
class MobileUrlRegistrar
{
public:
    explicit MobileUrlRegistrar(AppDatabase &db) : m_db(db) {}
    QFuture<DbResult<DownloadResult>> registerEmbed(const QString &title, const QString &videoId, qint64 playlistId);

private:
    AppDatabase &m_db;
};
