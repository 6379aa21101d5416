// The practice timer over a real database file, a hand-driven clock and a wall
// time that follows it (plus jumps, for a stalled loop or a sleeping computer).
#include "../../../core/db/db_test_support.h"

#include "features/practice_timer/model/practice_timer_controller.h"

#include "fake_clock.h"

#include <QSignalSpy>

namespace {

// Keeps each pushed practice day as "date reached profile total", for example "2026-12-16 0 7 4",
// and drops the other kinds of push.
struct RecordingPush : PlayerPushService
{
    QStringList days;
    void pushVideoState(qint64, const VideoStateFields &) override {}
    void pushAbRange(qint64, std::optional<qint64>, std::optional<qint64>) override {}
    void pushVideoFavorite(const Video &, bool) override {}
    void pushNoteUpsert(const VideoNote &) override {}
    void pushNoteDelete(const QString &) override {}
    void pushPracticeDay(const QDateTime &date, bool reached, qint64 profile, qint64 total) override
    {
        days << QStringLiteral("%1 %2 %3 %4").arg(date.date().toString(Qt::ISODate)).arg(reached).arg(profile).arg(total);
    }
};

// Wednesday 16 December 2026.
const QDate kWednesday(2026, 12, 16);

// Everything one test needs around a controller. Wall time is the base plus the time driven
// through the clock plus the jumps, so advancing the clock moves both timers and wall time, while
// a jump moves wall time alone.
struct TimerWorld
{
    DbFixture f;
    FakeClock clock;
    QDateTime base{kWednesday, QTime(10, 0)};
    // Added to the wall time without firing a timer; a negative value sets the clock back.
    qint64 jumpMs = 0;
    RecordingPush push;
    // Read through a callback, so a test may change it while the controller lives. Empty means
    // that days are stored but not pushed.
    std::optional<qint64> profile;
    // Declared after the database, clock, push and profile it uses, so it is destroyed before them
    // and its closing write still finds them.
    std::unique_ptr<PracticeTimerController> timer;
    QList<PracticeTimerState> states;

    QDateTime now() const { return base.addMSecs(clock.elapsedMs() + jumpMs); }

    // Stores the settings before a controller exists, so that its start-up reads find them.
    bool open(const QList<std::pair<QString, QString>> &settings = {})
    {
        if (!f.open())
            return false;
        for (const auto &[key, value] : settings)
            if (!await(f.db->setSetting(key, value)).ok())
                return false;
        return true;
    }
    // A day is keyed by its local midnight. The goal flag is not set here, and such rows read back
    // with 0.
    bool storeDay(const QDate &day, qint64 seconds)
    {
        PracticeDaysCompanion row = PracticeDaysCompanion::insert(QDateTime(day, QTime(0, 0)));
        row.totalSeconds = seconds;
        return await(f.db->insert(f.db->practiceDays(), row)).ok();
    }
    // Waits in real time for the start-up reads while the hand-driven clock stands still, so no
    // practice second passes meanwhile.
    bool make()
    {
        makeReading();
        return QTest::qWaitFor([this] { return timer->initialized(); }, 15000);
    }
    // The controller with its start-up reads still unanswered.
    void makeReading()
    {
        PracticeTimerDeps deps;
        deps.db = f.db.get();
        deps.timers = &clock;
        deps.now = [this] { return now(); };
        deps.activeProfile = [this] { return profile; };
        deps.push = [this]() -> PlayerPushService * { return &push; };
        timer = std::make_unique<PracticeTimerController>(std::move(deps));
        QObject::connect(timer.get(), &PracticeTimerController::changed,
                         [this](const PracticeTimerState &s) { states << s; });
    }
    // The first argument is playing, the second resting; either one keeps the time counting.
    void play() { timer->followPlayer(true, false); }
    void pause() { timer->followPlayer(false, false); }
    // The ticks that fall due run one after another, each at its own time. Ten seconds therefore
    // credit 10, whereas a single late tick would credit no more than 5.
    void seconds(int n) { clock.advanceMs(qint64(n) * 1000); }
    // Lets the database answer what was asked so far.
    void settle()
    {
        await(f.db->customSelect(QStringLiteral("SELECT 1")));
        // Answers may still be queued in the event loop; this hands them to the controller before
        // a test looks at its state.
        QCoreApplication::processEvents();
    }
    // "date total reached" of every stored day, in date order.
    QString rows()
    {
        settle();
        const auto all = await(f.db->get(Select(f.db->practiceDays()).orderBy({f.db->practiceDays().date.asc()})));
        QStringList out;
        for (const PracticeDay &d : all.value())
            out << QStringLiteral("%1 %2 %3")
                       .arg(d.date.toLocalTime().date().toString(Qt::ISODate))
                       .arg(d.totalSeconds)
                       .arg(d.goalReached);
        return out.join(QLatin1String("; "));
    }
    const PracticeTimerState &state() const { return timer->state(); }
};

} // namespace

