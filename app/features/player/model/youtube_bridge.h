#pragma once

#include <functional>

// The controller's view of the embedded video-site page. Each call completes (done
// runs) when the page has run it; failures are swallowed by the page.
class YoutubeBridge
{
public:
    using Done = std::function<void()>;
    virtual ~YoutubeBridge() = default;
    virtual void play(Done done = {}) = 0;
    virtual void pause(Done done = {}) = 0;
    virtual void seek(double seconds, Done done = {}) = 0;
    virtual void setVolume(double volume, Done done = {}) = 0;
    virtual void setRate(double rate, Done done = {}) = 0;
};
