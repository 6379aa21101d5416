/*
 * Turns the player's play, rest and pause reports into counted seconds and stores them per day.
 * followPlayer starts and stops a periodic tick, a tick turns elapsed wall time into credit,
 * countCredit adds it to the state, and publish announces the result. Counting may run while init
 * still reads the stored totals, so both sides are merged when the last read ends. persistDay adds
 * to the row or keeps the larger total, depending on whether the stored total is known. On a date
 * change new credit is held until the old day's row is written.
 */
#include "practice_timer_controller.h"

#include "features/player/model/player_controller.h"

#include "core/log.h"

#include <QPointer>

namespace {

constexpr qint64 kPracticeTickUs = 1'000'000;
constexpr qint64 kPracticeMaxGapUs = 1'800'000'000; // 30 minutes still count
constexpr qint64 kPracticeMaxCreditSeconds = 5;
constexpr const char *kPracticeTimerLogTag = "PracticeTimer";

// A stored setting; an unreadable row counts as missing.
int settingRead(const SettingKey<int> &setting, const DbResult<std::optional<QString>> &read)
{
    return setting.read(read.ok() ? read.value() : std::optional<QString>());
}

} // namespace

PracticeTimerController::PracticeTimerController(PracticeTimerDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    Q_ASSERT(m_deps.db && m_deps.timers);
    init();
}

PracticeTimerController::~PracticeTimerController()
{
    // Both timers go first, so no tick or idle stop can change the totals around the final write.
    m_tickTimer.reset();
    m_idleTimer.reset();
    disconnect(m_player);
    // The scope's push service may go before the write ends: the row only.
    persistDay(m_countedDay.value_or(dayKey(now())), false);
}

QDateTime PracticeTimerController::now() const
{
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
}

QDateTime PracticeTimerController::dayKey(const QDateTime &local)
{
    // Converted first, so a UTC time is filed under its local date: 23:30 UTC is already the next
    // day at UTC+2.
    const QDateTime t = local.toLocalTime();
    return QDateTime(t.date(), QTime(0, 0));
}

QDateTime PracticeTimerController::weekStart(const QDateTime &local)
{
    const QDate d = local.toLocalTime().date();
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday: a Thursday (4) goes back 3 days, a
    // Monday 0.
    return QDateTime(d.addDays(-(d.dayOfWeek() - 1)), QTime(0, 0));
}

void PracticeTimerController::publish(PracticeTimerState next)
{
    if (next == m_state)
        return;
    m_state = next;
    Q_EMIT changed(m_state);
}

// The reads are chained: goal, idle minutes, today's row, the week's rows, then finish. A failed
// row read does not break the chain; it leaves that total at zero and the controller still becomes
// initialized.
void PracticeTimerController::init()
{
    AppDatabase &db = *m_deps.db;
    const QDateTime today = dayKey(now());
    const QDateTime monday = weekStart(today);
    m_countedDay = today;
    struct Read
    {
        qint64 goal = SettingKeys::dailyGoalSeconds.fallback;
        qint64 today = 0;
        qint64 week = 0;
        bool todayOk = false;
        bool weekOk = false;
    };
    auto read = std::make_shared<Read>();
    const QPointer<PracticeTimerController> self(this);
    const auto finish = [self, read] {
        if (!self)
            return;
        // Seconds counted while the reads ran stay on top of the stored ones.
        PracticeTimerState next = self->m_state;
        next.dailyGoalSeconds = read->goal;
        // Seconds already added to the row before it was read are in what it read.
        const qint64 stored = read->todayOk ? read->today - self->m_addedBeforeRead : 0;
        // Example: the row held 600 s and 20 counted seconds were added before the read, so it
        // reads 620. 620 - 20 = 600 goes on top of the 20 already in the state, giving 620.
        next.todaySeconds += stored;
        next.weekSeconds += read->week - (read->weekOk ? self->m_addedBeforeRead : 0);
        next.goalReached = goalMet(next.todaySeconds, next.dailyGoalSeconds);
        // Judged by the stored seconds alone: a goal met earlier is not celebrated again, while
        // 1700 stored plus 150 counted against 1800 leaves the flag clear, so the next credit
        // celebrates.
        self->m_goalNotified = self->m_goalNotified || goalMet(stored, read->goal);
        // A day change during the reads may have set this to known already; that stays.
        if (self->m_stored == Stored::reading)
            self->m_stored = read->todayOk ? Stored::known : Stored::unknown;
        self->m_initialized = true;
        self->publish(next);
        Q_EMIT self->initializedChanged();
    };
    const auto week = [self, read, monday, finish, &db] {
        const QDateTime end = monday.addSecs(7 * 24 * 3600);
        db.get(Select(db.practiceDays()).where(db.practiceDays().date.ge(monday) && db.practiceDays().date.le(end)))
            .then(self.data(), [read, finish](const DbResult<QList<PracticeDay>> &rows) {
                read->weekOk = rows.ok();
                if (rows.ok())
                    for (const PracticeDay &d : rows.value())
                        read->week += d.totalSeconds;
                finish();
            });
    };
    const auto todayRow = [self, read, today, week, &db] {
        // Set just before the read is issued: what persistDay adds earlier is subtracted in
        // finish, what it adds later is not.
        self->m_todayReadIssued = true;
        db.getSingle(Select(db.practiceDays()).where(db.practiceDays().date.eq(today)))
            .then(self.data(), [read, week](const DbResult<std::optional<PracticeDay>> &row) {
                read->todayOk = row.ok();
                if (row.ok() && row.value())
                    read->today = row.value()->totalSeconds;
                week();
            });
    };
    db.getSetting(SettingKeys::dailyGoalSeconds.name())
        .then(this, [this, read, todayRow](const DbResult<std::optional<QString>> &goal) {
            read->goal = settingRead(SettingKeys::dailyGoalSeconds, goal);
            m_deps.db->getSetting(SettingKeys::stopwatchPauseMinutes.name())
                .then(this, [this, todayRow](const DbResult<std::optional<QString>> &idle) {
                    m_idleMinutes = settingRead(SettingKeys::stopwatchPauseMinutes, idle);
                    todayRow();
                });
        });
}

