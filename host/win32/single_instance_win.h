#pragma once

#include "single_instance.h"

#include <windows.h>

#include <optional>
#include <string>

// Tags a WM_COPYDATA that carries a later launch's UTF-16 command line.
inline constexpr ULONG_PTR kHandOverTag = 0x50414C56; // "PALV"
inline constexpr DWORD kHandOverMaxBytes = 64 * 1024;

struct SearchContext
{
    DWORD processId = 0;
    std::wstring executablePath;
    HWND found = nullptr;
};

// EnumWindows callback: stops (false) at a host window of another process
// running the same executable path.
BOOL CALLBACK MatchInstanceWindow(HWND window, LPARAM context);

// Creates the owned single-instance mutex, kept for the process's life.
// True when it existed already.
bool CreateSingleInstanceMutex();

// The show command that brings a window back as it was placed.
int ShowCommandForPlacement(UINT showCmd);
void BringWindowForward(HWND window);

// The link a WM_COPYDATA hand-over carries; none for other data.
std::optional<std::wstring> HandOverLink(const COPYDATASTRUCT *data);

class WindowPeer : public SingleInstance::Peer
{
public:
    WindowPeer(HWND window, std::wstring commandLine);
    bool ping(std::chrono::milliseconds timeout) override;
    // Sends this launch's command line (the UTF-8 link is not used: the
    // receiver takes it from the command line), then brings the window forward.
    bool handOver(const std::string &linkUtf8, std::chrono::milliseconds timeout) override;
    HWND window() const { return m_window; }

private:
    HWND m_window;
    std::wstring m_commandLine;
};

class WindowFinder : public SingleInstance::Finder
{
public:
    WindowFinder(DWORD processId, std::wstring executablePath, std::wstring commandLine);
    std::unique_ptr<SingleInstance::Peer> find() override;

private:
    SearchContext m_context;
    std::wstring m_commandLine;
};

// The whole check of a launch: true when a running instance took it over.
bool ForwardToRunningInstance();
