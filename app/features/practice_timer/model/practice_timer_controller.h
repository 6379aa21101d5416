#pragma once

#include "features/settings/model/settings_repository.h"

#include "features/player/player_links.h"
#include "features/player/view/player_page_links.h"

#include "core/db/app_database.h"
#include "core/scope/scope.h"
#include "core/time/clock.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

struct PracticeTimerState
{
    qint64 todaySeconds = 0;
    qint64 weekSeconds = 0; // Monday to Sunday
    qint64 dailyGoalSeconds = 1800;
    bool goalReached = false;
    // Only in the state of the tick that first reached the day's goal.
    bool justReachedGoal = false;
    bool active = false;
    bool operator==(const PracticeTimerState &) const = default;
};

struct PracticeTimerDeps
{
    AppDatabase *db = nullptr;
    Clock *timers = nullptr;                 // the tick and idle timers
    std::function<QDateTime()> now;          // local wall time; none: the system's
    std::function<std::optional<qint64>()> activeProfile;
    std::function<PlayerPushService *()> push;
};

// Counts the family's practice while the player page is open: playing or resting
// starts one-second ticks of wall time, a pause longer than the idle minutes ends
// them. Each tick credits at most 5 s (a stalled loop or a sleeping computer adds
// little) and a gap over 30 minutes nothing. Today's total goes into
// practice_days at every stop, at a day change and when the controller goes, not
// on every tick. UI thread only.
class PracticeTimerController : public QObject, public PracticeTimerLink
{
    Q_OBJECT

public:
    explicit PracticeTimerController(PracticeTimerDeps deps, QObject *parent = nullptr);
    ~PracticeTimerController() override; // writes today's total without waiting

    const PracticeTimerState &state() const { return m_state; }
    int idleMinutes() const { return m_idleMinutes; }
    bool initialized() const { return m_initialized; }

    void attachPlayer(PlayerController &player) override;
    void detachPlayer() override;
    void acknowledgeCongrats();
    // What the attached player's changes feed in.
    void followPlayer(bool playing, bool resting);

    // A goal of 0 is no goal: never reached, never celebrated.
    static bool goalMet(qint64 seconds, qint64 goal) { return goal > 0 && seconds >= goal; }
    // The local midnight of a wall time: the key of its practice_days row.
    static QDateTime dayKey(const QDateTime &local);
    // The Monday midnight of its week.
    static QDateTime weekStart(const QDateTime &local);

Q_SIGNALS:
    void changed(const PracticeTimerState &state);
    void initializedChanged();
    // A row of practice_days was written (or its write failed: ok false).
    void dayWritten(const QDateTime &day, bool ok);

private:
    void init();
    void start();
    void tick();
    void countCredit(const QDateTime &day, qint64 credit);
    void stop();
    QFuture<bool> persistDay(const QDateTime &day, bool withPush);
    void publish(PracticeTimerState next);
    QDateTime now() const;
    void writeLastPlayed();

    PracticeTimerDeps m_deps;
    PracticeTimerState m_state;
    std::unique_ptr<ClockTimer> m_tickTimer;
    std::unique_ptr<ClockTimer> m_idleTimer;
    std::optional<QDateTime> m_lastTick;
    std::optional<QDateTime> m_countedDay;
    int m_idleMinutes = SettingKeys::stopwatchPauseMinutes.fallback;
    bool m_goalNotified = false;
    bool m_initialized = false;
    bool m_dayChangePending = false;
    // Today's stored total: still being read, read, or its read failed. Until it is
    // known a write adds the seconds counted since the last one to the stored total.
    enum class Stored { reading, known, unknown };
    Stored m_stored = Stored::reading;
    bool m_todayReadIssued = false;
    qint64 m_unsavedSeconds = 0; // counted, not yet added to the stored total
    qint64 m_addedBeforeRead = 0; // added before today's row was read, so in what it reads
    qint64 m_heldCredit = 0; // counted while a day change's write runs
    QMetaObject::Connection m_player;
};

inline const Provider<PracticeTimerController> practiceTimerProvider{[](Scope &s) {
    PlayerLinks &links = s.get(playerLinksProvider);
    PracticeTimerDeps deps;
    deps.db = &s.get(appDatabaseProvider);
    deps.timers = &s.get(clockProvider);
    deps.activeProfile = [&links]() -> std::optional<qint64> {
        return links.activeProfile ? links.activeProfile() : std::nullopt;
    };
    deps.push = [&links] { return linked(links.push); };
    return std::make_unique<PracticeTimerController>(std::move(deps));
}};

// Raised by a tap on the badge after the goal: shows the congratulation again.
class ManualCongratsTrigger : public QObject
{
    Q_OBJECT
public:
    int value() const { return m_value; }
    void raise()
    {
        ++m_value;
        Q_EMIT changed(m_value);
    }

Q_SIGNALS:
    void changed(int value);

private:
    int m_value = 0;
};

inline const Provider<ManualCongratsTrigger> manualCongratsTriggerProvider{
    [](Scope &) { return std::make_unique<ManualCongratsTrigger>(); }};
