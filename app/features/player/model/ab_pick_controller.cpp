/*
 * Guides the picking of an A-B range and holds the player paused between B and the first return to
 * A. The stage is not stored: it is worked out on demand from the player's range, the settle
 * deadline and the clock. The deadline and its one-shot timer are set and cleared together.
 */
#include "ab_pick_controller.h"

#include "player_controller.h"

AbPickController::AbPickController(std::function<PlayerController *()> currentPlayer, Clock &timers,
                                   QObject *parent)
    : QObject(parent), m_currentPlayer(std::move(currentPlayer)), m_timers(timers)
{
}

AbPickController::~AbPickController() = default;

AbPickStage AbPickController::stageFor(const AbRange &range, std::optional<qint64> settleDeadlineUs, qint64 nowUs)
{
    // The deadline is tested first, so settling wins whatever the range holds, even when B was
    // ignored. Once now equals the deadline, 1,500,000 µs after the press, the range decides
    // again.
    if (settleDeadlineUs && nowUs < *settleDeadlineUs)
        return AbPickStage::settling;
    if (!range.a && !range.b)
        return AbPickStage::idle;
    if (range.a && !range.b)
        return AbPickStage::pickingEnd;
    return AbPickStage::active;
}

AbPickStage AbPickController::stage() const
{
    PlayerController *player = m_currentPlayer ? m_currentPlayer() : nullptr;
    return stageFor(player ? player->state().abRange : AbRange{}, m_deadlineUs, m_timers.nowUs());
}

void AbPickController::setDeadline(std::optional<qint64> deadlineUs)
{
    if (deadlineUs == m_deadlineUs)
        return;
    m_deadlineUs = deadlineUs;
    Q_EMIT changed();
}

void AbPickController::pickStart()
{
    // Drops a settle still running, or its end would call finishAbSettle() on the range now being
    // started.
    m_settleTimer.reset();
    setDeadline(std::nullopt);
    if (PlayerController *player = m_currentPlayer ? m_currentPlayer() : nullptr)
        player->markAbStart();
}

void AbPickController::pickEnd()
{
    PlayerController *player = m_currentPlayer ? m_currentPlayer() : nullptr;
    if (!player)
        return;
    // While it settles no countdown starts at B: the settle's end makes the first return.
    player->beginAbSettle();
    player->markAbEnd(); // may ignore a B too close to A; the guide settles anyway
    player->pause();
    setDeadline(m_timers.nowUs() + kSettleUs);
    m_settleTimer.reset();
    // Another press while settling replaces the timer and waits the full time again. The player is
    // fetched anew when the timer fires, as the one from the press may be gone; the deadline is
    // cleared first, so the guide leaves settling even without a player.
    m_settleTimer = m_timers.singleShot(kSettleUs, [this] {
        m_settleTimer.reset();
        setDeadline(std::nullopt);
        PlayerController *current = m_currentPlayer ? m_currentPlayer() : nullptr;
        if (!current || current->isDisposed())
            return;
        current->finishAbSettle();
    });
}

void AbPickController::cancel()
{
    m_settleTimer.reset();
    setDeadline(std::nullopt);
    if (PlayerController *player = m_currentPlayer ? m_currentPlayer() : nullptr)
        player->clearAb();
}
