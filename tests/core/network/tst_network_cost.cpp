#include "core/network/network_cost.h"

#include "../widgets/virtual_timers.h"

#include <QSignalSpy>
#include <QTest>

class TestNetworkCost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unmeteredAtOnceThenEvery30s()
    {
        auto timers = std::make_unique<VirtualTimers>();
        VirtualTimers *clock = timers.get();
        NetworkCostStream stream(std::move(timers));
        QCOMPARE(stream.value(), std::optional<NetworkCost>(NetworkCost::unmetered));
        QSignalSpy spy(&stream, &NetworkCostStream::changed);
        clock->advanceTo(29'999);
        QCOMPARE(spy.size(), 0);
        clock->advanceTo(30'000);
        QCOMPARE(spy.size(), 1);
        clock->advanceTo(90'000);
        QCOMPARE(spy.size(), 3);
        QCOMPARE(spy.last().first().value<NetworkCost>(), NetworkCost::unmetered);
        QCOMPARE(clock->pending(), std::size_t(1));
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
