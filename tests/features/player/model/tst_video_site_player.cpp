/*
 * Drives a site player through a fake page, a hand-driven clock and signal spies. The player
 * learns of the page through attach(), sends it rate, volume, seek and play calls, and hears back
 * through report(), which carries seconds, whether the page plays and whether the video is active.
 * Between reports the position is estimated from the clock, so the tests advance time and read the
 * last position signalled. Calls made before a page is attached must reach it later, in a fixed
 * order.
 */
#include "features/player/model/video_site_player.h"
#include "features/player/model/youtube_bridge.h"

#include "fake_clock.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The page as a call log; each call completes when the test says so (or at once).
struct PageLog : YoutubeBridge
{
    QStringList calls;
    bool completeAtOnce = true;
    // Holds the completions of calls not yet finished, oldest first. Empty ones are kept too, so
    // each call takes exactly one completeNext().
    QList<Done> pending;
    void play(Done d) override { record(QStringLiteral("play"), d); }
    void pause(Done d) override { record(QStringLiteral("pause"), d); }
    void seek(double s, Done d) override { record(QStringLiteral("seek %1").arg(s), d); }
    void setVolume(double v, Done d) override { record(QStringLiteral("volume %1").arg(v), d); }
    void setRate(double r, Done d) override { record(QStringLiteral("rate %1").arg(r), d); }
    void completeNext()
    {
        // The entry leaves the list before it runs, because running it may make the player issue
        // its next call, which appends to the same list.
        if (!pending.isEmpty())
            if (Done d = pending.takeFirst())
                d();
    }

private:
    // Logs before completing: a completion may start the next call at once, and the log must keep
    // the order in which the calls were made.
    void record(const QString &c, const Done &d)
    {
        calls << c;
        if (completeAtOnce) {
            if (d)
                d();
        } else {
            pending << d;
        }
    }
};

struct Rig
{
    FakeClock clock;
    VideoSitePlayer player{clock};
    PageLog page;
    // The spies connect to the player as they are constructed, so they must come after it.
    QSignalSpy positions{&player, &MediaPlayer::positionChanged};
    QSignalSpy playing{&player, &MediaPlayer::playingChanged};
    QSignalSpy activity{&player, &VideoSitePlayer::activityChanged};
    // Three outcomes are told apart: "-" means not answered yet, an empty string means opened, and
    // other text is the error.
    QString opened = QStringLiteral("-");

    void open(std::optional<qint64> start = std::nullopt)
    {
        player.open(QStringLiteral("abc"), start, [this](const QString &error) { opened = error; });
    }
    // Gives -1 while no position has been signalled, which no test expects as a real position.
    qint64 lastPosition() const { return positions.isEmpty() ? -1 : positions.last().first().toLongLong(); }
};

} // namespace

class TestVideoSitePlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void snapsToTheSiteRates_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("rate");
        QTest::newRow("below all") << 0.2 << 0.25;
        // 0.375 and 1.125 are exact in binary, so these rows test a true tie: 0.375 lies 0.125
        // from both 0.25 and 0.5.
        QTest::newRow("half-way takes lower (0.375)") << 0.375 << 0.25;
        QTest::newRow("0.9") << 0.9 << 1.0;
        QTest::newRow("half-way takes lower (1.125)") << 1.125 << 1.0;
        // 1.13 is 0.13 above 1.0 and 0.12 below 1.25, so just past the middle the higher rate
        // wins.
        QTest::newRow("1.13") << 1.13 << 1.25;
        QTest::newRow("exact") << 1.75 << 1.75;
        QTest::newRow("above all") << 3.0 << 2.0;
    }
    void snapsToTheSiteRates()
    {
        QFETCH(double, x);
        QFETCH(double, rate);
        QCOMPARE(snapToYoutubeRate(x), rate);
    }

    void readyPageGetsRateVolumeAndPositionInTurn_data()
    {
        QTest::addColumn<qint64>("position"); // where the entry stands before the page is ready
        QTest::addColumn<double>("rate");
        QTest::addColumn<QStringList>("calls");
        // A position of zero needs no seek, so the list has three calls instead of four.
        QTest::newRow("from the start") << qint64(0) << 1.0 << QStringList{"rate 1", "volume 66.5", "play"};
        // 0.8 is nearer to 0.75 than to 1.0. The position goes from milliseconds to the page's
        // seconds: 4000 becomes 4.
        QTest::newRow("from 4 s, rate snapped") << qint64(4000) << 0.8
                                                << QStringList{"rate 0.75", "volume 66.5", "seek 4", "play"};
    }
    void readyPageGetsRateVolumeAndPositionInTurn()
    {
        QFETCH(qint64, position);
        QFETCH(double, rate);
        QFETCH(QStringList, calls);
        Rig r;
        r.open();
        r.player.setRate(rate);
        r.player.setVolume(66.5);
        r.player.play(); // no page yet: nothing to drive
        if (position)
            r.player.seek(position);
        QCOMPARE(r.lastPosition(), position ? position : -1);
        QSignalSpy duration(&r.player, &MediaPlayer::durationChanged);
        // Set before attach(), because attach() already makes the first call and that one must be
        // held back too.
        r.page.completeAtOnce = false;
        r.player.attach(&r.page, 120.5);
        QCOMPARE(duration.size(), 1);
        QCOMPARE(duration.first().first().toLongLong(), qint64(120500));
        QCOMPARE(r.opened, QString()); // opened
        // Each call waits for the page to have run the one before.
        for (int i = 1; i <= calls.size(); ++i) {
            // At step i the page has been given i calls and the last is unfinished. Two calls sent
            // together would make the log longer than the expected prefix.
            QCOMPARE(r.page.calls, calls.mid(0, i));
            r.page.completeNext();
        }
        QCOMPARE(r.page.calls, calls);
        QVERIFY(r.page.pending.isEmpty());
    }

    void estimateRunsOnThePagesRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("after400ms");
        // From the reported 4.0 s, 400 ms at rate 1 gives 4000 + 400 = 4400, and at rate 2 it
        // gives 4000 + 800 = 4800.
        QTest::newRow("1") << 1.0 << qint64(4400);
        QTest::newRow("2") << 2.0 << qint64(4800);
        // The page plays 0.75, whatever rate was asked for.
        QTest::newRow("0.8 plays 0.75") << 0.8 << qint64(4300);
    }
    void estimateRunsOnThePagesRate()
    {
        QFETCH(double, rate);
        QFETCH(qint64, after400ms);
        Rig r;
        r.open();
        r.player.setRate(rate);
        r.player.attach(&r.page, 60);
        // The estimate starts with a report that says both playing and active.
        r.player.report(4.0, true, true);
        r.clock.advanceMs(400);
        QCOMPARE(r.lastPosition(), after400ms);
    }

    void pageReportsMoveTheEstimate_data()
    {
        QTest::addColumn<qint64>("seekTo");      // -1: none
        QTest::addColumn<qint64>("reportAfter"); // ms after the seek (or the first report)
        QTest::addColumn<double>("reported");    // seconds
        QTest::addColumn<qint64>("shown");       // 40 ms after the report
        // The old position is ignored and the estimate runs on from the seek: 10000 + 520 + 40 =
        // 10560.
        QTest::newRow("a stale report 520 ms after a seek") << qint64(10000) << qint64(520) << 4.5 << qint64(10560);
        // By now a report counts again: the estimate of 10600 gives way to 11000, and 40 ms later
        // it shows 11040.
        QTest::newRow("a report 600 ms after a seek") << qint64(10000) << qint64(600) << 11.0 << qint64(11040);
        QTest::newRow("260 ms behind: a jitter, dropped") << qint64(-1) << qint64(400) << 4.1 << qint64(4400);
        // The estimate stands at 4400 and the page says 3600. A gap this wide is believed, so the
        // position goes back and shows 3600 + 40 = 3640.
        QTest::newRow("800 ms behind: taken") << qint64(-1) << qint64(400) << 3.6 << qint64(3640);
    }
    void pageReportsMoveTheEstimate()
    {
        QFETCH(qint64, seekTo);
        QFETCH(qint64, reportAfter);
        QFETCH(double, reported);
        QFETCH(qint64, shown);
        Rig r;
        r.open();
        r.player.attach(&r.page, 60);
        r.player.report(4.0, true, true);
        if (seekTo >= 0)
            r.player.seek(seekTo);
        r.clock.advanceMs(reportAfter);
        r.player.report(reported, true, true);
        r.clock.advanceMs(40);
        QCOMPARE(r.lastPosition(), shown);
    }

    void activityIsReportedOnceAndStopsTheEstimate()
    {
        Rig r;
        r.open();
        r.player.attach(&r.page, 60);
        r.player.report(1.0, true, true);
        r.player.report(1.25, true, true); // no change: nothing reported
        QCOMPARE(r.activity.size(), 1);
        QCOMPARE(r.playing.size(), 1);
        QCOMPARE(r.clock.activeCount(), 1); // the stopwatch
        // Only the active flag changes, so activityChanged fires a second time while
        // playingChanged does not.
        r.player.report(1.5, true, false); // an advert: the page plays, the video does not show
        QCOMPARE(r.activity.size(), 2);
        QCOMPARE(r.activity.last(), (QList<QVariant>{true, false}));
        QCOMPARE(r.playing.size(), 1);
        QCOMPARE(r.lastPosition(), qint64(1500)); // the page's own position when the estimate ends
        QCOMPARE(r.clock.activeCount(), 0);
        // Counting the signals shows that none comes at all; comparing the last position would
        // miss a repeat of the same value.
        const int shown = int(r.positions.size());
        r.clock.advanceMs(400);
        QCOMPARE(r.positions.size(), shown);
        r.player.report(2.0, false, true); // paused while not active: the position stays
        QCOMPARE(r.playing.last(), QList<QVariant>{false});
        QCOMPARE(r.positions.size(), shown);
    }

    void withoutAnOpenEntryOrPageLittleHappens()
    {
        Rig r;
        QSignalSpy completed(&r.player, &MediaPlayer::completedChanged);
        r.player.attach(&r.page, 60); // nothing open: not taken
        // With nothing open, a report and an end are ignored as well, so no activity or completion
        // is signalled.
        r.player.report(3.0, true, true);
        r.player.ended();
        QVERIFY(r.page.calls.isEmpty());
        QVERIFY(r.activity.isEmpty() && completed.isEmpty());

        // The later seek to 3000 replaces this start, so the page is asked for "seek 3" and not
        // 2.5.
        r.open(2500);
        QCOMPARE(r.opened, QStringLiteral("-")); // open until the page is ready
        r.player.play();
        r.player.pause();
        r.player.setRate(1.5);
        r.player.seek(3000); // only the position moves
        QVERIFY(r.page.calls.isEmpty());
        QCOMPARE(r.lastPosition(), qint64(3000));
        r.player.ended();
        QCOMPARE(completed.size(), 1);

        r.player.attach(&r.page, 0); // no length: none reported
        // The rate asked for before the page came is kept, and the volume is 100 because none was
        // set. The list ends in play although pause() was the last of the two requests.
        QCOMPARE(r.page.calls, (QStringList{"rate 1.5", "volume 100", "seek 3", "play"}));
        r.player.report(3.0, true, true);
        r.player.detach(&r.page);
        QCOMPARE(r.clock.activeCount(), 0);
        // Emptied so that a pause sent to the detached page would show up.
        r.page.calls.clear();
        r.player.pause();
        QVERIFY(r.page.calls.isEmpty());
    }

    void aNewEntryOnTheAttachedPage()
    {
        Rig r;
        r.open();
        r.player.attach(&r.page, 60);
        r.player.report(5.0, true, true);
        r.page.calls.clear();
        const QString first = r.opened;
        // The page is still attached, so the seek and the play go to it at once, but the entry's
        // own answer waits for the next attach().
        r.open(3000);
        QCOMPARE(first, QString());
        QCOMPARE(r.page.calls, (QStringList{"seek 3", "play"}));
        // The page reloads for the new id: rate and volume wait for it.
        r.player.setRate(2.0);
        r.player.setVolume(40);
        QCOMPARE(r.page.calls, (QStringList{"seek 3", "play"}));
        r.player.attach(&r.page, 90);
        // mid(2) skips the two calls made by open(). The second attach() then repeats the full
        // order, with the values set in between.
        QCOMPARE(r.page.calls.mid(2), (QStringList{"rate 2", "volume 40", "seek 3", "play"}));
        r.player.setRate(0.5); // the page is the entry's now
        QCOMPARE(r.page.calls.last(), QStringLiteral("rate 0.5"));
        // A later open replaces one that has not loaded: its done says so.
        r.player.detach(&r.page);
        r.open();
        r.open();
        // Both opens write to the same string. The second is still unanswered, so this text
        // belongs to the first.
        QCOMPARE(r.opened, QStringLiteral("replaced by a later open"));
        QString replaced;
        // A callback of its own separates this entry's answer from that of the entry it replaces;
        // stop() must then answer it with some error text.
        r.player.open(QStringLiteral("x"), std::nullopt, [&](const QString &e) { replaced = e; });
        r.player.stop();
        QVERIFY(!replaced.isEmpty());
        QVERIFY(!r.player.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestVideoSitePlayer)
#include "tst_video_site_player.moc"
