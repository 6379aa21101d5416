#pragma once

#include "app_library.h"

#include <QString>

#include <thread>

// Loads the application library and the libraries its start opens on a helper
// thread, while a first launch waits out its search pause. Loading shows and
// registers nothing, so what the user sees keeps its order; the start checks
// the outcomes at their own steps.
class AppPreload
{
public:
    // `library` must outlive this object; it is touched by the helper until wait().
    AppPreload(AppLibrary &library, const QString &programDir);
    ~AppPreload();
    AppPreload(const AppPreload &) = delete;
    AppPreload &operator=(const AppPreload &) = delete;

    // Waits for the helper; true when the application library loaded.
    bool wait();

private:
    bool m_loaded = false; // before the thread, which may set it at once
    std::thread m_thread;
};
