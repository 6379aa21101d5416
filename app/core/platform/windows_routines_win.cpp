// The Windows routines, calling kernel32 and advapi32 directly.
#include "windows_routines.h"

#include <QCoreApplication>
#include <QDir>

#include <windows.h>
#include <appmodel.h>

#include <cstdlib>
#include <string>

namespace {

// Non-null once this process has created or opened the mutex; the handle itself is the "held"
// state.
HANDLE g_mutex = nullptr;
std::optional<bool> g_packaged;

// Returns the running program's full path, or an empty string when the system call fails.
std::wstring executablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0)
            return {};
        // A cut-off path returns the buffer size itself, so only a smaller count is complete;
        // otherwise the buffer doubles, 260 to 520 and so on.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void setString(const wchar_t *subKey, const wchar_t *valueName, const std::wstring &data)
{
    // Byte count includes the terminating zero.
    RegSetKeyValueW(HKEY_CURRENT_USER, subKey, valueName, REG_SZ, data.c_str(),
                    DWORD((data.size() + 1) * sizeof(wchar_t)));
}

} // namespace

void acquireWindowsAppMutex()
{
    if (g_mutex)
        return;
    // FALSE leaves the mutex unowned: its existence is the signal, so a second instance also gets
    // a handle.
    HANDLE h = CreateMutexW(nullptr, FALSE, L"Global\\PalvoRunning");
    if (h)
        g_mutex = h; // never closed or released
}

bool isWindowsAppMutexHeld()
{
    return g_mutex != nullptr;
}

QString windowsAppMutexLockPath()
{
    // The name of a kernel object here, not a file path.
    return QStringLiteral("Global\\PalvoRunning");
}

bool isProcessAlive(quint32 pid)
{
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!h)
        return false;
    DWORD code = 0;
    // An exited process can still be opened while someone holds a handle to it, so the exit code
    // is checked too.
    const bool alive = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return alive;
}

QString palvoDesktopExecLine(const QString &executablePath)
{
    // The %1 stays literal, for the shell to replace with the opened URL: C:/Palvo/palvo.exe gives
    // "C:\Palvo\palvo.exe" "%1".
    return QLatin1Char('"') + QDir::toNativeSeparators(executablePath) + QLatin1String("\" \"%1\"");
}

void ensurePalvoUrlProtocol()
{
    if (isMsixPackaged())
        return;
    const std::wstring exe = executablePath();
    if (exe.empty())
        return;
    // A null value name sets the key's default value.
    setString(L"Software\\Classes\\palvo", nullptr, L"URL:Palvo Protocol");
    setString(L"Software\\Classes\\palvo", L"URL Protocol", L"");
    setString(L"Software\\Classes\\palvo\\DefaultIcon", nullptr, exe + L",0");
    setString(L"Software\\Classes\\palvo\\shell\\open\\command", nullptr,
              L"\"" + exe + L"\" \"%1\"");
}

bool isMsixPackaged()
{
    if (!g_packaged) {
        UINT32 length = 0;
        // With no buffer a packaged process gets a "buffer too small" error, so any answer but "no
        // package" means packaged.
        const LONG result = GetCurrentPackageFullName(&length, nullptr);
        g_packaged = result != APPMODEL_ERROR_NO_PACKAGE;
    }
    return *g_packaged;
}

std::optional<QString> StableDeviceId::raw()
{
    HKEY key = nullptr;
    // The 64-bit view is asked for so that a 32-bit build reads the same key.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                      KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t buffer[256] = {};
    DWORD size = sizeof(buffer);
    const LONG rc = RegQueryValueExW(key, L"MachineGuid", nullptr, nullptr,
                                     reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    // The registry does not promise a terminating zero, so the last element is forced to one.
    buffer[255] = L'\0';
    return QString::fromWCharArray(buffer);
}

void hardExit()
{
    // Ends the process without running destructors or exit handlers; the next line matters only if
    // this call fails.
    TerminateProcess(GetCurrentProcess(), 0);
    std::exit(0);
}
