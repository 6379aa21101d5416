/*
 * Checks that MetronomeDriver keeps the audible clicks and the beat signal in step, with both time
 * and sound faked. Rig joins a FakeClock, a real MetronomeAudio over bindings that write to a call
 * log, and a driver that asks for its audio through a function. A test calls the driver, moves the
 * clock by hand, then compares the log, the number of beat signals and the timers still pending.
 * The log is one static list shared by the whole program, so a new Rig empties it.
 */
#include "features/metronome/model/metronome_audio.h"
#include "features/metronome/model/metronome_driver.h"

#include "fake_clock.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The click engine library as a call log.
QStringList &calls()
{
    // Static, so that the binding lambdas below, which capture nothing, can still reach the log.
    static QStringList c;
    return c;
}

const TonmillBindings *bindings()
{
    static TonmillBindings b = [] {
        TonmillBindings t;
        t.init = [] { return std::int32_t(0); };
        t.shutdown = [] { return std::int32_t(0); };
        // The float is widened for arg, which prints six significant digits, so 0.6f reads 0.6 in
        // the log and not 0.60000002.
        t.startMetronome = [](std::uint32_t bpm, std::uint8_t s, float v) {
            calls() << QStringLiteral("start %1 %2 %3").arg(bpm).arg(s).arg(double(v));
            return std::int32_t(0);
        };
        t.stopMetronome = [] { calls() << QStringLiteral("stop"); return std::int32_t(0); };
        t.setMetronomeBpm = [](std::uint32_t bpm) { calls() << QStringLiteral("bpm %1").arg(bpm); return std::int32_t(0); };
        // Sound and volume changes succeed but leave no line, so comparing the last entry sees
        // just starts, stops, tempo changes and clicks.
        t.setMetronomeSound = [](std::uint8_t) { return std::int32_t(0); };
        t.setMetronomeVolume = [](float) { return std::int32_t(0); };
        t.playOneshot = [](std::uint8_t s, float) { calls() << QStringLiteral("click %1").arg(s); return std::int32_t(0); };
        t.lastError = []() -> const char * { return nullptr; };
        return t;
    }();
    return &b;
}

struct Rig
{
    FakeClock clock;
    MetronomeAudio audio{&bindings};
    int audioAsked = 0;
    bool withAudio = true;
    // Members are built in this order and destroyed in reverse, so the clock and the audio outlive
    // the driver that uses them. The lambda reads withAudio when it is called, which lets a test
    // take the engine away after the rig is built.
    MetronomeDriver driver{clock,
                           [this]() -> MetronomeAudio * {
                               ++audioAsked;
                               return withAudio ? &audio : nullptr;
                           },
                           [] { return MetronomeSound::woodBlock; }};
    QSignalSpy beats{&driver, &MetronomeDriver::beat};
    Rig() { calls().clear(); }
};

} // namespace

