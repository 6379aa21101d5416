/*
 * Drives one QWidget window and turns its events into the service's signals. Commands go straight
 * to the widget and changes come back through eventFilter, so those made by the user and by the
 * program are reported alike. A close blocked by a modal dialog is caught in nativeEventFilter,
 * which queues closeOverModalDialogs; the final close() passes through eventFilter again and so
 * still obeys the prevent-close flag. The window is held by a QPointer, so calls after its
 * destruction do nothing or return a neutral value.
 */
#include "window_service.h"

#include "core/soft_assert.h"

#include <QApplication>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QWidget>
#include <QWindowStateChangeEvent>

QtWindowService::QtWindowService(QWidget *window, QObject *parent)
    : WindowService(parent), m_window(window)
{
    if (PALVO_SOFT_ASSERT(window))
        window->installEventFilter(this);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

bool QtWindowService::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // Only while a modal dialog is open: otherwise Qt delivers the close itself.
    if (!m_window || !QApplication::activeModalWidget()
        || !m_closeRequests.isCloseRequest(eventType, message, m_window->internalWinId()))
        return false;
    // Queued, so that the dialogs close after the native event has been handled and not from
    // inside its dispatch.
    QMetaObject::invokeMethod(this, &QtWindowService::closeOverModalDialogs, Qt::QueuedConnection);
    return false;
}

void QtWindowService::closeOverModalDialogs()
{
    // Each dialog closes as its Escape would close it; one that refuses keeps the window.
    while (QWidget *dialog = QApplication::activeModalWidget()) {
        if (!dialog->close())
            return;
    }
    if (m_window)
        m_window->close();
}

void QtWindowService::setSize(QSize size) { if (m_window) m_window->resize(size); }
QSize QtWindowService::size() const { return m_window ? m_window->size() : QSize(); }
void QtWindowService::setMinimumSize(QSize size) { if (m_window) m_window->setMinimumSize(size); }
void QtWindowService::setTitle(const QString &title) { if (m_window) m_window->setWindowTitle(title); }
QString QtWindowService::title() const { return m_window ? m_window->windowTitle() : QString(); }
void QtWindowService::move(QPoint origin) { if (m_window) m_window->move(origin); }
bool QtWindowService::isFullScreen() const { return m_window && m_window->isFullScreen(); }
bool QtWindowService::isMaximized() const { return m_window && m_window->isMaximized(); }
bool QtWindowService::isVisible() const { return m_window && m_window->isVisible(); }
void QtWindowService::hide() { if (m_window) m_window->hide(); }

void QtWindowService::setTitleBarStyle(TitleBarStyle style)
{
    if (!m_window)
        return;
    // Read before the flag changes, since a window that was hidden must stay hidden.
    const bool wasVisible = m_window->isVisible();
    m_window->setWindowFlag(Qt::FramelessWindowHint, style == TitleBarStyle::Hidden);
    if (wasVisible)
        m_window->show(); // changing flags hides a window
}

void QtWindowService::setFullScreen(bool on)
{
    if (!m_window || on == m_window->isFullScreen())
        return;
    if (on)
        m_window->showFullScreen();
    else
        m_window->showNormal();
}

void QtWindowService::maximize()
{
    // Adds one bit and keeps the rest, so a minimised window stays minimised.
    if (m_window)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
}

void QtWindowService::show()
{
    if (!m_window)
        return;
    // Picks the call that matches the current state, so a window hidden while full screen or
    // maximised comes back that way.
    if (m_window->isFullScreen())
        m_window->showFullScreen();
    else if (m_window->isMaximized())
        m_window->showMaximized();
    else
        m_window->show();
}

void QtWindowService::focus()
{
    if (!m_window)
        return;
    m_window->raise();
    m_window->activateWindow();
}

bool QtWindowService::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Close:
        if (m_preventClose) {
            // Ignoring the event and returning true keeps the window open and the widget unaware;
            // the listener of closeRequested() decides what follows.
            event->ignore();
            Q_EMIT closeRequested();
            return true;
        }
        break;
    case QEvent::WindowActivate:
        Q_EMIT focused();
        break;
    case QEvent::WindowDeactivate:
        Q_EMIT blurred();
        break;
    case QEvent::Resize:
        Q_EMIT resized(static_cast<QResizeEvent *>(event)->size());
        break;
    case QEvent::WindowStateChange: {
        // The event carries the old state and the widget already has the new one. Minimising a
        // maximised window leaves the maximised bit set, so only minimized() is emitted, and
        // bringing it back emits only restored().
        const auto old = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        const auto now = m_window->windowState();
        if ((now & Qt::WindowMinimized) && !(old & Qt::WindowMinimized))
            Q_EMIT minimized();
        if (!(now & Qt::WindowMinimized) && (old & Qt::WindowMinimized))
            Q_EMIT restored();
        if ((now & Qt::WindowMaximized) && !(old & Qt::WindowMaximized))
            Q_EMIT maximized();
        if (!(now & Qt::WindowMaximized) && (old & Qt::WindowMaximized))
            Q_EMIT unmaximized();
        if (bool(now & Qt::WindowFullScreen) != bool(old & Qt::WindowFullScreen))
            Q_EMIT fullScreenChanged(now & Qt::WindowFullScreen);
        break;
    }
    default:
        break;
    }
    return false;
}

void QtWindowService::unmaximize()
{
    // Clears only this bit: maximised and minimised becomes minimised.
    if (m_window)
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMaximized);
}

bool QtWindowService::isMinimized() const
{
    return m_window && m_window->isMinimized();
}

void QtWindowService::unminimize()
{
    if (m_window)
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
}
