/*
 * Finds the window of a running instance and passes this launch's command line to it. The launch
 * first takes the named mutex, which tells whether another instance exists, and then lets the
 * shared search loop drive the finder and the peer made here. The finder enumerates top-level
 * windows; the peer pings the match, sends WM_COPYDATA and raises the window. The receiving side
 * unpacks the same message into a link.
 */
#include "single_instance_win.h"

#include "long_path.h"
#include "utf8.h"
#include "win32_window.h"

#include <cstdio>
#include <cwchar>

namespace {
HANDLE g_singleInstanceMutex = nullptr; // never closed: lives until the process ends
}

BOOL CALLBACK MatchInstanceWindow(HWND window, LPARAM lparam)
{
    auto *context = reinterpret_cast<SearchContext *>(lparam);
    wchar_t className[64];
    // The cheap class name check comes first, so a process is opened only for windows that could
    // match.
    if (GetClassNameW(window, className, 64) == 0 || std::wcscmp(className, kHostWindowClass) != 0)
        return TRUE;
    if (GetPropW(window, kClosingProperty))
        return TRUE; // closing: the launch waits for it to end and starts its own
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == 0 || processId == context->processId)
        return TRUE;
    // A path that cannot be read comes back empty and does not match, because the launch gives up
    // earlier when its own path is empty.
    if (ProcessImagePath(processId) != context->executablePath)
        return TRUE; // exact, case-sensitive
    context->found = window;
    return FALSE;
}

bool CreateSingleInstanceMutex()
{
    g_singleInstanceMutex = CreateMutexW(nullptr, TRUE, L"Local\\PalvoSingleInstance");
    // CreateMutexW returns a valid handle for an existing mutex too, so only the last error tells
    // the two cases apart; no other call may come in between.
    return g_singleInstanceMutex && GetLastError() == ERROR_ALREADY_EXISTS;
}

int ShowCommandForPlacement(UINT showCmd)
{
    switch (showCmd) {
    // Showing a minimized window with its own show command would leave it minimized, so it is
    // restored instead.
    case SW_SHOWMINIMIZED:
        return SW_RESTORE;
    case SW_SHOWMAXIMIZED:
        return SW_SHOWMAXIMIZED;
    default:
        return SW_SHOWNORMAL;
    }
}

void BringWindowForward(HWND window)
{
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement requires the length to be set beforehand.
    placement.length = sizeof(placement);
    const UINT showCmd = GetWindowPlacement(window, &placement) ? placement.showCmd : SW_SHOWNORMAL;
    ShowWindow(window, ShowCommandForPlacement(showCmd));
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    SetForegroundWindow(window);
}

std::optional<std::wstring> HandOverLink(const COPYDATASTRUCT *data)
{
    // The size must be a whole number of UTF-16 units: 6 bytes are three characters, 7 bytes are
    // refused. Zero bytes are accepted even with a null pointer, since a launch may come without
    // its command line.
    if (!data || data->dwData != kHandOverTag || data->cbData % sizeof(wchar_t) != 0
        || data->cbData > kHandOverMaxBytes || (data->cbData > 0 && !data->lpData))
        return std::nullopt;
    const std::wstring commandLine(static_cast<const wchar_t *>(data->lpData), data->cbData / sizeof(wchar_t));
    // A command line without arguments gives an empty string, which differs from nullopt: it is
    // still a hand-over, just without a link.
    return FirstArgument(commandLine.c_str());
}

WindowPeer::WindowPeer(HWND window, std::wstring commandLine)
    : m_window(window), m_commandLine(std::move(commandLine))
{
}

bool WindowPeer::ping(std::chrono::milliseconds timeout)
{
    DWORD_PTR result = 0;
    // The reply value is ignored; a nonzero return means that the window's thread processed the
    // message in time. A window already known to hang fails without the full wait.
    return SendMessageTimeoutW(m_window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, UINT(timeout.count()), &result) != 0;
}

bool WindowPeer::handOver(const std::string &, std::chrono::milliseconds timeout)
{
    DWORD bytes = DWORD(m_commandLine.size() * sizeof(wchar_t));
    if (bytes > kHandOverMaxBytes) {
        // Too long for one message: the running window still comes forward, without the link.
        std::fprintf(stderr, "[Host] the command line is too long to hand over (%lu bytes, at most %lu); "
                             "bringing the running window forward without it\n",
                     static_cast<unsigned long>(bytes), static_cast<unsigned long>(kHandOverMaxBytes));
        bytes = 0;
    }
    // The size excludes the terminator, as the receiver takes the length from the byte count.
    COPYDATASTRUCT data{kHandOverTag, bytes, bytes ? const_cast<wchar_t *>(m_commandLine.data()) : nullptr};
    DWORD_PTR result = 0;
    const bool delivered = SendMessageTimeoutW(m_window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                               SMTO_ABORTIFHUNG, UINT(timeout.count()), &result) != 0;
    // Runs even when delivery failed or timed out, so the user still gets the existing window in
    // front.
    BringWindowForward(m_window);
    return delivered;
}

WindowFinder::WindowFinder(DWORD processId, std::wstring executablePath, std::wstring commandLine)
    : m_commandLine(std::move(commandLine))
{
    m_context.processId = processId;
    m_context.executablePath = std::move(executablePath);
}

std::unique_ptr<SingleInstance::Peer> WindowFinder::find()
{
    // The context is reused for each search, so a match from an earlier one must not survive.
    m_context.found = nullptr;
    EnumWindows(MatchInstanceWindow, reinterpret_cast<LPARAM>(&m_context));
    if (!m_context.found)
        return nullptr;
    return std::make_unique<WindowPeer>(m_context.found, m_commandLine);
}

bool ForwardToRunningInstance()
{
    // The mutex is taken before anything can return early, so this process holds a handle to it
    // even when it goes on to start its own window.
    const bool alreadyRunning = CreateSingleInstanceMutex();
    const std::wstring executable = ModuleFileName();
    if (executable.empty())
        return false;
    WindowFinder finder(GetCurrentProcessId(), executable, GetCommandLineW());
    // If the mutex existed, up to 40 searches with 250 ms pauses take about 10 seconds before this
    // launch goes on alone; otherwise one search and one pause do. The link stays empty because
    // the peer sends the whole command line.
    const auto outcome = SingleInstance::forwardToRunningInstance(
        alreadyRunning, finder, [](std::chrono::milliseconds pause) { Sleep(DWORD(pause.count())); }, {});
    return outcome != SingleInstance::Outcome::NotForwarded;
}
