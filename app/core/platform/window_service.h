#pragma once

#include "window_close_request.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>



// Control of the one top-level window. The application drives the window only
// through this; the host owns the window itself.
class WindowService : public QObject
{
    Q_OBJECT
public:
    enum class TitleBarStyle { Normal, Hidden };

    using QObject::QObject;
    ~WindowService() override = default;

    // While set, closing only emits closeRequested(); the application ends the process itself.
    virtual void setPreventClose(bool prevent) = 0;
    virtual bool isPreventClose() const = 0;

    virtual void setSize(QSize size) = 0;
    virtual QSize size() const = 0;
    virtual void setMinimumSize(QSize size) = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual QString title() const = 0;
    virtual void setTitleBarStyle(TitleBarStyle style) = 0;
    virtual void move(QPoint origin) = 0;

    virtual void setFullScreen(bool on) = 0;
    virtual bool isFullScreen() const = 0;
    virtual void maximize() = 0;
    virtual bool isMaximized() const = 0;
    // Leave the maximised or minimised state without showing the window.
    virtual void unmaximize() {}
    virtual bool isMinimized() const { return false; }
    virtual void unminimize() {}
    virtual bool isVisible() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;

Q_SIGNALS:
    void closeRequested();
    void focused();
    void blurred();
    void minimized();
    void restored();
    void maximized();
    void unmaximized();
    void resized(QSize size);
    void fullScreenChanged(bool on);
};

// The window service over a QWidget top-level window. A close of the window
// while a modal dialog blocks it (which Qt would drop) closes the dialogs and
// then the window, as the same close on any other screen does.
class QtWindowService : public WindowService, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit QtWindowService(QWidget *window, QObject *parent = nullptr);

    QWidget *window() const { return m_window; }

    void setPreventClose(bool prevent) override { m_preventClose = prevent; }
    bool isPreventClose() const override { return m_preventClose; }
    void setSize(QSize size) override;
    QSize size() const override;
    void setMinimumSize(QSize size) override;
    void setTitle(const QString &title) override;
    QString title() const override;
    void setTitleBarStyle(TitleBarStyle style) override;
    void move(QPoint origin) override;
    void setFullScreen(bool on) override;
    bool isFullScreen() const override;
    void maximize() override;
    bool isMaximized() const override;
    void unmaximize() override;
    bool isMinimized() const override;
    void unminimize() override;
    bool isVisible() const override;
    void show() override;
    void hide() override;
    void focus() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void closeOverModalDialogs();

    QPointer<QWidget> m_window;
    WindowCloseRequests m_closeRequests;
    bool m_preventClose = false;
};
