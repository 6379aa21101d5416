/*
 * Drives the metronome without sound or real time: clicks land as text in ClickLog, and timers
 * fire only when a test moves the fake clock. Each test sets the shared PlayerState first and then
 * calls the metronome, which reads that state to decide whether clicks start, stop or stay as they
 * are. The click log and the count of announced beats are checked separately, because a beat can
 * be withheld while the timer behind it still runs.
 */
#include "features/player/model/player_metronome.h"

#include "../player_fakes.h"

#include <QTest>

namespace {

// The metronome over the click log and a hand-driven clock; beats counts the
// flips it announced.
struct Rig
{
    FakeClock clock;
    MetronomeAudio audio{&ClickLog::bindings};
    PlayerState state;
    // Holds the clock and the state and reaches the audio through a callback, so it is declared
    // after all three and destroyed before them.
    PlayerMetronome metronome{clock, [this] { return &audio; }, [] { return MetronomeSound::woodBlock; }, state};
    int beats = 0;

    Rig()
    {
        // The log is static and outlives a Rig, so lines from an earlier test or data row would
        // otherwise be counted here.
        ClickLog::calls().clear();
        state.metronomeEnabled = true;
        state.metronomeBpm = 100;
        state.volume = 50;
        QObject::connect(&metronome, &PlayerMetronome::beat, [this] { ++beats; });
    }
    // Keeps only the start and stop lines, in order, so other calls to the audio do not disturb a
    // comparison.
    QStringList clicks() const { return ClickLog::calls().filter(QRegularExpression("^(start|stop)")); }
};

} // namespace

class TestPlayerMetronome : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row names a moment that could start the clicks and what may hold them back: the setting
    // being off, a countdown or a running tap sync.
    void clicksFollowTheMoment_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("countdown");
        QTest::addColumn<bool>("tapping");
        QTest::addColumn<bool>("starts");
        QTest::newRow("entry opens") << "open" << true << false << false << true;
        QTest::newRow("entry opens, off") << "open" << false << false << false << false;
        QTest::newRow("entry opens in a countdown") << "open" << true << true << false << false;
        QTest::newRow("media plays") << "media plays" << true << false << false << true;
        QTest::newRow("media plays while tapping") << "media plays" << true << false << true << false;
        QTest::newRow("media plays in a countdown") << "media plays" << true << true << false << false;
        QTest::newRow("page starts content") << "page starts" << true << false << false << true;
        // Differs from the row above only in that content was already playing. For a page that is
        // no new start, so nothing clicks even though no grid is running yet.
        QTest::newRow("page still plays content") << "page same" << true << false << false << false;
        QTest::newRow("back at A") << "at A" << true << false << false << true;
        QTest::newRow("back at A while tapping") << "at A" << true << false << true << false;
        QTest::newRow("switched on") << "setting" << true << false << false << true;
        QTest::newRow("switched on in a countdown") << "setting" << true << true << false << false;
    }
    void clicksFollowTheMoment()
    {
        QFETCH(QString, moment);
        QFETCH(bool, enabled);
        QFETCH(bool, countdown);
        QFETCH(bool, tapping);
        QFETCH(bool, starts);
        Rig r;
        r.state.metronomeEnabled = enabled;
        r.state.abCountdown = countdown ? std::optional<int>(2) : std::nullopt;
        if (tapping)
            r.metronome.beginTapSync();
        // Drops whatever beginTapSync logged, so the count below belongs to the moment alone.
        ClickLog::calls().clear();
        r.state.isPlaying = true;
        if (moment == QLatin1String("open"))
            r.metronome.entryOpened();
        else if (moment == QLatin1String("media plays"))
            r.metronome.activityChanged(false, true);
        else if (moment == QLatin1String("page starts"))
            r.metronome.activityChanged(false, false);
        else if (moment == QLatin1String("page same"))
            r.metronome.activityChanged(true, false);
        else if (moment == QLatin1String("at A"))
            r.metronome.returnedToA();
        else
            r.metronome.settingChanged();
        // Compares the exact number, so a moment that started the grid twice would fail as well.
        QCOMPARE(ClickLog::calls().filter("start").size(), starts ? 1 : 0);
        if (starts)
            QCOMPARE(ClickLog::calls().filter("start").first(), QStringLiteral("start 100 2 0.3"));
    }

    void pausesStopAndARunningGridIsNotRestarted()
    {
        Rig r;
        r.state.isPlaying = true;
        r.metronome.activityChanged(false, true);
        // Media player reports count every time (second argument true), so this one is acted on
        // too; the single start line shows that the running grid was left alone.
        r.metronome.activityChanged(true, true); // another report while playing
        QCOMPARE(r.clicks(), QStringList{"start 100 2 0.3"});
        // isPlaying stays true here: the clicks must stop because the content is not active, not
        // because playback paused.
        r.state.ytContentActive = false; // an advert on the page
        r.metronome.activityChanged(true, false);
        QCOMPARE(r.clicks(), (QStringList{"start 100 2 0.3", "stop"}));
        // No timer may be left behind, or beats would go on after the clicks stopped.
        QCOMPARE(r.clock.activeCount(), 0);
    }

    void noBeatShowsDuringACountdownOrAfterRelease()
    {
        Rig r;
        r.metronome.entryOpened();
        // Taken after opening, as the opening may already have announced a beat; the checks below
        // count from here.
        const int first = r.beats;
        QVERIFY(r.clock.fireNextLate(0));
        QCOMPARE(r.beats, first + 1);
        r.state.abCountdown = 3;
        // A timer was still there to fire, so the grid runs on under the countdown and only the
        // announcement is held back.
        QVERIFY(r.clock.fireNextLate(0));
        QCOMPARE(r.beats, first + 1);
        // With the countdown gone, the silence checked below can only come from the release.
        r.state.abCountdown.reset();
        r.metronome.release();
        QCOMPARE(r.clock.activeCount(), 0);
        ClickLog::calls().clear();
        r.metronome.entryOpened();
        r.metronome.settingChanged();
        r.metronome.returnedToA();
        QVERIFY(ClickLog::calls().filter("start").isEmpty());
        QCOMPARE(r.clock.activeCount(), 0);
    }

    // Ending a tap sync starts the clicks only if the media plays and no countdown runs at that
    // moment.
    void tapSyncEndsIntoClicksOnlyWhilePlaying_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("countdown");
        QTest::addColumn<bool>("starts");
        QTest::newRow("playing") << true << false << true;
        QTest::newRow("paused") << false << false << false;
        QTest::newRow("in a countdown") << true << true << false;
    }
    void tapSyncEndsIntoClicksOnlyWhilePlaying()
    {
        QFETCH(bool, playing);
        QFETCH(bool, countdown);
        QFETCH(bool, starts);
        Rig r;
        r.metronome.beginTapSync();
        r.metronome.tap(1000);
        r.metronome.tap(1600);
        QCOMPARE(r.metronome.taps(), (QList<qint64>{1000, 1600}));
        // Set after the taps and before the end, since endTapSync decides by the state it finds
        // then.
        r.state.isPlaying = playing;
        r.state.abCountdown = countdown ? std::optional<int>(1) : std::nullopt;
        ClickLog::calls().clear();
        r.metronome.endTapSync();
        QCOMPARE(ClickLog::calls().filter("start").size(), starts ? 1 : 0);
        // Cleared again so that a start from the first end is not taken for one from the second.
        ClickLog::calls().clear();
        r.metronome.endTapSync(); // not running any more: nothing
        QVERIFY(ClickLog::calls().filter("start").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPlayerMetronome)
#include "tst_player_metronome.moc"
