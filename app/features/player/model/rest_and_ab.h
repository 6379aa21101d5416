#pragma once

#include "core/time/clock.h"

#include <functional>
#include <memory>
#include <optional>

// The player's two waits, counted down in 1 s steps on the clock: the rest break
// before the next entry, and the A-B countdown before the return from B to A. With
// no countdown seconds the return still waits for a later turn of the event loop,
// never running inside the position report that reached B. The two are apart: a
// new entry ends both, clearing the range ends only the return.
// UI thread only.
class RestAndAb
{
public:
    static constexpr qint64 kStepUs = 1'000'000;

    struct Hooks
    {
        // A step of the clock changed what shows (isResting, restRemaining, abCountdown).
        std::function<void()> ticked;
        // The break ran out: the entry it waited for opens now.
        std::function<void(int next)> restOver;
        // The countdown ran out: playback goes back to A.
        std::function<void(qint64 a)> returnToA;
    };

    RestAndAb(Clock &clock, Hooks hooks);
    ~RestAndAb();
    RestAndAb(const RestAndAb &) = delete;
    RestAndAb &operator=(const RestAndAb &) = delete;

    bool isResting() const { return m_rest.has_value(); }
    int restRemaining() const { return m_rest ? m_rest->remaining : 0; }
    // The countdown's seconds while one shows.
    std::optional<int> abCountdown() const;
    // A return to A is under way, shown or not.
    bool isReturning() const { return m_return.has_value(); }

    // A break of seconds (at least 1) before the entry at next; replaces a break under way.
    void startRest(int next, int seconds);
    // Ends the break at once; the entry it waited for, none when there was no break.
    std::optional<int> endRest();

    // Reached B: back to a after seconds.
    void startReturn(qint64 a, int seconds);
    void cancelReturn();

    // A new entry opens: both end.
    void reset();

private:
    struct Rest
    {
        int next = 0;
        int remaining = 0;
    };
    struct Return
    {
        qint64 a = 0;
        int remaining = 0; // 0: no countdown shows
    };

    void onRestStep();
    void onReturnStep();
    void finishReturn(bool shown);

    Clock &m_clock;
    Hooks m_hooks;
    std::optional<Rest> m_rest;
    std::unique_ptr<ClockTimer> m_restTimer;
    std::optional<Return> m_return;
    std::unique_ptr<ClockTimer> m_returnTimer;
    quint64 m_returnGeneration = 0;
    std::shared_ptr<char> m_alive = std::make_shared<char>(); // posted work finds it gone after destruction
};
