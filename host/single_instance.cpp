#include "single_instance.h"

#include <cstdio>

namespace SingleInstance {

Outcome forwardToRunningInstance(bool alreadyRunning, Finder &finder, const Pause &pause,
                                 const std::string &linkUtf8)
{
    const int searches = alreadyRunning ? kSearchesWhenRunning : 1;
    std::unique_ptr<Peer> peer;
    for (int done = 0; !peer;) {
        peer = finder.find();
        if (peer)
            break;
        // Still starting, or closing: either takes no hand-over for now.
        if (alreadyRunning && done == 0)
            std::fputs("[Host] the running instance takes no hand-over now; waiting\n", stderr);
        // A first instance, too, spends one search and one pause here.
        pause(kSearchPause);
        // A closing instance takes no hand-over; the launch waits for its end.
        if (++done >= searches || (alreadyRunning && finder.noneRunning()))
            return Outcome::NotForwarded;
    }
    if (!peer->ping(kAnswerTimeout))
        return Outcome::NotForwarded; // hung or stopped: go on as a further instance
    if (!peer->handOver(linkUtf8, kAnswerTimeout)) {
        std::fputs("[Host] hand-over failed\n", stderr);
        return Outcome::HandOverFailed;
    }
    return Outcome::HandedOver;
}

} // namespace SingleInstance
