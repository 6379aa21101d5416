#pragma once

#include "features/player/model/youtube_bridge.h"

#include <QString>
#include <QUrl>
#include <QWidget>

class Clock;
class PlayerController;

// The player's view of a video-site video: a web page, made by the web library.
// The web engine is loaded with that library, on the first video-site video, so a
// start without one never loads it.
class VideoSiteView : public QWidget, public YoutubeBridge
{
public:
    using QWidget::QWidget;

    virtual void setVideoId(const QString &id) = 0;

    // A new view (parented to `parent`), its web data kept in `dataFolder` (the
    // engine's default profile when empty); null, logged, when the web library
    // cannot be loaded.
    static VideoSiteView *create(PlayerController *controller, Clock &timers, const QUrl &serviceBase,
                                 const QString &dataFolder, QWidget *parent);
};

// What the web library exports (with C linkage) for VideoSiteView::create.
using PalvoMakeVideoSiteView = VideoSiteView *(*)(PlayerController *controller, Clock &timers, const QUrl &serviceBase,
                                                   const QString &dataFolder, QWidget *parent);
inline constexpr char kPalvoMakeVideoSiteView[] = "palvoMakeVideoSiteView";
