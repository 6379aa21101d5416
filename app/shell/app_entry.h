#pragma once

#include <QFuture>
#include <QPoint>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class QWidget;
class ScreenInfo;
class WindowService;

// The window's size and, when the display gave one, where it goes.
struct WindowPlacement
{
    QSize size;
    std::optional<QPoint> origin;
    friend bool operator==(const WindowPlacement &, const WindowPlacement &) = default;
};

// The primary display's work area, else its full size; 1280 x 800 and no move
// when the display answers nothing (or there is no display service).
WindowPlacement planWindow(const ScreenInfo *screen);

// Leaves full screen, the maximised and the minimised state (in that order),
// then sets the size, the 800 x 600 minimum and the title "Palvo". Never shows.
void readyToShow(WindowService &window, QSize size);

// The steps of the application's start, each replaceable in tests.
struct EntrySteps
{
    std::function<bool(QString *error)> initMediaEngine;
    std::function<void()> acquireMutex;
    std::function<void()> registerScheme; // skips itself when packaged
    WindowService *window = nullptr;
    const ScreenInfo *screen = nullptr;
    std::function<QFuture<void>()> migrate;
    std::function<QFuture<void>()> resolveCurrentUid;
    std::function<QWidget *()> makeRoot;
    std::function<void(const QString &message)> reportFatal;
    // Whether a view of the account under `root` (null before it exists) handles
    // the window's close; until one does, a close calls endNow.
    std::function<bool(QWidget *root)> closeHandled;
    std::function<void(QWidget *root)> endNow; // ends the process with exit code 0
};

// Runs the start up to the window's placement at once and returns the content
// widget; the stored account is resolved next and the root view then fills the
// widget. Null (and reportFatal called) when the media engine cannot start.
// A close of the window while no view handles it (the account still resolves,
// its file still opens, a switch shows its spinner) ends the process at once.
QWidget *runAppEntry(EntrySteps steps);