void PracticeTimerController::attachPlayer(PlayerController &player)
{
    // A second player is ignored until detachPlayer empties the connection.
    if (m_player)
        return;
    m_player = connect(&player, &PlayerController::changed, this,
                       [this](const PlayerState &s) { followPlayer(s.isPlaying, s.isResting); });
}

void PracticeTimerController::detachPlayer()
{
    disconnect(m_player);
    m_player = {};
    if (m_state.active)
        stop();
}

void PracticeTimerController::followPlayer(bool playing, bool resting)
{
    if (playing || resting) {
        // The ticks keep running during a pause, so resuming within the idle time only drops the
        // countdown and the pause itself has been counted.
        m_idleTimer.reset();
        if (!m_state.active)
            start();
        return;
    }
    // Further reports during one pause keep the running countdown; restarting it would push the
    // stop back.
    if (!m_state.active || m_idleTimer)
        return;
    if (m_idleMinutes <= 0) {
        stop();
        return;
    }
    // Minutes to microseconds: 3 minutes give 3 * 60 * 1'000'000 = 180'000'000.
    m_idleTimer = m_deps.timers->singleShot(qint64(m_idleMinutes) * 60 * kPracticeTickUs, [this] {
        m_idleTimer.reset();
        if (m_state.active)
            stop();
    });
}

void PracticeTimerController::acknowledgeCongrats()
{
    PracticeTimerState next = m_state;
    next.justReachedGoal = false;
    publish(next);
}

void PracticeTimerController::writeLastPlayed()
{
    m_deps.db->setSetting(QStringLiteral("last_played_at"), now().toString(Qt::ISODate));
}

void PracticeTimerController::start()
{
    // The first tick measures from here; a time left from an earlier session would credit part of
    // the break.
    m_lastTick = now();
    PracticeTimerState next = m_state;
    next.active = true;
    next.justReachedGoal = false;
    publish(next);
    m_tickTimer = m_deps.timers->periodic(kPracticeTickUs, [this] { tick(); });
    writeLastPlayed();
}

void PracticeTimerController::tick()
{
    const QDateTime at = now();
    const qint64 elapsedUs = m_lastTick ? m_lastTick->msecsTo(at) * 1000 : 0;
    // Moved on even when the gap is then refused, so a long gap is skipped once and the next tick
    // counts normally.
    m_lastTick = at;
    if (elapsedUs > kPracticeMaxGapUs)
        return;
    // Gaps of 1, 4 and 20 s give 1, 4 and 5. A clock set back gives a negative gap, which becomes
    // 0.
    const qint64 credit = std::clamp<qint64>(elapsedUs / kPracticeTickUs, 0, kPracticeMaxCreditSeconds);
    if (credit == 0)
        return;
    const QDateTime day = dayKey(at);

    // While a day change is pending, credit is held even if the date matches again, so the reset
    // after the write cannot wipe it.
    if (!m_dayChangePending && (!m_countedDay || *m_countedDay == day)) {
        countCredit(day, credit);
        return;
    }
    // The date changed: the evening's total goes under the evening's date first.
    // Seconds counted while that write runs wait for it.
    m_heldCredit += credit;
    if (m_dayChangePending)
        return;
    m_dayChangePending = true;
    // Has a value here: an empty m_countedDay with no change pending took the branch above.
    const QDateTime closing = *m_countedDay;
    persistDay(closing, true).then(this, [this, closing, day](bool ok) {
        m_dayChangePending = false;
        if (!ok || m_countedDay != closing)
            return; // the next tick meets the change again
        m_goalNotified = false;
        m_stored = Stored::known; // the new day starts from nothing stored here
        m_unsavedSeconds = 0;
        // weekSeconds is left alone; countCredit decides whether the new day also opens a new
        // week.
        PracticeTimerState next = m_state;
        next.todaySeconds = 0;
        next.goalReached = false;
        next.justReachedGoal = false;
        publish(next);
        // Includes the credit of the tick that noticed the change, so those seconds go to the new
        // day.
        const qint64 held = m_heldCredit;
        m_heldCredit = 0;
        countCredit(day, held);
    });
}

