#pragma once

#include <QRectF>

#include <optional>

// Pure geometry of the picture area: where the picture, the camera panel and the
// practice overlays go for a box of W x H logical points. No widgets.
namespace PictureLayout {

// A free band around a site video's picture.
enum class YtBand { none, top, bottom, right };

// Fits a rectangle of aspect `aspect` into bw x bh (left/top inside the box).
QRectF fit(double aspect, double bw, double bh);
// Covers bw x bh with a rectangle of aspect `aspect`, centred; the overhang is
// cropped by whoever draws it.
QRectF cover(double aspect, double bw, double bh);

struct Input
{
    double width = 0;
    double height = 0;
    bool siteVideo = false;
    bool cameraOpen = false;
    bool audioRecording = false;   // record mode audio-only
    bool pipOverlay = false;       // picture-in-picture layout mode "overlay"
    int videoWidth = 0;            // 0 when unknown
    int videoHeight = 0;
    bool maximized = false;
    double topInset = 0;           // the page's top bar lying over the area's top
    double toggleBottom = 0;       // the camera's layout toggle over the top's middle ends here
};

// An overlay anchored to the area's right edge, from the top or from the bottom.
struct Anchor
{
    double right = 0;
    std::optional<double> top;
    std::optional<double> bottom;
    bool compact = false;
};

struct Caption
{
    double left = 16;
    double right = 96;
    double bottom = 24;
    double maxWidth = 720;
    double height = 120;
};

struct Result
{
    double aspect = 16.0 / 9.0;           // picture aspect g
    bool stacked = false;
    bool cameraOverPicture = false;
    std::optional<QRectF> camera;         // only while the camera panel is open
    QRectF pictureBox;                    // where the picture view sits
    double pictureShift = 0;              // local picture moved right (camera over it)
    // Site video only.
    QRectF siteFrame;                     // the 16:9 page box
    double reserve = 0;                   // bottom reserve R
    double above = 0, below = 0, right = 0;
    YtBand badgeBand = YtBand::none;
    YtBand buttonBand = YtBand::none;
    double badgeRightOffset = 12;         // N
    // Overlays; empty when not shown for geometric reasons.
    std::optional<Anchor> badge;
    std::optional<Anchor> metronomeButton;
    std::optional<Caption> caption;
};

Result compute(const Input &in);

// Where the caption lies in a W x H area: centred between its sides, at most maxWidth wide.
QRectF captionBox(const Caption &c, double W, double H);

} // namespace PictureLayout
