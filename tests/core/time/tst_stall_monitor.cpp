/*
 * Drives a stall monitor from a fake clock, so lateness is set by the test and compared exactly in
 * microseconds. Advancing the clock gives turns on time and fireNextLate gives a late one;
 * report() is then read.
 */
#include "core/time/stall_monitor.h"

#include "fake_clock.h"

#include <QTest>

class TestStallMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aHeldLoopIsTheLongestStall()
    {
        FakeClock clock;
        StallMonitor monitor(clock, 2000);
        clock.advanceMs(50); // the loop turns on time
        QCOMPARE(monitor.report().longestUs, 0);
        clock.fireNextLate(120'000); // a handler holds the loop for 120 ms
        const StallMonitor::Report r = monitor.report();
        QCOMPARE(r.longestUs, 120'000);
        // 50 ms at a 2 ms interval makes 25 turns, and the late one makes 26.
        QCOMPARE(r.turns, 26);
    }

    void percentileLooksPastTheRareStall()
    {
        FakeClock clock;
        StallMonitor monitor(clock, 1000);
        // Each turn comes `stall` later than the one before it would have.
        qint64 behind = 0;
        // `behind` keeps growing, so after the 40 ms stall later turns stay equally late and count
        // as no new stall.
        const auto turnAfter = [&](qint64 stall) {
            behind += stall;
            clock.fireNextLate(behind);
        };
        for (int i = 0; i < 300; ++i)
            turnAfter(0);
        turnAfter(40'000);
        for (int i = 0; i < 300; ++i)
            turnAfter(0);
        for (int i = 0; i < 6; ++i)
            turnAfter(3'000);
        // Sorted, 600 zero stalls come first, then six of 3 ms, then 40 ms; 0.99 * 607 = 600.93
        // rounds up to rank 601.
        const StallMonitor::Report r = monitor.report();
        QCOMPARE(r.turns, 607);
        QCOMPARE(r.longestUs, 40'000);
        QCOMPARE(r.p99Us, 3'000); // rank 601 of 607
    }

    void resetForgets()
    {
        FakeClock clock;
        StallMonitor monitor(clock, 2000);
        clock.fireNextLate(90'000);
        QCOMPARE(monitor.report().longestUs, 90'000);
        monitor.reset();
        clock.advanceMs(20);
        QCOMPARE(monitor.report().longestUs, 0);
        QCOMPARE(monitor.report().turns, 10);
    }
};

QTEST_GUILESS_MAIN(TestStallMonitor)
#include "tst_stall_monitor.moc"
