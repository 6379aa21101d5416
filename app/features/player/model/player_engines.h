#pragma once

#include "video_site_player.h"

#include "core/platform/media_player.h"
#include "core/time/clock.h"

#include <QObject>

#include <memory>

class YoutubeBridge;

// The player's two engines: the media player for every entry but the video
// site's, and the video-site player. One of them plays the open entry; only its
// reports are passed on, since the other may still tell of the entry before, and
// the video-site page's reports reach the site player only while it is that one.
// UI thread only.
class PlayerEngines : public QObject
{
    Q_OBJECT

public:
    PlayerEngines(std::unique_ptr<MediaPlayer> media, Clock &clock, QObject *parent = nullptr);
    ~PlayerEngines() override;

    // Null after release().
    MediaPlayer *media() const { return m_media.get(); }
    VideoSitePlayer *site() const { return m_site.get(); }
    // The open entry's engine; the media player until a site entry opens.
    MediaPlayer &current() const { return *m_current; }
    bool isSiteCurrent() const { return m_current && m_current == m_site.get(); }

    // The engine for the entry takes over and the other pauses; false when it
    // already was the current one.
    bool use(bool site);

    // The video-site page's reports.
    void pageReady(YoutubeBridge *page, double durationSeconds);
    void pageTick(double positionSeconds, bool playing, bool contentActive);
    void pageEnded();
    void pageGone(YoutubeBridge *page);

    // Leaving the player: both engines go and nothing is reported any more.
    void release();

Q_SIGNALS:
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void completed();
    void widthChanged(int width);
    void heightChanged(int height);
    // The media player's every report counts; the page's only when whether it plays
    // content changes (everyReport false).
    void activityChanged(bool playing, bool contentActive, bool everyReport);

private:
    void listen(MediaPlayer *engine);

    std::unique_ptr<MediaPlayer> m_media;
    std::unique_ptr<VideoSitePlayer> m_site;
    MediaPlayer *m_current = nullptr;
};
