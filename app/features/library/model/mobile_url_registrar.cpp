/*
 * Files an embedded video into a playlist in one job on the database session: it finds or creates
 * the video's row, then works out the next position and adds the membership.
 */
#include "mobile_url_registrar.h"

QFuture<DbResult<DownloadResult>> MobileUrlRegistrar::registerEmbed(const QString &title, const QString &videoId,
                                                                    qint64 playlistId)
{
    const VideosTable videos = m_db.videos();
    return m_db.run([=](SqlSession &s) {
        const QList<Video> found = s.get(Select(videos).where(videos.youtubeId.eq(videoId)).limit(1));
        qint64 id = 0;
        if (!found.isEmpty()) {
            id = found.first().id;
        } else {
            VideosCompanion row = VideosCompanion::insert(title, QStringLiteral("youtube_embed"));
            row.youtubeId = videoId;
            id = s.insert(VideosTable(), row);
            // A newly made video also gets a state row tied to its fresh id; a reused one is left
            // untouched.
            VideoStatesCompanion state;
            state.videoId = id;
            s.insert(VideoStatesTable(), state);
        }
        // COALESCE makes an empty playlist start at 0; if the highest sort_order is 4, the new
        // entry gets 5.
        const qint64 order = s.select(QStringLiteral("SELECT COALESCE(MAX(sort_order) + 1, 0) AS next FROM playlist_videos "
                                                     "WHERE playlist_id = ?"),
                                      {playlistId})
                                 .first()
                                 .value(QStringLiteral("next"))
                                 .toLongLong();
        PlaylistVideosCompanion member = PlaylistVideosCompanion::insert(playlistId, id);
        member.sortOrder = order;
        // An existing membership keeps its old position, and the answer is still success.
        s.insert(PlaylistVideosTable(), member, InsertMode::OrIgnore);
        return DownloadResult{true};
    });
}
