#pragma once

#include "core/platform/host_context.h"

#include <QWidget>

#include <chrono>
#include <vector>

// The host's top-level window. Created hidden: the application shows it. Every
// event goes through the handler chain before the window's own handling.
class HostWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRevealFallback{5000};

    explicit HostWindow(QWidget *parent = nullptr);

    void addEventHandler(HostContext::EventHandler handler);

    // Makes content the only child, filling the window.
    void setContent(QWidget *content);

    // Shows the window if nothing has shown it by then, so a start that fails
    // is still visible.
    void armRevealFallback(std::chrono::milliseconds delay = kRevealFallback);

    // For a later launch: restore from minimised, keep maximised (or full
    // screen), otherwise show normally; then raise and activate.
    void bringForward();

protected:
    bool event(QEvent *event) override;

private:
    std::vector<HostContext::EventHandler> m_handlers;
    bool m_everShown = false;
};

// The HostContext the application library gets: the window plus the links.
class HostSession : public HostContext
{
public:
    HostSession(HostWindow *window, QString launchLink);

    QWidget *window() const override { return m_window; }
    std::uintptr_t nativeWindowHandle() const override;
    QString launchLink() const override { return m_launchLink; }
    void subscribeHandedOverLinks(LinkHandler handler) override;
    void addWindowEventHandler(EventHandler handler) override;

    // A later launch's link; kept until the application subscribes.
    void deliverHandedOverLink(const QString &link);

private:
    HostWindow *m_window;
    QString m_launchLink;
    std::vector<LinkHandler> m_linkHandlers;
    std::vector<QString> m_pendingLinks;
};
