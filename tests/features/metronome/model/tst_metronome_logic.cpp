/*
 * Checks the arithmetic behind the metronome without the driver or any sound: turning tap times in
 * milliseconds into a tempo and an offset, and placing beats on a fixed grid in microseconds.
 * tapSyncResult is a plain function tested by table. BeatGrid takes a clock and a callback, so the
 * tests drive it with a FakeClock that can fire timers late, then read the next due time to see
 * that lateness does not build up.
 */
#include "features/metronome/model/beat_grid.h"
#include "features/metronome/model/tap_sync.h"

#include "fake_clock.h"

#include <QTest>

class TestMetronomeLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tapsGiveTempoAndOffset_data()
    {
        QTest::addColumn<QList<qint64>>("taps");
        QTest::addColumn<std::optional<TapSyncResult>>("result");
        QTest::newRow("120") << QList<qint64>{1000, 1500, 2000, 2500} << std::optional(TapSyncResult{120, 1000});
        // The gaps are 400, 700 and 400 ms; their mean is 1500 / 3 = 500 ms, so 120 bpm.
        QTest::newRow("uneven taps use the mean") << QList<qint64>{0, 400, 1100, 1500} << std::optional(TapSyncResult{120, 0});
        // A gap of 2000 ms is 30 bpm, which is raised to the lowest tempo, 40. The next row is
        // lowered to 240 in the same way.
        QTest::newRow("30 bpm held to 40") << QList<qint64>{1000, 3000} << std::optional(TapSyncResult{40, 1000});
        QTest::newRow("600 bpm held to 240") << QList<qint64>{100, 200} << std::optional(TapSyncResult{240, 100});
        QTest::newRow("one tap") << QList<qint64>{1000} << std::optional<TapSyncResult>();
        QTest::newRow("none") << QList<qint64>{} << std::optional<TapSyncResult>();
        // A span of zero or less has no tempo to give, so the answer is empty and not a value held
        // to the limits.
        QTest::newRow("no time spanned") << QList<qint64>{500, 500, 500} << std::optional<TapSyncResult>();
        QTest::newRow("backwards") << QList<qint64>{2000, 1000} << std::optional<TapSyncResult>();
        // The offset stops at the largest signed 32-bit value, while the tempo still comes from
        // the true 500 ms between the taps.
        QTest::newRow("offset capped") << QList<qint64>{5'000'000'000LL, 5'000'000'500LL}
                                       << std::optional(TapSyncResult{120, 2147483647});
    }
    void tapsGiveTempoAndOffset()
    {
        QFETCH(QList<qint64>, taps);
        QFETCH(std::optional<TapSyncResult>, result);
        QCOMPARE(tapSyncResult(taps), result);
    }

    void beatsStayOnTheAnchorGrid_data()
    {
        QTest::addColumn<int>("bpm");
        QTest::addColumn<qint64>("interval");
        QTest::newRow("120") << 120 << qint64(500'000);
        // 60,000,000 / 90 is 666,666.67, rounded to the nearest microsecond; 41 bpm rounds up from
        // 1,463,414.63.
        QTest::newRow("90") << 90 << qint64(666'667);
        QTest::newRow("240") << 240 << qint64(250'000);
        QTest::newRow("41") << 41 << qint64(1'463'415);
    }
    void beatsStayOnTheAnchorGrid()
    {
        QFETCH(int, bpm);
        QFETCH(qint64, interval);
        QCOMPARE(BeatGrid::intervalUs(bpm), interval);
        FakeClock timers;
        QList<qint64> beats;
        BeatGrid grid(timers, [&] { beats << timers.nowUs(); });
        grid.start(bpm);
        // The fake clock stands still between calls, so now is still the moment of start.
        const qint64 anchor = timers.nowUs();
        QCOMPARE(beats, QList<qint64>{anchor}); // the first beat at once
        // Every timer fires late by a varying amount; each next wait is shortened.
        const qint64 lateness[] = {30'000, 5'000, 0, 17'000, 1, 29'999};
        // The delays add up to 82,000 us. Timing each wait from the late firing would leave the
        // grid that far off; here beat n is aimed at anchor + n * interval, so the next due time
        // shows none of it.
        for (qint64 late : lateness)
            QVERIFY(timers.fireNextLate(late));
        QCOMPARE(beats.size(), 7);
        QCOMPARE(timers.nextDueUs(), std::optional<qint64>(anchor + 7 * interval));
        // A timer later than a whole beat fires the missed beat at once, then the grid holds.
        QVERIFY(timers.fireNextLate(interval + 1000));
        // The timer fired at anchor + 8 * interval + 1000, already past beat 8, so that beat is
        // due now. Once it has fired, the next wait aims at beat 9.
        QCOMPARE(timers.nextDueUs(), std::optional<qint64>(timers.nowUs()));
        QVERIFY(timers.fireNextLate(0));
        QCOMPARE(timers.nextDueUs(), std::optional<qint64>(anchor + 9 * interval));
        grid.stop();
        QVERIFY(!grid.isRunning());
        QCOMPARE(timers.activeCount(), 0);
    }

    void beatCanStopOrRestartTheGridFromWithin()
    {
        FakeClock timers;
        int beats = 0;
        BeatGrid *self = nullptr;
        // The callback needs the grid, which is not built yet when the lambda is written, hence
        // the pointer. It must be set before start, because start calls the callback at once.
        BeatGrid grid(timers, [&] {
            if (++beats == 3)
                self->stop();
        });
        self = &grid;
        grid.start(120);
        timers.advanceMs(5000);
        // Beats fall at 0, 500 and 1000 ms, and the third stops the grid from inside its own
        // callback. Arming the next timer after that callback returned would leave one active.
        QCOMPARE(beats, 3);
        QCOMPARE(timers.activeCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMetronomeLogic)
#include "tst_metronome_logic.moc"
