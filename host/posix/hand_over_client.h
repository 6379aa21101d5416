#pragma once

#include "single_instance.h"

#include <functional>
#include <string>

// Finds the running instance by connecting to its hand-over socket. Blocking
// POSIX calls with time-outs: it runs before any event loop exists.
class PosixInstanceFinder : public SingleInstance::Finder
{
public:
    PosixInstanceFinder(std::string socketPath, std::string ownExecutable);
    std::unique_ptr<SingleInstance::Peer> find() override;
    bool noneRunning() override { return m_noneRunning && m_noneRunning(); }
    void setNoneRunning(std::function<bool()> check) { m_noneRunning = std::move(check); }

    // True when a process listens on the socket path (it may not answer).
    static bool isListening(const std::string &socketPath);

private:
    std::string m_socketPath;
    std::string m_ownExecutable;
    std::function<bool()> m_noneRunning;
};
