/*
 * Holds the application's content in one top-level window and connects the application to that
 * window and to links from later launches. Window events pass through the handlers in the order
 * they were added until one consumes them. Links that arrive before the first subscriber are
 * queued and then replayed to it.
 */
#include "host_window.h"

#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

HostWindow::HostWindow(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void HostWindow::addEventHandler(HostContext::EventHandler handler)
{
    if (handler)
        m_handlers.push_back(std::move(handler));
}

void HostWindow::setContent(QWidget *content)
{
    // The new content may already be a direct child, so it is spared. The others are deleted
    // later, once control is back in the event loop.
    for (QWidget *old : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (old != content)
            old->deleteLater();
    }
    layout()->addWidget(content);
    content->setFocus();
}

void HostWindow::armRevealFallback(std::chrono::milliseconds delay)
{
    // Using the window as context cancels the callback if the window is destroyed first.
    QTimer::singleShot(delay, this, [this] {
        if (m_everShown)
            return;
        std::fputs("[Host] the application did not show its window; showing it\n", stderr);
        show();
    });
}

void HostWindow::bringForward()
{
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMinimized) {
        setWindowState(state & ~Qt::WindowMinimized); // back to maximised if it was
        show();
    } else if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        show();
    } else {
        showNormal();
    }
    raise();
    activateWindow();
}

bool HostWindow::event(QEvent *event)
{
    // Recorded before the handlers run, so one that consumes the show event cannot make the
    // fallback fire later.
    if (event->type() == QEvent::Show)
        m_everShown = true;
    // A handler may add handlers: walk by index.
    for (std::size_t i = 0; i < m_handlers.size(); ++i) {
        if (m_handlers[i](event)) {
            if (event->type() == QEvent::Close)
                event->ignore(); // consumed: the window stays open
            return true;
        }
    }
    return QWidget::event(event);
}

HostSession::HostSession(HostWindow *window, QString launchLink)
    : m_window(window), m_launchLink(std::move(launchLink))
{
}

std::uintptr_t HostSession::nativeWindowHandle() const
{
    // winId() creates the native window if it does not exist yet.
    return std::uintptr_t(m_window->winId());
}

void HostSession::subscribeHandedOverLinks(LinkHandler handler)
{
    if (!handler)
        return;
    // Only the first subscriber gets the queued links; later ones receive just what arrives after
    // they subscribe.
    const bool first = m_linkHandlers.empty();
    m_linkHandlers.push_back(handler);
    if (first) {
        // The queue is emptied before the handler runs, and the handler is already registered, so
        // a link delivered during the replay goes straight to the handlers.
        const auto pending = std::move(m_pendingLinks);
        m_pendingLinks.clear();
        for (const QString &link : pending)
            handler(link);
    }
}

void HostSession::addWindowEventHandler(EventHandler handler)
{
    m_window->addEventHandler(std::move(handler));
}

void HostSession::deliverHandedOverLink(const QString &link)
{
    if (m_linkHandlers.empty()) {
        m_pendingLinks.push_back(link);
        return;
    }
    for (std::size_t i = 0; i < m_linkHandlers.size(); ++i)
        m_linkHandlers[i](link);
}
