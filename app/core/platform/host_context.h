#pragma once

#include "host_plugins.h"

#include <QString>

#include <cstdint>
#include <functional>

class QEvent;
class QWidget;

// What the host program offers the application library: its top-level window,
// the launch link and the links later launches hand over, and first look at
// every window event. Implemented by the host, header-only so both sides share
// it without linking each other. Lives on the UI thread, as long as the window.
class HostContext
{
public:
    // Returns true when the event is consumed: later handlers and the host's
    // own handling never see it (a consumed close leaves the window open).
    using EventHandler = std::function<bool(QEvent *event)>;
    using LinkHandler = std::function<void(const QString &link)>;

    virtual ~HostContext() = default;

    // The host's top-level window, created hidden; the application shows it.
    virtual QWidget *window() const = 0;
    virtual std::uintptr_t nativeWindowHandle() const = 0;

    // The first argument after the program name; empty without one.
    virtual QString launchLink() const = 0;

    // Links handed over by later launches, in arrival order. Links that came
    // before the first subscription are delivered to it at once.
    virtual void subscribeHandedOverLinks(LinkHandler handler) = 0;

    // Handlers run in registration order, before the host's own handling.
    virtual void addWindowEventHandler(EventHandler handler) = 0;
};
