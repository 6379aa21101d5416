/*
 * Checks two parts of the player that need no engine: the rule that decides whether the light copy
 * of a video is used, and the clock over real Qt timers. The rule is run as a table, one row per
 * case. The clock test spins the real event loop, so it proves order and cancellation, not exact
 * delays.
 */
#include "features/player/model/player_seams.h"

#include "../player_fakes.h"

#include <QTest>

class TestPlayerLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lightCopyChoice_data()
    {
        QTest::addColumn<DownloadQuality>("quality");
        QTest::addColumn<std::optional<NetworkCost>>("cost");
        QTest::addColumn<std::optional<double>>("speed");
        QTest::addColumn<bool>("light");
        QTest::newRow("light") << DownloadQuality::light << std::optional(NetworkCost::unmetered) << std::optional(9e9) << true;
        // Normal quality still gives the light copy when the network is metered, even with no
        // speed measured.
        QTest::newRow("metered beats normal") << DownloadQuality::normal << std::optional(NetworkCost::metered)
                                              << std::optional<double>() << true;
        // The speed of 1.0 is far below the limit of the automatic rows, yet the answer is false:
        // normal quality does not look at speed.
        QTest::newRow("no cost yet counts as unknown") << DownloadQuality::normal << std::optional<NetworkCost>()
                                                       << std::optional(1.0) << false;
        QTest::newRow("auto without speed") << DownloadQuality::automatic << std::optional(NetworkCost::unknown)
                                            << std::optional<double>() << false;
        // This row and the next fix the limit as exclusive: exactly 2,000,000 keeps the full copy,
        // one less takes the light one.
        QTest::newRow("auto at 2,000,000") << DownloadQuality::automatic << std::optional(NetworkCost::unmetered)
                                           << std::optional(2'000'000.0) << false;
        QTest::newRow("auto at 1,999,999") << DownloadQuality::automatic << std::optional(NetworkCost::unmetered)
                                           << std::optional(1'999'999.0) << true;
    }
    void lightCopyChoice()
    {
        QFETCH(DownloadQuality, quality);
        QFETCH(std::optional<NetworkCost>, cost);
        QFETCH(std::optional<double>, speed);
        QFETCH(bool, light);
        QCOMPARE(chooseLightCopy(quality, cost, speed), light);
    }

    void qtTimersPostLaterAndCancelFromWithin()
    {
        QtClock timers;
        bool ran = false;
        timers.post([&] { ran = true; });
        QVERIFY(!ran); // never within the caller
        QTRY_VERIFY(ran);

        int ticks = 0;
        std::unique_ptr<ClockTimer> periodic;
        // Declared before it is assigned because the callback captures it by reference and
        // destroys the timer from inside its own tick.
        periodic = timers.periodic(1000, [&] {
            if (++ticks == 3)
                periodic.reset(); // cancelled from its own tick
        });
        QTRY_COMPARE(ticks, 3);
        // A later marker: a timer still running would have ticked before it.
        bool shot = false;
        auto single = timers.singleShot(5000, [&] { shot = true; });
        QTRY_VERIFY(shot);
        QCOMPARE(ticks, 3);

        bool cancelled = false, marker = false;
        auto never = timers.singleShot(0, [&] { cancelled = true; });
        never.reset();
        // Its delay is longer than the cancelled timer's 0, so that one would have fired before
        // the marker.
        auto after = timers.singleShot(1000, [&] { marker = true; });
        QTRY_VERIFY(marker);
        QVERIFY(!cancelled);
        QVERIFY(timers.nowUs() > 0);
    }
};

QTEST_GUILESS_MAIN(TestPlayerLogic)
#include "tst_player_logic.moc"
