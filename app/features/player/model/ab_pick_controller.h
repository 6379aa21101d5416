#pragma once

#include "player_state.h"
#include "core/time/clock.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class PlayerController;

enum class AbPickStage { idle, pickingEnd, settling, active };

// The one-button A-B picking guide: first press marks A, the second marks B, pauses
// and lets the range settle for 1.5 s before playing it from A. UI thread only.
class AbPickController : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kSettleUs = 1'500'000;

    // currentPlayer gives the player if one exists, and never makes one.
    AbPickController(std::function<PlayerController *()> currentPlayer, Clock &timers,
                     QObject *parent = nullptr);
    ~AbPickController() override;

    static AbPickStage stageFor(const AbRange &range, std::optional<qint64> settleDeadlineUs, qint64 nowUs);
    AbPickStage stage() const;
    std::optional<qint64> settleDeadlineUs() const { return m_deadlineUs; }

    void pickStart();
    void pickEnd();
    void cancel();

Q_SIGNALS:
    // The settle deadline was set or cleared; the stage may differ.
    void changed();

private:
    void setDeadline(std::optional<qint64> deadlineUs);

    std::function<PlayerController *()> m_currentPlayer;
    Clock &m_timers;
    std::unique_ptr<ClockTimer> m_settleTimer;
    std::optional<qint64> m_deadlineUs;
};

#include "player_controller.h"
#include "features/player/player_links.h"

inline const Provider<AbPickController> abPickControllerProvider{[](Scope &scope) {
    CurrentPlayer &current = scope.get(currentPlayerProvider);
    return std::make_unique<AbPickController>([&current] { return current.get(); }, scope.get(clockProvider));
}};
