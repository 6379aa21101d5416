#pragma once

#include <QFuture>

#include <functional>

// The process-wide reaction to an expired session (a 401 from the service).
// Installed by every start-up of the application view; survives account switches.
// UI thread.
class SessionExpiredHook
{
public:
    SessionExpiredHook() = delete;
    using Hook = std::function<QFuture<void>()>;

    static void install(Hook hook);
    static void clear();
    static bool isInstalled();
    // Runs the hook; a ready future when none is installed.
    static QFuture<void> run();

private:
    static inline Hook s_hook;
};
