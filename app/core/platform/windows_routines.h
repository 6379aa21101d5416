#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// Routines that talk to the operating system directly. On Windows they call
// kernel32/advapi32; elsewhere each has an equivalent with the same caching and
// the same rule: none of them raises, failures leave things as they were.
// All run on the UI thread; the caches need no locks.

// Marks that the application runs ("Global\PalvoRunning" on Windows, a shared
// flock on PalvoRunning.lock in the runtime folder elsewhere). Idempotent.
void acquireWindowsAppMutex();
// Whether acquireWindowsAppMutex holds its handle (for diagnostics and tests).
bool isWindowsAppMutexHeld();
// The lock file used outside Windows.
QString windowsAppMutexLockPath();

bool isProcessAlive(quint32 pid);

// Registers the palvo:// scheme for this user (registry on Windows, an xdg
// desktop entry and mimeapps.list line elsewhere). Skipped when packaged.
void ensurePalvoUrlProtocol();
// The desktop entry's Exec value for an executable path (outside Windows).
QString palvoDesktopExecLine(const QString &executablePath);

// True inside a store package (MSIX on Windows, Flatpak or Snap elsewhere). Cached.
bool isMsixPackaged();

class StableDeviceId
{
public:
    // 32 lower-case hex characters derived from the machine id, or none when it
    // cannot be read (tried again on the next call).
    static std::optional<QString> get();

    // Tests replace the machine-id source; passing an empty function restores it.
    using Source = std::function<std::optional<QString>()>;
    static void setSourceForTesting(Source source);

    static QString fromMachineId(const QString &machineId);

private:
    static std::optional<QString> raw();
};

// Ends the process at once with exit code 0: nothing is flushed or destroyed.
[[noreturn]] void hardExit();
