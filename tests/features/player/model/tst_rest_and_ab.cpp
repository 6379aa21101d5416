/*
 * Checks a state machine with two waits: a break that ends by opening another entry, and a return
 * to the start of a range. The Rig turns the machine's three callbacks into lines of text, so one
 * list shows both what happened and in which order. Time moves only when a test says so: advanceMs
 * runs the timers, and runPosted runs the turns queued for later. After a wait has ended or was
 * cancelled, the tests move time on again to show that nothing more follows.
 */
#include "features/player/model/rest_and_ab.h"

#include "fake_clock.h"

#include <QTest>

namespace {

// The machine over a hand-driven clock, with what it showed and did.
struct Rig
{
    FakeClock clock;
    QStringList events; // "rest 3", "countdown 2", "open 4", "return 1000"
    // The callbacks are, in order: the shown state changed, open an entry, return to a position.
    // They read machine and events through this, so they may run only once the Rig is built. The
    // first gets no value and asks the machine, with a break taking precedence over a countdown.
    RestAndAb machine{clock,
                      {[this] {
                           if (machine.isResting())
                               events << QStringLiteral("rest %1").arg(machine.restRemaining());
                           else if (machine.abCountdown())
                               events << QStringLiteral("countdown %1").arg(*machine.abCountdown());
                           else
                               events << QStringLiteral("idle");
                       },
                       [this](int next) { events << QStringLiteral("open %1").arg(next); },
                       [this](qint64 a) { events << QStringLiteral("return %1").arg(a); }}};
};

} // namespace

class TestRestAndAb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void restCountsDownThenOpensTheNextEntry_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QStringList>("events");
        // Starting a break reports nothing, so one second yields no "rest 1". The state is idle
        // before the entry opens, so the receiver of "open" already finds the break over.
        QTest::newRow("1 s") << 1 << QStringList{"idle", "open 4"};
        QTest::newRow("3 s") << 3 << QStringList{"rest 2", "rest 1", "idle", "open 4"};
    }
    void restCountsDownThenOpensTheNextEntry()
    {
        QFETCH(int, seconds);
        QFETCH(QStringList, events);
        Rig r;
        r.machine.startRest(4, seconds);
        QVERIFY(r.machine.isResting());
        QCOMPARE(r.machine.restRemaining(), seconds);
        // For 3 seconds this stops at 2999 ms, and the next step of 1 ms completes the break.
        r.clock.advanceMs(seconds * 1000 - 1);
        QVERIFY(!r.events.contains(QStringLiteral("open 4"))); // not a moment early
        r.clock.advanceMs(1);
        QCOMPARE(r.events, events);
        QVERIFY(!r.machine.isResting());
        QCOMPARE(r.machine.restRemaining(), 0);
        r.clock.advanceMs(10'000);
        QCOMPARE(r.events, events); // once
        // No timer may keep running once the break is over.
        QCOMPARE(r.clock.activeCount(), 0);
    }

    void endingTheRestGivesItsEntryAndStopsIt()
    {
        Rig r;
        // Without a break there is no entry to give, and the call is harmless.
        QCOMPARE(r.machine.endRest(), std::nullopt);
        r.machine.startRest(2, 10);
        r.clock.advanceMs(2000);
        QCOMPARE(r.machine.restRemaining(), 8);
        r.machine.startRest(5, 3); // a new break replaces the old one
        QCOMPARE(r.machine.restRemaining(), 3);
        QCOMPARE(r.machine.endRest(), std::optional<int>(5));
        r.clock.advanceMs(20'000);
        // "rest 9" and "rest 8" come from the first break. Neither replacing it nor ending the
        // second reports a change, and the 20 seconds after that bring no "open".
        QCOMPARE(r.events, (QStringList{"rest 9", "rest 8"}));
        QCOMPARE(r.clock.activeCount(), 0);
    }

    void returnCountsDownOrWaitsForALaterTurn_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("0 s: no countdown") << 0 << QStringList{"return 1000"};
        QTest::newRow("3 s") << 3 << QStringList{"countdown 2", "countdown 1", "idle", "return 1000"};
    }
    void returnCountsDownOrWaitsForALaterTurn()
    {
        QFETCH(int, seconds);
        QFETCH(QStringList, events);
        Rig r;
        r.machine.startReturn(1000, seconds);
        // A return of 0 seconds counts as under way too, although it has no countdown to show.
        QVERIFY(r.machine.isReturning());
        QCOMPARE(r.machine.abCountdown(), seconds ? std::optional<int>(seconds) : std::nullopt);
        if (seconds == 0) {
            QCOMPARE(r.clock.postedCount(), 1);
            QVERIFY(r.events.isEmpty()); // never within the call
            r.clock.runPosted();
        } else {
            r.clock.advanceMs(seconds * 1000);
        }
        QCOMPARE(r.events, events);
        QVERIFY(!r.machine.isReturning());
        // Both ways of waiting are run on once more, so a return made twice would show up as an
        // extra line.
        r.clock.advanceMs(10'000);
        r.clock.runPosted();
        QCOMPARE(r.events, events);
    }

    void cancelledReturnStaysAtB_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::newRow("posted") << 0;
        QTest::newRow("counting") << 2;
    }
    void cancelledReturnStaysAtB()
    {
        QFETCH(int, seconds);
        Rig r;
        r.machine.startReturn(1000, seconds);
        // The two rows cancel different things: a turn already queued on the clock and a running
        // countdown. Neither may report anything afterwards.
        r.machine.cancelReturn();
        QVERIFY(!r.machine.isReturning());
        QCOMPARE(r.machine.abCountdown(), std::nullopt);
        r.clock.advanceMs(5000);
        r.clock.runPosted();
        QVERIFY(r.events.isEmpty());

        // A return started after a cancel is the only one made, even with the old
        // one's turn still queued.
        r.machine.startReturn(1000, 0);
        r.machine.cancelReturn();
        r.machine.startReturn(2000, 0);
        // Both turns may still be queued here. The cancelled one must not take the newer return
        // for its own, or there would be a second line.
        r.clock.runPosted();
        QCOMPARE(r.events, QStringList{"return 2000"});
    }

    void theTwoWaitsAreApart()
    {
        Rig r;
        r.machine.startRest(1, 5);
        r.machine.startReturn(1000, 3);
        r.machine.cancelReturn(); // clearing the range leaves the break
        QVERIFY(r.machine.isResting());
        r.machine.startReturn(1000, 3);
        // Ends both waits without calling back, so the list stays empty even after time moves on.
        r.machine.reset(); // a new entry ends both
        QVERIFY(!r.machine.isResting());
        QVERIFY(!r.machine.isReturning());
        r.clock.advanceMs(10'000);
        r.clock.runPosted();
        QVERIFY(r.events.isEmpty());
        QCOMPARE(r.clock.activeCount(), 0);
    }

    void aQueuedReturnOutlivesNoMachine()
    {
        // The clock is declared outside the block and outlives the machine, so the queued turn
        // runs after the machine is gone. It must notice this and not touch it.
        FakeClock clock;
        bool returned = false;
        {
            RestAndAb machine(clock, {[] {}, [](int) {}, [&](qint64) { returned = true; }});
            machine.startReturn(1000, 0);
        }
        clock.runPosted();
        QVERIFY(!returned);
    }
};

QTEST_GUILESS_MAIN(TestRestAndAb)
#include "tst_rest_and_ab.moc"
