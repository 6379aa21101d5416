#pragma once

// The launch's search for a running instance and the hand-over to it. Plain
// C++ (no Qt) so the Windows host shares it; the platform finds and talks to
// the instance, this decides how often and how long.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace SingleInstance {

inline constexpr int kSearchesWhenRunning = 40;
inline constexpr std::chrono::milliseconds kSearchPause{250};
inline constexpr std::chrono::milliseconds kAnswerTimeout{2000};

// A running instance that was found; its window, on Windows.
class Peer
{
public:
    virtual ~Peer() = default;
    // The null message: true when the instance answered within the time-out.
    virtual bool ping(std::chrono::milliseconds timeout) = 0;
    // Hands this launch's link over and asks for the window to come forward.
    virtual bool handOver(const std::string &linkUtf8, std::chrono::milliseconds timeout) = 0;
};

class Finder
{
public:
    virtual ~Finder() = default;
    // One search; null when no instance of this program is found.
    virtual std::unique_ptr<Peer> find() = 0;
    // After a search found none: true when no other instance runs any more (one
    // that was closing has ended), so the launch starts its own at once.
    virtual bool noneRunning() { return false; }
};

using Pause = std::function<void(std::chrono::milliseconds)>;

enum class Outcome {
    NotForwarded,   // start this launch's own window
    HandedOver,     // exit 0
    HandOverFailed, // the instance answered the ping but not the hand-over: exit 0 all the same
};

// alreadyRunning: the single-instance lock was held by another process.
Outcome forwardToRunningInstance(bool alreadyRunning, Finder &finder, const Pause &pause,
                                 const std::string &linkUtf8);

} // namespace SingleInstance
