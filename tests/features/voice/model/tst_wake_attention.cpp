/*
 * Runs a WakeAttention against an in-memory player and a fake clock, checking that a wake lowers
 * the volume or pauses playback and that a resolved command, the timer or destruction undoes it.
 * The player's callbacks write straight into the Player, so each test declares clock and player
 * before the attention that uses them. A test triggers a step, calls settle() so future
 * continuations run, then compares the volume, the call log or the pending timers. Since the clock
 * moves by exact milliseconds, both sides of a deadline can be checked.
 */
#include "../../../support/fake_clock.h"
#include "features/voice/model/wake_attention.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace {

// Lets the continuations of ready futures run.
void settle()
{
    // One continuation may queue the next, so a single pass could stop half way along a chain;
    // five passes leave room for several links.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A player whose volume and playing state the test reads back; `calls` logs what
// the wake attention did to it.
struct Player
{
    double volume = 80;
    bool playing = true;
    bool volumeKnown = true;
    // Makes the pause callback log its attempt and then return a failed future, with `playing`
    // left true.
    bool failPause = false;
    QStringList calls;

    // The lambdas capture `this`, so the Player must stay at its address for as long as the
    // returned callbacks are in use.
    WakeAttentionPlayer callbacks()
    {
        return {
            [this]() -> std::optional<double> {
                if (!volumeKnown)
                    return std::nullopt;
                return volume;
            },
            [this](double v) {
                volume = v;
                calls << QStringLiteral("volume %1").arg(v);
                return QtFuture::makeReadyFuture();
            },
            [this] { return playing; },
            [this] {
                calls << "pause";
                if (failPause)
                    return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("gone")));
                playing = false;
                return QtFuture::makeReadyFuture();
            },
            [this] {
                calls << "play";
                playing = true;
                return QtFuture::makeReadyFuture();
            },
        };
    }
};

} // namespace

class TestWakeAttention : public QObject
{
    Q_OBJECT
private slots:
    void duckingAndItsRestore_data()
    {
        QTest::addColumn<int>("duckPercent");
        QTest::addColumn<bool>("byCommand");
        QTest::addColumn<double>("ducked");
        QTest::newRow("30 %, restored by the command") << 30 << true << 24.0;
        QTest::newRow("30 %, restored by the timer") << 30 << false << 24.0;
        // 150 % of 80 is 120, above the top of the range. Expecting 100 shows that the resulting
        // volume is clamped; clamping the percentage instead would leave 80.
        QTest::newRow("150 % clamps to 100") << 150 << false << 100.0;
    }
    void duckingAndItsRestore()
    {
        QFETCH(int, duckPercent);
        QFETCH(bool, byCommand);
        QFETCH(double, ducked);
        FakeClock clock;
        Player player;
        WakeAttention attention(player.callbacks(), WakeAttentionMode::duckVolume, duckPercent, 4, clock);
        attention.onWakeDetected();
        settle();
        QCOMPARE(player.volume, ducked);
        if (byCommand) {
            attention.onCommandResolved();
            settle();
        } else {
            clock.advanceMs(3999);
            settle();
            QCOMPARE(player.volume, ducked);
            clock.advanceMs(1);
            settle();
        }
        QCOMPARE(player.volume, 80.0);
        QVERIFY(!attention.held());
        // Resolving by command must also cancel the 4 s timer, which would otherwise still be
        // counted here.
        QCOMPARE(clock.activeCount(), 0);
    }

    void secondWake150msLater_data()
    {
        QTest::addColumn<bool>("firstHeld");
        QTest::newRow("first held: restarts the timer") << true;
        QTest::newRow("first not held: ignored") << false;
    }
    void secondWake150msLater()
    {
        QFETCH(bool, firstHeld);
        FakeClock clock;
        Player player;
        WakeAttention attention(player.callbacks(), WakeAttentionMode::duckVolume, 30, 4, clock);
        attention.onWakeDetected();
        settle();
        if (!firstHeld) {
            attention.onCommandResolved();
            settle();
        }
        clock.advanceMs(150);
        // Taken after the first wake, and its restore where there is one, so the comparison below
        // sees just what the second wake adds.
        const QStringList before = player.calls;
        attention.onWakeDetected();
        settle();
        QCOMPARE(player.calls, before); // nothing ducked twice
        if (firstHeld) {
            // The restore now comes 4 s after the second wake.
            clock.advanceMs(3999);
            settle();
            // This is 4149 ms after the first wake; had its timer kept running, the volume would
            // be back at 80.
            QCOMPARE(player.volume, 24.0);
            clock.advanceMs(1);
            settle();
            QCOMPARE(player.volume, 80.0);
        } else {
            QVERIFY(!attention.held());
            QCOMPARE(clock.activeCount(), 0);
        }
    }

