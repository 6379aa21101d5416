#include "core/time/clock.h"

#include "fake_clock.h"

#include <QPointer>
#include <QTest>

namespace {
// Waits for a timer due after anything already due on the real clock, so a
// timer that should have died would have fired before it.
void settleRealTimers()
{
    QtClock marker;
    bool done = false;
    auto t = marker.singleShot(20'000, [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
}
} // namespace

class TestClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Owners that keep their own clock rely on this: a coroutine waiting on a
    // gone owner's clock must never resume.
    void pendingWorkDiesWithTheClock()
    {
        int fired = 0;
        std::unique_ptr<ClockTimer> single, periodic;
        {
            QtClock clock;
            single = clock.singleShot(0, [&] { ++fired; });
            periodic = clock.periodic(1000, [&] { ++fired; });
            clock.post([&] { ++fired; });
        }
        settleRealTimers();
        QCOMPARE(fired, 0);
        single.reset(); // handles outliving their clock are inert
        periodic.reset();
    }

    void clockMayGoFromWithinItsOwnTimeout()
    {
        auto clock = std::make_unique<QtClock>();
        bool fired = false;
        int otherFired = 0;
        auto other = clock->singleShot(1000, [&] { ++otherFired; });
        auto timer = clock->singleShot(0, [&] {
            clock.reset();
            fired = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(fired, 10000);
        settleRealTimers();
        QCOMPARE(otherFired, 0);
        timer.reset();
        other.reset();
    }

    void processClockIsOneForever()
    {
        Clock &a = QtClock::process();
        QCOMPARE(&QtClock::process(), &a);
        bool fired = false;
        auto t = a.singleShot(0, [&] { fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fired, 10000);
    }

    void whileAliveFiresOnceUnlessTheOwnerWent_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("fires");
        QTest::newRow("owner stays") << "stays" << 1;
        QTest::newRow("owner goes first") << "goes" << 0;
        QTest::newRow("fire deletes the owner") << "deleted by fire" << 1;
    }
    void whileAliveFiresOnceUnlessTheOwnerWent()
    {
        QFETCH(QString, ending);
        FakeClock clock;
        auto *owner = new QObject;
        QPointer<QObject> alive(owner);
        int fires = 0;
        singleShotWhileAlive(clock, owner, 5000, [&] {
            ++fires;
            if (ending == "deleted by fire")
                delete owner;
        });
        clock.advanceUs(4999);
        QCOMPARE(fires, 0);
        if (ending == "goes")
            delete owner;
        QCOMPARE(clock.activeCount(), ending == "goes" ? 0 : 1);
        clock.advanceUs(10'000);
        QTEST(fires, "fires");
        QCOMPARE(clock.activeCount(), 0);
        if (alive) {
            QVERIFY(alive->children().isEmpty()); // the holder went after firing
            delete alive.data();
        }
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