class TestMetronomeDriver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clicksAndBeatsStartAndStopTogether()
    {
        Rig r;
        r.driver.stop(); // nothing started: the engine is not made for it
        QCOMPARE(r.audioAsked, 0);
        r.driver.start(120, 100);
        QCOMPARE(calls(), QStringList{"start 120 2 0.6"});
        QCOMPARE(r.beats.size(), 1); // the first beat at once
        QVERIFY(r.driver.isBeating());
        // At 120 bpm a beat falls every 500 ms, so this adds the beats at 500 and 1000 ms to the
        // first one.
        r.clock.advanceMs(1000);
        QCOMPARE(r.beats.size(), 3);
        r.driver.setBpm(60); // the grid starts again from now
        QCOMPARE(calls().last(), QStringLiteral("bpm 60"));
        QCOMPARE(r.beats.size(), 4);
        // One beat at 60 bpm is 1,000,000 us, counted from the change of tempo and not from the
        // old grid.
        QCOMPARE(r.clock.nextDueUs(), std::optional<qint64>(r.clock.nowUs() + 1'000'000));
        r.driver.holdBeats(); // the clicks go on
        QVERIFY(!r.driver.isBeating());
        QCOMPARE(calls().last(), QStringLiteral("bpm 60"));
        r.driver.start(90, 100);
        r.driver.stop();
        QCOMPARE(calls().last(), QStringLiteral("stop"));
        QVERIFY(!r.driver.isBeating());
        // Counted after the stop: a timer left running at 90 bpm would add seven beats in the next
        // five seconds.
        const int count = int(r.beats.size());
        r.clock.advanceMs(5000);
        QCOMPARE(r.beats.size(), count);
        QCOMPARE(r.clock.activeCount(), 0);
        QCOMPARE(r.audioAsked, 1); // the engine is asked for once
    }

    void clicksSitUnderThePlayersVolume_data()
    {
        // The volume is held to 0..100 and scaled so that 100 gives 0.6: 50 gives 0.3, 150 counts
        // as 100 and -5 as 0.
        QTest::addColumn<double>("volume");
        QTest::addColumn<double>("click");
        QTest::newRow("full") << 100.0 << 0.6;
        QTest::newRow("half") << 50.0 << 0.3;
        QTest::newRow("silent") << 0.0 << 0.0;
        QTest::newRow("above is held") << 150.0 << 0.6;
        QTest::newRow("below is held") << -5.0 << 0.0;
    }
    void clicksSitUnderThePlayersVolume()
    {
        QFETCH(double, volume);
        QFETCH(double, click);
        // QCOMPARE allows doubles a tiny relative error, so 0.3 need not match to the last bit,
        // but an expected 0 must come out as exactly 0.
        QCOMPARE(MetronomeDriver::clickVolume(volume), click);
    }

    void beatsComeWithoutAClickEngine()
    {
        Rig r;
        // The driver now gets a null audio. It still beats at 0 and 500 ms and counts a tap.
        r.withAudio = false;
        r.driver.start(120, 100);
        r.clock.advanceMs(500);
        QCOMPARE(r.beats.size(), 2);
        QCOMPARE(r.driver.tap(1000), 1);
        r.driver.stop();
        QVERIFY(calls().isEmpty());
    }

    void tapSyncCollectsTapsAndClicksEach_data()
    {
        QTest::addColumn<QList<qint64>>("taps");
        QTest::addColumn<std::optional<TapSyncResult>>("result");
        // Four taps span 1500 ms over three gaps, which is 500 ms a beat or 120 bpm; the first tap
        // is the offset.
        QTest::newRow("120") << QList<qint64>{1000, 1500, 2000, 2500} << std::optional(TapSyncResult{120, 1000});
        QTest::newRow("one tap") << QList<qint64>{1000} << std::optional<TapSyncResult>();
        QTest::newRow("none") << QList<qint64>{} << std::optional<TapSyncResult>();
    }
    void tapSyncCollectsTapsAndClicksEach()
    {
        QFETCH(QList<qint64>, taps);
        QFETCH(std::optional<TapSyncResult>, result);
        Rig r;
        r.driver.start(100, 100);
        r.driver.beginTapSync();
        QVERIFY(r.driver.isTapSyncRunning());
        QCOMPARE(calls().last(), QStringLiteral("stop")); // no clicks while tapping
        QVERIFY(!r.driver.isBeating());
        // tap returns the number of taps so far and plays one click, with the same sound number 2
        // that start was given.
        for (int i = 0; i < taps.size(); ++i)
            QCOMPARE(r.driver.tap(taps[i]), i + 1);
        QCOMPARE(r.driver.taps(), taps);
        QCOMPARE(calls().filter("click 2").size(), taps.size());
        // Taking the result empties the taps but leaves the session open. endTapSync returns true
        // just for the call that ended a session.
        QCOMPARE(r.driver.takeTapResult(), result);
        QVERIFY(r.driver.taps().isEmpty());
        QVERIFY(r.driver.isTapSyncRunning()); // until its owner ends it
        QVERIFY(r.driver.endTapSync());
        QVERIFY(!r.driver.endTapSync());
        QVERIFY(!r.driver.isTapSyncRunning());
        r.driver.beginTapSync();
        r.driver.tap(10);
        QVERIFY(r.driver.endTapSync()); // cancelled: the taps go too
        QVERIFY(r.driver.taps().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMetronomeDriver)
#include "tst_metronome_driver.moc"