    void pauseModeResumesBeforeTheCommand()
    {
        FakeClock clock;
        Player player;
        WakeAttention attention(player.callbacks(), WakeAttentionMode::pause, 30, 4, clock);
        attention.onWakeDetected();
        settle();
        QCOMPARE(player.calls, QStringList{"pause"});
        // The returned future finishes once playback has resumed, so a caller can wait for it
        // before carrying out the command.
        QFuture<void> resolved = attention.onCommandResolved();
        settle();
        QVERIFY(resolved.isFinished());
        QCOMPARE(player.calls, (QStringList{"pause", "play"}));
    }

    void pauseModeWhilePausedHoldsWithoutTouchingThePlayer()
    {
        FakeClock clock;
        Player player;
        // With nothing playing there is nothing to resume, yet the wake still counts as held until
        // its time is up.
        player.playing = false;
        WakeAttention attention(player.callbacks(), WakeAttentionMode::pause, 30, 4, clock);
        attention.onWakeDetected();
        settle();
        QVERIFY(attention.held());
        clock.advanceMs(1000);
        attention.onWakeDetected(); // only restarts the timer
        // The second wake at 1000 ms moved the end to 5000 ms, which this step reaches exactly.
        clock.advanceMs(4000);
        settle();
        QVERIFY(player.calls.isEmpty());
        QVERIFY(!attention.held());
    }

    void restoreSecondsZeroOrBelowRestoresOnTheNextTurn_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::newRow("0") << 0;
        QTest::newRow("negative") << -3;
    }
    void restoreSecondsZeroOrBelowRestoresOnTheNextTurn()
    {
        QFETCH(int, seconds);
        FakeClock clock;
        Player player;
        WakeAttention attention(player.callbacks(), WakeAttentionMode::pause, 30, seconds, clock);
        attention.onWakeDetected();
        settle();
        // The delay asked of the clock is 0 for both rows, so -3 seconds is raised to zero before
        // it gets there.
        QCOMPARE(clock.requestedUs().last(), qint64(0));
        clock.advanceMs(0);
        settle();
        QCOMPARE(player.calls, (QStringList{"pause", "play"}));
    }

    void failuresReachTheCallerAndFreeTheNextWake()
    {
        FakeClock clock;
        Player player;
        // Without a current volume there is no base for the percentage, so ducking has to fail.
        player.volumeKnown = false;
        WakeAttention duck(player.callbacks(), WakeAttentionMode::duckVolume, 30, 4, clock);
        QFuture<void> failed = duck.onWakeDetected();
        settle();
        QVERIFY(failed.isFinished());
        // waitForFinished() rethrows the exception stored in the future.
        QVERIFY_THROWS_EXCEPTION(std::exception, failed.waitForFinished());
        QVERIFY(!duck.held());

        player.failPause = true;
        WakeAttention pause(player.callbacks(), WakeAttentionMode::pause, 30, 4, clock);
        QFuture<void> refused = pause.onWakeDetected();
        settle();
        QVERIFY_THROWS_EXCEPTION(std::exception, refused.waitForFinished());
        // Not busy any more: a later wake is handled.
        player.failPause = false;
        clock.advanceMs(500);
        pause.onWakeDetected(); // held from the first: only the timer
        clock.advanceMs(4000);
        settle();
        QCOMPARE(player.calls.count("play"), 0); // the pause never took effect
    }

    void disposalGivesBackWhatWasHeld()
    {
        FakeClock clock;
        Player player;
        {
            WakeAttention duck(player.callbacks(), WakeAttentionMode::duckVolume, 30, 4, clock);
            duck.onWakeDetected();
            settle();
            QCOMPARE(player.volume, 24.0);
        }
        // There is no settle() after the scope, so the destructor itself must have set the volume
        // back before returning.
        QCOMPARE(player.volume, 80.0);
        QCOMPARE(clock.activeCount(), 0);
        {
            WakeAttention pause(player.callbacks(), WakeAttentionMode::pause, 30, 4, clock);
            pause.onWakeDetected();
            settle();
        }
        // The log also holds the first half's volume calls, hence the look at the last entry
        // alone.
        QCOMPARE(player.calls.last(), QStringLiteral("play"));
        QVERIFY(player.playing);
    }
};

QTEST_GUILESS_MAIN(TestWakeAttention)
#include "tst_wake_attention.moc"