// Each test builds its own TimerWorld, so stored days and settings do not carry over. Unless a
// test stores other settings, the goal is 1800 seconds and the idle limit five minutes. Totals
// change with the one-second ticks, while rows are compared after the database has caught up.
class TestPracticeTimerController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsFallBackWhenMissingOrNotNumbers_data()
    {
        QTest::addColumn<QString>("goal");
        QTest::addColumn<QString>("idle");
        QTest::addColumn<qint64>("wantGoal");
        QTest::addColumn<int>("wantIdle");
        // A null string means that no setting is stored at all, unlike the "empty" row, which
        // stores empty strings.
        QTest::newRow("missing") << QString() << QString() << qint64(1800) << 5;
        QTest::newRow("numbers") << "600" << "2" << qint64(600) << 2;
        QTest::newRow("not numbers") << "half an hour" << "5min" << qint64(1800) << 5;
        QTest::newRow("empty") << "" << "" << qint64(1800) << 5;
        // A fraction is not cut down to 90 and 1; the whole text must be an integer, or the
        // default applies.
        QTest::newRow("fraction") << "90.5" << "1.5" << qint64(1800) << 5;
    }
    void settingsFallBackWhenMissingOrNotNumbers()
    {
        QFETCH(QString, goal);
        QFETCH(QString, idle);
        TimerWorld w;
        QList<std::pair<QString, QString>> settings;
        // Must test for null and not for empty, or the "empty" row would repeat the "missing" one.
        if (!goal.isNull())
            settings << std::pair{QStringLiteral("daily_goal_seconds"), goal}
                     << std::pair{QStringLiteral("stopwatch_pause_minutes"), idle};
        QVERIFY(w.open(settings));
        QVERIFY(w.make());
        QTEST(w.state().dailyGoalSeconds, "wantGoal");
        QTEST(w.timer->idleMinutes(), "wantIdle");
    }

    void pausesShorterThanTheIdleLimitCountAndLongerOnesStopAtIt()
    {
        TimerWorld w;
        QVERIFY(w.open());
        QVERIFY(w.make());
        w.play();
        w.seconds(10);
        QCOMPARE(w.state().todaySeconds, 10);
        QCOMPARE(w.state().weekSeconds, 10);

        // Three minutes of pause count as practice, and no row is written meanwhile.
        w.pause();
        w.seconds(180);
        // Playing again ends the pause, so the next one gets the full five minutes and not what
        // was left of them.
        w.play();
        QVERIFY(w.state().active);
        // 10 seconds played plus 180 paused.
        QCOMPARE(w.state().todaySeconds, 190);
        QCOMPARE(w.rows(), QString());

        // A long pause is counted up to the five idle minutes, then counting stops.
        w.pause();
        w.seconds(299);
        QVERIFY(w.state().active);
        w.seconds(1);
        QVERIFY(!w.state().active);
        // 190 from before plus the 300 seconds of the idle limit. The 60 seconds that follow add
        // nothing, and the row is written once counting has stopped.
        QCOMPARE(w.state().todaySeconds, 490);
        w.seconds(60);
        QCOMPARE(w.state().todaySeconds, 490);
        QCOMPARE(w.rows(), QStringLiteral("2026-12-16 490 0"));
    }

    void restingCountsAndAZeroIdleLimitStopsAtOnce()
    {
        TimerWorld w;
        QVERIFY(w.open({{QStringLiteral("stopwatch_pause_minutes"), QStringLiteral("0")}}));
        QVERIFY(w.make());
        // Not playing but resting, which counts like playing.
        w.timer->followPlayer(false, true);
        w.seconds(3);
        QCOMPARE(w.state().todaySeconds, 3);
        w.pause();
        // No clock step comes before this check: with a limit of 0 the pause call itself stops the
        // counting.
        QVERIFY(!w.state().active);
        QCOMPARE(w.rows(), QStringLiteral("2026-12-16 3 0"));
    }

    // The wall time between two ticks, not their count, is credited.
    void aTickCreditsTheGapUpToFiveSecondsAndNothingAfterHalfAnHour_data()
    {
        QTest::addColumn<qint64>("gapMs");
        QTest::addColumn<qint64>("credit");
        QTest::newRow("one second") << qint64(1000) << qint64(1);
        QTest::newRow("fraction dropped") << qint64(1999) << qint64(1);
        QTest::newRow("four seconds") << qint64(4000) << qint64(4);
        QTest::newRow("twelve seconds") << qint64(12000) << qint64(5);
        QTest::newRow("exactly 30 minutes") << qint64(30 * 60 * 1000) << qint64(5);
        QTest::newRow("31 minutes") << qint64(31 * 60 * 1000) << qint64(0);
        QTest::newRow("clock set back") << qint64(-5000) << qint64(0);
    }
    void aTickCreditsTheGapUpToFiveSecondsAndNothingAfterHalfAnHour()
    {
        QFETCH(qint64, gapMs);
        TimerWorld w;
        QVERIFY(w.open());
        QVERIFY(w.make());
        w.play();
        w.seconds(1);
        QCOMPARE(w.state().todaySeconds, 1);
        // The timer still fires after 1000 ms, so the jump supplies the rest of the gap. For the
        // twelve second row it is 11000, and the tick sees 12000 ms of wall time and credits 5;
        // for the clock set back it is -6000, which gives a gap of -5000.
        w.jumpMs += gapMs - 1000;
        w.seconds(1);
        QTEST(w.state().todaySeconds - 1, "credit");
        QTEST(w.state().weekSeconds - 1, "credit");
        // The tick after is measured from the late one.
        w.seconds(1);
        // Subtracts the first and the last ordinary second. After a four second gap the total is 1
        // + 4 + 1 = 6, leaving 4. After 1999 ms the dropped 999 ms must not turn up in this tick
        // either.
        QTEST(w.state().todaySeconds - 2, "credit");
    }

    void theGoalIsCelebratedOnlyByTheTickThatReachesIt()
    {
        TimerWorld w;
        QVERIFY(w.open());
        // One second short of the default goal of 1800, so the first tick reaches it.
        QVERIFY(w.storeDay(kWednesday, 1799));
        QVERIFY(w.make());
        QCOMPARE(w.state().todaySeconds, 1799);
        QVERIFY(!w.state().goalReached);
        w.play();
        w.seconds(1);
        QVERIFY(w.state().goalReached);
        QVERIFY(w.state().justReachedGoal);
        w.seconds(1);
        QVERIFY(w.state().goalReached);
        QVERIFY(!w.state().justReachedGoal);
        w.seconds(60);
        // Looks at every state sent out and not just the last, since a second celebration could
        // come and go between two checks.
        QCOMPARE(std::count_if(w.states.cbegin(), w.states.cend(), [](const auto &s) { return s.justReachedGoal; }), 1);
    }

    void aGoalMetBeforeTheStartIsNotCelebratedAgain()
    {
        TimerWorld w;
        QVERIFY(w.open({{QStringLiteral("daily_goal_seconds"), QStringLiteral("60")}}));
        QVERIFY(w.storeDay(kWednesday, 60));
        QVERIFY(w.make());
        QVERIFY(w.state().goalReached);
        w.play();
        w.seconds(30);
        // The recorded states include those sent during start-up, where the stored 60 seconds
        // already meet the goal of 60.
        for (const PracticeTimerState &s : std::as_const(w.states))
            QVERIFY(!s.justReachedGoal);
    }

    void acknowledgingClearsTheCelebrationButNotTheGoal()
    {
        TimerWorld w;
        QVERIFY(w.open({{QStringLiteral("daily_goal_seconds"), QStringLiteral("2")}}));
        QVERIFY(w.make());
        w.play();
        w.seconds(2);
        QVERIFY(w.state().justReachedGoal);
        // Only the one-time flag goes; the total is still 2, so the goal of 2 stays reached.
        w.timer->acknowledgeCongrats();
        QVERIFY(!w.state().justReachedGoal);
        QVERIFY(w.state().goalReached);
    }

    void countingAcrossMidnightClosesTheEveningUnderItsDate()
    {
        TimerWorld w;
        w.base = QDateTime(kWednesday, QTime(23, 59, 55));
        w.profile = 7;
        QVERIFY(w.open());
        QVERIFY(w.storeDay(kWednesday.addDays(-1), 100)); // Tuesday, same week
        QVERIFY(w.make());
        QCOMPARE(w.state().weekSeconds, 100);
        w.play();
        // Four ticks, 23:59:56 to 23:59:59, belong to Wednesday; the fifth falls on midnight and
        // is Thursday's first second.
        w.seconds(5); // 23:59:56 .. 00:00:00
        // Closing the old day goes through the database, so the result is waited for. Thursday has
        // no row yet, as it is still being counted.
        QTRY_COMPARE(w.rows(), QStringLiteral("2026-12-15 100 0; 2026-12-16 4 0"));
        QTRY_COMPARE(w.state().todaySeconds, 1);
        w.seconds(9);
        QCOMPARE(w.state().todaySeconds, 10);
        // Tuesday's 100, Wednesday's 4 and Thursday's 10, all in one Monday to Sunday week.
        QCOMPARE(w.state().weekSeconds, 114);
        w.timer->detachPlayer();
        QCOMPARE(w.rows(), QStringLiteral("2026-12-15 100 0; 2026-12-16 4 0; 2026-12-17 10 0"));
        // Tuesday was put straight into the database by the test, so it is not among the pushes.
        QCOMPARE(w.push.days, QStringList({QStringLiteral("2026-12-16 0 7 4"), QStringLiteral("2026-12-17 0 7 10")}));
    }

    void aStopAfterMidnightWithoutATickSinceWritesTheEvening()
    {
        TimerWorld w;
        w.base = QDateTime(kWednesday, QTime(23, 59, 50));
        QVERIFY(w.open());
        QVERIFY(w.make());
        w.play();
        w.seconds(9); // the last tick at 23:59:59
        // Wall time is now 00:00:00.5 on Thursday with no tick since 23:59:59. The row must carry
        // the date of the last tick, and the untimed 1.5 seconds are not credited.
        w.jumpMs += 1500;
        w.timer->detachPlayer();
        QVERIFY(!w.state().active);
        QCOMPARE(w.rows(), QStringLiteral("2026-12-16 9 0"));
    }

    // The controller made on Sunday evening and counting into Monday.
    void theFirstCountedTickOfANewWeekStartsItsTotal()
    {
        TimerWorld w;
        const QDate sunday(2026, 12, 20);
        w.base = QDateTime(sunday, QTime(23, 59, 57));
        QVERIFY(w.open());
        QVERIFY(w.storeDay(sunday.addDays(-1), 200));
        QVERIFY(w.make());
        QCOMPARE(w.state().weekSeconds, 200);
        w.play();
        w.seconds(2);
        // Saturday's stored 200 plus two seconds of Sunday.
        QCOMPARE(w.state().weekSeconds, 202);
        w.seconds(1); // Monday 00:00:00
        // The old 202 must not carry over: Monday's first second makes the week total 1, the same
        // as the day's.
        QTRY_COMPARE(w.state().weekSeconds, 1);
        w.seconds(4);
        QCOMPARE(w.state().weekSeconds, 5);
        QCOMPARE(w.state().todaySeconds, 5);
    }

    void theWeekRunsFromMonday_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<qint64>("week");
        // Stored: Sunday 13th 1000, Monday 14th 20, Wednesday 16th 3, Sunday 20th 400, Monday 21st 5000.
        // The next Monday's midnight closes the range and is included.
        QTest::newRow("Wednesday") << kWednesday << qint64(5423);
        // Every day from the 14th to the 20th gives the same sum: 20 + 3 + 400 and the 5000 of the
        // closing Monday.
        QTest::newRow("Monday") << QDate(2026, 12, 14) << qint64(5423);
        QTest::newRow("Sunday, last of the week") << QDate(2026, 12, 20) << qint64(5423);
        // This week began on the 7th, so it holds its own 1000 and the 20 of the Monday that
        // closes it.
        QTest::newRow("Sunday before") << QDate(2026, 12, 13) << qint64(1020);
    }
    void theWeekRunsFromMonday()
    {
        QFETCH(QDate, today);
        TimerWorld w;
        w.base = QDateTime(today, QTime(12, 0));
        QVERIFY(w.open());
        QVERIFY(w.storeDay(QDate(2026, 12, 13), 1000));
        QVERIFY(w.storeDay(QDate(2026, 12, 14), 20));
        QVERIFY(w.storeDay(QDate(2026, 12, 16), 3));
        QVERIFY(w.storeDay(QDate(2026, 12, 20), 400));
        QVERIFY(w.storeDay(QDate(2026, 12, 21), 5000));
        QVERIFY(w.make());
        QTEST(w.state().weekSeconds, "week");
    }

    // A goal of 0 is no goal: not on the day it is set, not after midnight either.
    void aGoalOfZeroIsNeverCelebrated()
    {
        TimerWorld w;
        w.base = QDateTime(kWednesday, QTime(23, 59, 55));
        QVERIFY(w.open({{QStringLiteral("daily_goal_seconds"), QStringLiteral("0")}}));
        QVERIFY(w.make());
        w.play();
        w.seconds(6); // past midnight
        QTRY_VERIFY(w.rows().contains(QLatin1String("2026-12-16"))); // the day change went through
        // Settling after each single second lets database answers arrive between ticks, so a goal
        // reported by either of them would be caught.
        for (int i = 0; i < 10; ++i) {
            w.seconds(1);
            w.settle();
        }
        // Makes sure that seconds were really counted; with a goal of 0 a plain "total >= goal"
        // would hold for each of these states.
        QVERIFY(w.state().todaySeconds > 0);
        for (const PracticeTimerState &s : std::as_const(w.states)) {
            QVERIFY(!s.justReachedGoal);
            QVERIFY(!s.goalReached);
        }
    }

    // Seconds counted while today's stored total is not known are added to it; the
    // stored total never goes down.
    void aStopBeforeTheReadsAnswerAddsToTheStoredTotal()
    {
        TimerWorld w;
        w.profile = 3;
        QVERIFY(w.open());
        QVERIFY(w.storeDay(kWednesday, 100));
        w.makeReading();
        w.play();
        w.seconds(3);
        w.timer->detachPlayer();
        // Nothing has run the event loop since the controller was made, so its reads are still
        // open and the 3 seconds were stopped without knowing the stored 100.
        QVERIFY(!w.timer->initialized());
        QTRY_VERIFY(w.timer->initialized());
        QCOMPARE(w.rows(), QStringLiteral("2026-12-16 103 0"));
        QCOMPARE(w.state().todaySeconds, 103); // the row read after the write is not counted twice
        QCOMPARE(w.state().weekSeconds, 103);
        w.play();
        // Counting goes on from the merged 103, so the next stop stores 105. The pushes carry the
        // merged totals too, not the bare 3 and 2.
        w.seconds(2);
        w.timer->detachPlayer();
        QCOMPARE(w.rows(), QStringLiteral("2026-12-16 105 0"));
        QTRY_COMPARE(w.push.days, (QStringList{QStringLiteral("2026-12-16 0 3 103"), QStringLiteral("2026-12-16 0 3 105")}));
    }

    void aStopAfterAFailedReadOfTodayAddsToTheStoredTotal()
    {
        TimerWorld w;
        QVERIFY(w.open());
        QVERIFY(w.storeDay(kWednesday, 100));
        w.settle();
        {
            // Today's row cannot be read while the controller starts.
            RawDb raw(w.f.path(), 5000);
            // Renaming the table from a second connection makes the controller's read fail.
            // Start-up must finish all the same, with today shown as 0, and the name has to be
            // restored before anything is written.
            QVERIFY(raw.exec(QStringLiteral("ALTER TABLE practice_days RENAME TO practice_days_away")));
            QVERIFY(w.make());
            QCOMPARE(w.state().todaySeconds, 0);
            QVERIFY(raw.exec(QStringLiteral("ALTER TABLE practice_days_away RENAME TO practice_days")));
        }
        w.play();
        w.seconds(4);
        // The controller knows only its own 4 seconds, and the stop has to add them to the stored
        // 100.
        w.timer->detachPlayer();
        QCOMPARE(w.rows(), QStringLiteral("2026-12-16 104 0"));
        w.play();
        w.seconds(1);
        // Destroying the controller while it counts stores the open second as a stop would: 104
        // becomes 105.
        w.timer.reset();
        QCOMPARE(w.rows(), QStringLiteral("2026-12-16 105 0"));
    }

    void aSmallerTotalNeverReplacesTheStoredOne()
    {
        TimerWorld w;
        QVERIFY(w.open());
        QVERIFY(w.make());
        QVERIFY(w.storeDay(kWednesday.addDays(1), 0)); // keeps the row count apart from today's
        {
            RawDb raw(w.f.path(), 5000);
            // Another writer (a pull) raised today's total after the start-up read.
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO practice_days (date, total_seconds, goal_reached) VALUES (%1, 500, 0)")
                                 .arg(QDateTime(kWednesday, QTime(0, 0)).toSecsSinceEpoch())));
        }
        // The controller still counts from the 0 it read at start-up, so it ends at 2; the stored
        // 500 is larger and stays.
        w.play();
        w.seconds(2);
        w.timer->detachPlayer();
        QCOMPARE(w.rows(), QStringLiteral("2026-12-16 500 0; 2026-12-17 0 0"));
    }

    void rowsAreWrittenAtStopAndDisposalAndPushedOnlyForAProfile()
    {
        TimerWorld w;
        QVERIFY(w.open());
        QVERIFY(w.make());
        w.play();
        w.seconds(3);
        w.timer->detachPlayer();
        QCOMPARE(w.rows(), QStringLiteral("2026-12-16 3 0"));
        QVERIFY(w.push.days.isEmpty());

        w.profile = 4;
        w.play();
        w.seconds(2);
        // While counting goes on the row keeps its old value; the two new seconds are stored only
        // when the controller is destroyed.
        QCOMPARE(w.rows(), QStringLiteral("2026-12-16 3 0"));
        w.timer.reset();
        QCOMPARE(w.rows(), QStringLiteral("2026-12-16 5 0"));

        w.profile = 4;
        // A new controller over the same database takes up the 5 seconds that the old one stored
        // on its way out.
        QVERIFY(w.make());
        QCOMPARE(w.state().todaySeconds, 5);
        w.play();
        w.seconds(1);
        w.timer->detachPlayer();
        QCOMPARE(w.rows(), QStringLiteral("2026-12-16 6 0"));
        // A single push, from the last stop. The first stop had no profile, and the write at
        // disposal is stored but not pushed, although profile 4 was already set.
        QCOMPARE(w.push.days, QStringList{QStringLiteral("2026-12-16 0 4 6")});
    }
};

// Needs an event loop for the database answers but no window system.
QTEST_GUILESS_MAIN(TestPracticeTimerController)
#include "tst_practice_timer_controller.moc"
