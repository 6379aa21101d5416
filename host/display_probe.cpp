/*
 * Decides from the environment whether Qt will use X11 and, if so, tries a real connection to the
 * display.
 */
#include "display_probe.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

std::string displayProblem()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    // An explicit platform wins over WAYLAND_DISPLAY; comparing three characters also accepts a
    // value with options, such as "xcb:name".
    const bool usesX11 = (platform && *platform) ? std::strncmp(platform, "xcb", 3) == 0
                                                 : !(std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    if (!usesX11)
        return {};
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "no display: DISPLAY is not set";
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(c) != 0;
    // xcb_connect returns an object even on failure, and that too must be released.
    xcb_disconnect(c);
    if (failed)
        return std::string("cannot connect to display ") + display;
    return {};
}
