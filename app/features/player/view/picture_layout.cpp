/*
 * Works out by plain arithmetic where the picture, camera panel, badge, metronome button and
 * caption go. compute places the camera first, which either takes half of the area or shifts the
 * picture. A local video then fills what remains, with fixed corner anchors, while a site page is
 * fitted at 16:9 and the free bands around it decide what goes where. The caption comes last, as
 * it has to avoid the camera.
 */
#include "picture_layout.h"

#include <algorithm>

namespace PictureLayout {

namespace {

constexpr double kWide = 16.0 / 9.0;

// std::clamp is undefined when the upper bound lies below the lower one; here the lower bound
// wins.
double clampTo(double v, double lo, double hi) { return std::clamp(v, lo, std::max(lo, hi)); }

// The caption keeps clear of the camera panel and its record button: beside the
// panel where the band at the bottom leaves room, else above it.
void keepClearOf(Caption &c, const QRectF &camera, double W, double H)
{
    constexpr double kGap = 16, kLeast = 240;
    const double top = H - c.bottom - c.height;
    if (camera.top() >= H - c.bottom || camera.bottom() <= top)
        return; // not in the caption's band
    // Beside the panel only if at least kLeast stays free there. In both cases max can only widen
    // a margin, so one already larger is kept.
    if (W - c.right - (camera.right() + kGap) >= kLeast)
        c.left = std::max(c.left, camera.right() + kGap);
    else
        c.bottom = std::max(c.bottom, H - camera.top() + kGap);
}

} // namespace

// The largest centred box of this aspect inside bw x bh: 16:9 in 1600 x 1000 gives 1600 x 900 with
// 50 above and below. Without a positive size or aspect it is empty.
QRectF fit(double aspect, double bw, double bh)
{
    if (bw <= 0 || bh <= 0 || aspect <= 0)
        return {};
    if (aspect >= bw / bh) {
        const double h = bw / aspect;
        return {0, (bh - h) / 2, bw, h};
    }
    const double w = bh * aspect;
    return {(bw - w) / 2, 0, w, bh};
}

// The smallest centred box that covers bw x bh, so it may start below zero: 16:9 over 900 x 900 is
// 1600 wide from x -350.
QRectF cover(double aspect, double bw, double bh)
{
    if (bw <= 0 || bh <= 0 || aspect <= 0)
        return {};
    if (aspect >= bw / bh) {
        const double w = bh * aspect;
        return {(bw - w) / 2, 0, w, bh};
    }
    const double h = bw / aspect;
    return {0, (bh - h) / 2, bw, h};
}

QRectF captionBox(const Caption &c, double W, double H)
{
    const double w = std::max(0.0, std::min(c.maxWidth, W - c.left - c.right));
    return {c.left + (W - c.left - c.right - w) / 2, H - c.bottom - c.height, w, c.height};
}

Result compute(const Input &in)
{
    Result r;
    const double W = in.width;
    const double H = in.height;
    if (in.videoWidth > 0 && in.videoHeight > 0)
        r.aspect = double(in.videoWidth) / double(in.videoHeight);
    const double g = r.aspect;
    r.stacked = W < H;
    const double ew = r.stacked ? W : W / 2;
    const double eh = r.stacked ? H / 2 : H;
    r.cameraOverPicture = in.audioRecording || (in.pipOverlay && !in.siteVideo);

    // Camera panel and the picture's inset or shift.
    double insetLeft = 0, insetTop = 0;
    if (in.cameraOpen) {
        if (in.audioRecording) {
            r.camera = QRectF(12, std::clamp(H - 90, 0.0, std::max(0.0, H)), clampTo(W - 24, 160, 344), 78);
        } else if (r.cameraOverPicture) {
            // Below a top bar that lies over the area, so the panel's buttons stay in reach.
            const double T = std::clamp(in.topInset, 0.0, std::max(0.0, H));
            const double f = (W <= 0 || H <= 0) ? 0 : (g >= W / H ? W : H * g);
            double cw = std::clamp(f / 3, 100.0, 1000.0);
            const double limit = std::clamp(0.8 * (H - T), 80.0, 1200.0);
            double ch = cw / g;
            if (ch > limit) {
                ch = limit;
                cw = limit * g;
            }
            r.camera = QRectF(8, 8 + T, cw, ch);
            // Moves the picture's middle to the middle of the space right of the panel. A panel
            // 284 wide shifts it by 150; the box keeps its width and so runs 150 past the right
            // edge.
            if (!in.siteVideo)
                r.pictureShift = (cw + 16) / 2;
        } else {
            const double T = std::clamp(in.topInset, 0.0, std::max(0.0, eh));
            r.camera = fit(g, ew, eh - T).translated(0, T);
            // A panel reaching up to the toggle moves below it: its corner button lies there.
            if (const double below = std::min(in.toggleBottom, eh); r.camera->top() < below)
                r.camera = fit(g, ew, eh - below).translated(0, below);
            if (r.stacked)
                insetTop = eh;
            else
                insetLeft = ew;
        }
    }

    const QRectF area(insetLeft, insetTop, std::max(0.0, W - insetLeft), std::max(0.0, H - insetTop));

    if (!in.siteVideo) {
        r.pictureBox = area.translated(r.pictureShift, 0);
        // Each anchor sets exactly one of top and bottom, since the code that places it reads
        // bottom whenever top is empty.
        r.badge = Anchor{12, in.maximized ? 64.0 : 12.0, std::nullopt, false};
        r.metronomeButton = Anchor{16, std::nullopt, 16.0, false};
        r.caption = Caption{};
        if (r.camera)
            keepClearOf(*r.caption, *r.camera, W, H);
        return r;
    }

    // Bands around the site page; with the camera above a stacked area they are
    // measured in the lower half, where the page lies.
    const double ox = area.left();
    const double oy = area.top();
    const double D = area.width();
    const double bh = area.height();
    const QRectF first = fit(kWide, D, bh);
    const double firstBelow = bh - (first.top() + first.height());
    const double firstRight = W - (ox + first.left() + first.width());
    // Space is reserved only when the first fit leaves no band of 80. In 1600 x 900 the page would
    // fill everything, so 80 is kept back: the second fit is about 1458 x 820 with 80 below and 71
    // at the right, and badge and button both go to the bottom band.
    r.reserve = (first.top() >= 80 || firstBelow >= 80 || firstRight >= 80) ? 0 : 80;
    const QRectF second = fit(kWide, D, bh - r.reserve);
    r.above = second.top();
    r.below = bh - (second.top() + second.height());
    r.right = W - (ox + second.left() + second.width());
    r.siteFrame = second.translated(ox, oy);
    r.pictureBox = QRectF(ox, oy, D, std::max(0.0, bh - r.reserve));

    r.badgeBand = r.above >= 80 ? YtBand::top
                  : r.below >= 80 ? YtBand::bottom
                  : r.right >= 76 ? YtBand::right
                                  : YtBand::none;
    r.buttonBand = r.below >= 76 ? YtBand::bottom
                   : r.right >= 76 ? YtBand::right
                   : r.above >= 76 ? YtBand::top
                                   : YtBand::none;
    const bool shared = r.badgeBand == r.buttonBand
                        && (r.badgeBand == YtBand::top || r.badgeBand == YtBand::bottom);
    // In a shared band the button takes 16 to 80 from the right edge, so the badge starts at 92, a
    // gap of 12.
    r.badgeRightOffset = shared ? 92 : 12;
    const double N = r.badgeRightOffset;

    switch (r.badgeBand) {
    case YtBand::top: r.badge = Anchor{N, oy + (r.above - 72) / 2, std::nullopt, false}; break;
    case YtBand::bottom: r.badge = Anchor{N, H - r.below + (r.below - 72) / 2, std::nullopt, false}; break;
    case YtBand::right: r.badge = Anchor{(r.right - 76) / 2, oy + 12, std::nullopt, true}; break;
    case YtBand::none: break;
    }
    switch (r.buttonBand) {
    case YtBand::bottom: r.metronomeButton = Anchor{16, std::nullopt, (r.below - 64) / 2, false}; break;
    case YtBand::right: r.metronomeButton = Anchor{(r.right - 64) / 2, std::nullopt, 16.0, false}; break;
    case YtBand::top: r.metronomeButton = Anchor{16, oy + (r.above - 64) / 2, std::nullopt, false}; break;
    case YtBand::none: break;
    }
    if (r.below >= 52) {
        Caption c;
        // With the badge in the bottom band the button is there too; a badge 160 wide then reaches
        // 252 from the right, which 308 clears. Otherwise 96 clears the button alone.
        c.right = r.badgeBand == YtBand::bottom ? 308 : 96;
        c.bottom = (r.below - 40) / 2;
        if (r.camera)
            keepClearOf(c, *r.camera, W, H);
        r.caption = c;
    }
    return r;
}

} // namespace PictureLayout
