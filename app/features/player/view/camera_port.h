#pragma once

#include "features/player/view/seek_bar.h"

#include <QList>
#include <QMetaObject>
#include <QWidget>

#include <functional>

class PlayerController;

// The camera panel the page lays into the picture's camera slot. The camera
// feature makes it; the page knows only this face of it.
class PlayerCameraPanel : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    // The video's own shape, which the panel's picture follows.
    virtual void setAspectRatio(double ratio) = 0;

Q_SIGNALS:
    void closeRequested();
};

// What the player page shows of the camera: its panel, the record mode and the
// clips recorded over a video. The camera feature fills it and the shell hands
// it to the page, so the player includes nothing of the camera. The page asks
// for nothing here until its camera panel opens.
class PlayerCameraPort
{
public:
    virtual ~PlayerCameraPort() = default;
    virtual PlayerCameraPanel *makePanel(PlayerController &player, QWidget *parent) = 0;
    // Recording keeps the sound only (the picture shows the sound bar).
    virtual bool recordsSoundOnly() = 0;
    // Calls `changed` (while `context` lives) whenever the record mode changes.
    virtual void watchRecordMode(QObject *context, std::function<void()> changed) = 0;
    // The clips of `videoId` as marks for the strip over the seek bar, each with
    // its thumbnail where one is made already.
    virtual QList<ClipMark> clipMarks(qint64 videoId) = 0;
    // Calls `changed` now, again whenever the clips of `videoId` change and once
    // more as each thumbnail not yet made arrives, while `context` lives.
    // Disconnecting the answer ends the following of clip changes.
    virtual QMetaObject::Connection followClips(qint64 videoId, QObject *context, std::function<void()> changed) = 0;
};
