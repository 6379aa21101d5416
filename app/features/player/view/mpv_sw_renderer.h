#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

#include <memory>

struct mpv_handle;

// libmpv's software render API on a thread of its own: drawing a frame costs
// 17-35 ms at a page's size, which on the UI thread held its loop and dropped
// frames. The render context is made, used and freed on that thread; libmpv's
// update callback wakes it; each frame is handed over as an image. The UI thread
// never waits on libmpv, not even when the renderer goes: the thread frees its
// context on its own, and holds the handle's core until then.
class MpvSoftwareRenderer : public QObject
{
    Q_OBJECT

public:
    // `keepAlive` keeps the handle's core alive until the context is freed.
    MpvSoftwareRenderer(mpv_handle *handle, std::shared_ptr<void> keepAlive, QObject *parent = nullptr);
    ~MpvSoftwareRenderer() override;

    // What a frame is drawn as: the picture's size in pixels once turned, and its
    // turn (quarter turns clockwise) and mirror, applied here so the UI thread only
    // copies it.
    struct Target
    {
        QSize pixels;
        int turns = 0;
        bool mirrored = false;
        bool operator==(const Target &) const = default;
    };
    struct Frame
    {
        QImage image; // null before the first frame
        Target target; // what it was drawn as
    };

    // The target frames are drawn at from now on; a new one redraws the frame shown.
    void setTarget(const Target &target);
    // The last frame drawn, as asked when it was drawn.
    Frame frame() const;

    // Waits until every renderer's thread has ended (at the program's end); false
    // when one is still running after a long while.
    static bool waitForAllEnded();

Q_SIGNALS:
    // The context is made (or could not be): libmpv may open files now.
    void ready(bool drawing);
    // A new frame is in frame().
    void frameDrawn();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
