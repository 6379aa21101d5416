#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

// Thrown when the file itself cannot be played (empty, cut short, not media): no
// later try makes a picture of it, unlike a failure of the player or the disk.
class UnplayableFile : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A hidden player that takes one still picture of a media file. One instance per
// picture, used on one thread; failures throw std::runtime_error; the destructor
// disposes the player.
class FrameGrabber
{
public:
    virtual ~FrameGrabber() = default;
    virtual void open(const QString &path) = 0;              // loads without playing
    // Empty once a frame is there, else why not; throws UnplayableFile when the
    // player gave the file up.
    virtual QString waitForFirstFrame(int timeoutMs) = 0;
    virtual void seek(double seconds) = 0;
    virtual QByteArray screenshotJpeg() = 0;                 // empty when there is no picture
};

// Makes a grabber whose video output is `size`, hardware decoding allowed.
using FrameGrabberFactory = std::function<std::unique_ptr<FrameGrabber>(QSize size)>;
