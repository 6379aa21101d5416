/*
 * Runs two independent waits, each a record that exists while the wait is under way, with a timer
 * stepping it. A wait's record is cleared before its final hooks run, so they see it as over and
 * can start another.
 */
#include "rest_and_ab.h"

RestAndAb::RestAndAb(Clock &clock, Hooks hooks) : m_clock(clock), m_hooks(std::move(hooks)) {}

RestAndAb::~RestAndAb() = default;

std::optional<int> RestAndAb::abCountdown() const
{
    // A return without countdown seconds gives none here although isReturning is true.
    if (m_return && m_return->remaining > 0)
        return m_return->remaining;
    return std::nullopt;
}

void RestAndAb::startRest(int next, int seconds)
{
    m_rest = Rest{next, seconds};
    m_restTimer = m_clock.periodic(kStepUs, [this] { onRestStep(); });
}

std::optional<int> RestAndAb::endRest()
{
    m_restTimer.reset();
    const std::optional<int> next = m_rest ? std::optional<int>(m_rest->next) : std::nullopt;
    m_rest.reset();
    return next;
}

void RestAndAb::onRestStep()
{
    // A break of 3 ticks with 2 and 1 left, and the third step ends it.
    if (--m_rest->remaining > 0) {
        m_hooks.ticked();
        return;
    }
    const int next = *endRest();
    m_hooks.ticked();
    m_hooks.restOver(next);
}

void RestAndAb::startReturn(qint64 a, int seconds)
{
    // Posted work cannot be taken back; a cancel or newer return changes this number, and the old
    // post then does nothing.
    const quint64 generation = ++m_returnGeneration;
    m_return = Return{a, qMax(0, seconds)};
    m_returnTimer.reset();
    if (m_return->remaining > 0) {
        m_returnTimer = m_clock.periodic(kStepUs, [this] { onReturnStep(); });
        return;
    }
    // Reports still in flight past B find the return under way and queue no second one.
    m_clock.post([this, alive = std::weak_ptr<char>(m_alive), generation] {
        if (alive.lock() && m_return && m_returnGeneration == generation) // not cancelled meanwhile
            finishReturn(false);
    });
}

void RestAndAb::onReturnStep()
{
    if (--m_return->remaining > 0) {
        m_hooks.ticked();
        return;
    }
    finishReturn(true);
}

void RestAndAb::finishReturn(bool shown)
{
    // Copied first, because the reset below destroys the record.
    const qint64 a = m_return->a;
    m_returnTimer.reset();
    m_return.reset();
    if (shown)
        m_hooks.ticked();
    m_hooks.returnToA(a);
}

void RestAndAb::cancelReturn()
{
    ++m_returnGeneration;
    m_returnTimer.reset();
    m_return.reset();
}

void RestAndAb::reset()
{
    endRest();
    cancelReturn();
}