void PracticeTimerController::countCredit(const QDateTime &day, qint64 credit)
{
    // Compared before m_countedDay moves on: from Sunday to Monday the week starts differ, from
    // Monday to Tuesday they do not.
    const bool newWeek = m_countedDay && weekStart(*m_countedDay) != weekStart(day);
    m_countedDay = day;
    PracticeTimerState next = m_state;
    const bool reached = goalMet(next.todaySeconds + credit, next.dailyGoalSeconds);
    // With a goal of 1800, the credit that lifts 1799 to 1800 gives true; the next gives false
    // because m_goalNotified is set.
    const bool just = reached && !m_goalNotified;
    m_unsavedSeconds += credit;
    if (just)
        m_goalNotified = true;
    next.todaySeconds += credit;
    // A new week starts its own total.
    next.weekSeconds = newWeek ? credit : next.weekSeconds + credit;
    next.goalReached = reached;
    next.justReachedGoal = just;
    publish(next);
    writeLastPlayed();
}

void PracticeTimerController::stop()
{
    m_tickTimer.reset();
    m_idleTimer.reset();
    PracticeTimerState next = m_state;
    next.active = false;
    publish(next);
    // The day last counted, not today's date: the seconds in the state belong to it even if
    // midnight has passed since.
    persistDay(m_countedDay.value_or(dayKey(now())), true);
}

// The future tells whether the write succeeded. Total, goal flag and profile are taken at the
// call, so later state changes do not reach a write under way.
QFuture<bool> PracticeTimerController::persistDay(const QDateTime &day, bool withPush)
{
    // Nothing counted is lost and a stored total never goes down: while today's
    // stored total is not known, the seconds counted since the last write are added
    // to it; once known, the larger of the two totals stays.
    const bool adding = m_stored != Stored::known;
    const qint64 value = adding ? m_unsavedSeconds : m_state.todaySeconds;
    if (adding && !m_todayReadIssued)
        m_addedBeforeRead += value;
    // Zeroed at once, so a second write close behind does not add the same seconds again.
    m_unsavedSeconds = 0;
    const bool reached = m_state.goalReached;
    const std::optional<qint64> profile = m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
    PlayerPushService *push = withPush && profile && m_deps.push ? m_deps.push() : nullptr;
    const QPointer<PracticeTimerController> self(this);
    // With 600 stored, adding 20 gives 620. Once the total is known, 620 replaces 600 while 580
    // leaves it. goal_reached can go from 0 to 1 but not back.
    const QString sql = QStringLiteral(
        "INSERT INTO practice_days (date, total_seconds, goal_reached) VALUES (?, ?, ?) "
        "ON CONFLICT (date) DO UPDATE SET total_seconds = %1, goal_reached = max(goal_reached, excluded.goal_reached)")
                            .arg(adding ? QStringLiteral("total_seconds + excluded.total_seconds")
                                        : QStringLiteral("max(total_seconds, excluded.total_seconds)"));
    const QVariantList args{day.toSecsSinceEpoch(), value, reached ? 1 : 0};
    // The write outlives the controller when it goes with its scope. What is sent
    // is what the row holds after it.
    return m_deps.db
        ->transaction([sql, args, day](SqlSession &s) {
            s.execute(sql, args);
            s.markChanged(QString::fromLatin1(PracticeDay::kTable), WriteKind::Update);
            const QList<QVariantMap> rows = s.select(
                QStringLiteral("SELECT total_seconds FROM practice_days WHERE date = ?"), {day.toSecsSinceEpoch()});
            return rows.isEmpty() ? qint64(0) : rows.first().value(QStringLiteral("total_seconds")).toLongLong();
        })
        .then(m_deps.db, [self, day, reached, profile, push](const DbResult<qint64> &written) {
            if (!written.ok())
                palvoLog(kPracticeTimerLogTag, QStringLiteral("writing the day's total failed: ") + written.error().message);
            else if (push)
                push->pushPracticeDay(day, reached, *profile, written.value());
            // The continuation is bound to the database, so it can run after the controller is
            // gone; self guards the signal.
            if (self)
                Q_EMIT self->dayWritten(day, written.ok());
            return written.ok();
        });
}
