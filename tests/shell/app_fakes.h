#pragma once

#include "shell/seams.h"
#include "core/platform/process_runner.h"
#include "core/platform/window_service.h"

#include <QStringList>
#include <stdexcept>

// Records every call in order; queries answer from the recorded state.
class RecordingWindow : public WindowService
{
public:
    QStringList calls;
    bool fullScreen = false, maximized = false, visible = false;
    // With the default false, maximize() sets maximized to true; with true, the request is still
    // recorded but maximized ends up false.
    bool maximizeTakes = false;   // isMaximized() stays false after maximize()
    bool maximizeThrows = false;
    QString currentTitle = QStringLiteral("Palvo");

    void setPreventClose(bool p) override { calls << QStringLiteral("preventClose %1").arg(p); prevent = p; }
    bool isPreventClose() const override { return prevent; }
    void setSize(QSize s) override { calls << QStringLiteral("size %1x%2").arg(s.width()).arg(s.height()); }
    // Gives an invalid QSize, because setSize() only logs its argument and keeps nothing.
    QSize size() const override { return {}; }
    void setMinimumSize(QSize s) override { calls << QStringLiteral("minimum %1x%2").arg(s.width()).arg(s.height()); }
    void setTitle(const QString &t) override { calls << QStringLiteral("title ") + t; currentTitle = t; }
    QString title() const override { return currentTitle; }
    void setTitleBarStyle(TitleBarStyle) override { calls << QStringLiteral("titleBarStyle"); }
    void move(QPoint p) override { calls << QStringLiteral("move %1,%2").arg(p.x()).arg(p.y()); }
    void setFullScreen(bool on) override { calls << QStringLiteral("fullScreen %1").arg(on); fullScreen = on; }
    bool isFullScreen() const override { return fullScreen; }
    void maximize() override
    {
        calls << QStringLiteral("maximize");
        // The call is already recorded at this point, and a throw leaves maximized at its earlier
        // value.
        if (maximizeThrows)
            throw std::runtime_error("no window manager");
        maximized = !maximizeTakes;
    }
    // Counts the queries in polls; the cast is needed because the overridden method is const.
    bool isMaximized() const override { const_cast<RecordingWindow *>(this)->polls++; return maximized; }
    bool isVisible() const override { return visible; }
    void show() override { calls << QStringLiteral("show"); visible = true; }
    void hide() override { calls << QStringLiteral("hide"); visible = false; }
    void focus() override { calls << QStringLiteral("focus"); }
    int polls = 0;

private:
    bool prevent = false;
};

struct ExitCalled
{
    int code;
};

// Throws instead of ending the test process; the flow that called it ends there.
class RecordingExit : public ProcessExit
{
public:
    std::optional<int> code;
    [[noreturn]] void exit(int c) override
    {
        // Stored before the throw, so the code can still be read after ExitCalled has been caught.
        code = c;
        throw ExitCalled{c};
    }
};

class NoProcessRunner : public ProcessRunner
{
public:
    QStringList programs;
    QFuture<Result> run(const QString &program, const QStringList &) override
    {
        programs << program;
        return QtFuture::makeReadyFuture(Result{true, 0, {}});
    }
};
