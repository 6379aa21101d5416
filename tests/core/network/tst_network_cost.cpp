/*
 * Steps a fake clock by hand to check when NetworkCostStream reports the cost, then checks that a
 * Scope runs the stream on its own clock and that currentNetworkCost follows it.
 */
#include "core/network/network_cost.h"

#include "fake_clock.h"

#include <QSignalSpy>
#include <QTest>

class TestNetworkCost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unmeteredAtOnceThenEvery30s()
    {
        FakeClock clock;
        NetworkCostStream stream(clock);
        QCOMPARE(stream.value(), std::optional<NetworkCost>(NetworkCost::unmetered));
        QSignalSpy spy(&stream, &NetworkCostStream::changed);
        clock.advanceToMs(29'999);
        QCOMPARE(spy.size(), 0);
        clock.advanceToMs(30'000);
        QCOMPARE(spy.size(), 1);
        // One step from 30 000 to 90 000 passes the ticks at 60 000 and 90 000, so the count goes
        // from 1 to 3; a long jump must not merge them.
        clock.advanceToMs(90'000);
        QCOMPARE(spy.size(), 3);
        QCOMPARE(spy.last().first().value<NetworkCost>(), NetworkCost::unmetered);
        QCOMPARE(clock.activeCount(), 1);
    }

    // The scope's stream ticks on the scope's clock.
    void scopeStreamRunsOnTheScopeClock()
    {
        Scope scope;
        // Set before the clock is first asked for, since the static_cast below is valid only if
        // the scope built a FakeClock.
        scope.override(clockProvider, [](Scope &) { return std::make_unique<FakeClock>(); });
        auto &clock = static_cast<FakeClock &>(scope.get(clockProvider));
        QSignalSpy spy(&scope.get(networkCostProvider), &NetworkCostStream::changed);
        clock.advanceMs(NetworkCostStream::kPeriodMs);
        QCOMPARE(spy.size(), 1);
    }

    // The sync engine's cost hook reads the scope's latest value, unknown until the stream exists.
    void currentCostOfAScope()
    {
        Scope scope;
        QCOMPARE(currentNetworkCost(scope), NetworkCost::unknown);
        scope.get(networkCostProvider);
        QCOMPARE(currentNetworkCost(scope), NetworkCost::unmetered);
    }
};

QTEST_GUILESS_MAIN(TestNetworkCost)
#include "tst_network_cost.moc"
