#pragma once

#include "frame_grabber.h"

// A FrameGrabber over libmpv (loaded through MpvLibrary) with no window: vo=null,
// ao=null, paused. Throws from the factory when libmpv cannot be loaded.
std::unique_ptr<FrameGrabber> makeMpvFrameGrabber(QSize size);
