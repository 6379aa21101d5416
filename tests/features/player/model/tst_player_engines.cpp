#include "features/player/model/player_engines.h"

#include "../player_fakes.h"

#include <QTest>

namespace {

// Both engines over a recording media player and a hand-driven clock; events are
// what the pair passed on.
struct Rig
{
    FakeClock clock;
    FakeMediaPlayer *media = nullptr;
    std::unique_ptr<PlayerEngines> engines;
    QStringList events; // "position 5", "duration 9", "completed", "width 3", "height 4", "activity 1 1 every"
    FakeBridge page;

    Rig()
    {
        auto m = std::make_unique<FakeMediaPlayer>();
        media = m.get();
        engines = std::make_unique<PlayerEngines>(std::move(m), clock);
        PlayerEngines *e = engines.get();
        QObject::connect(e, &PlayerEngines::positionChanged, [this](qint64 ms) { events << QStringLiteral("position %1").arg(ms); });
        QObject::connect(e, &PlayerEngines::durationChanged, [this](qint64 ms) { events << QStringLiteral("duration %1").arg(ms); });
        QObject::connect(e, &PlayerEngines::completed, [this] { events << QStringLiteral("completed"); });
        QObject::connect(e, &PlayerEngines::widthChanged, [this](int w) { events << QStringLiteral("width %1").arg(w); });
        QObject::connect(e, &PlayerEngines::heightChanged, [this](int h) { events << QStringLiteral("height %1").arg(h); });
        QObject::connect(e, &PlayerEngines::activityChanged, [this](bool p, bool c, bool every) {
            events << QStringLiteral("activity %1 %2 %3").arg(p).arg(c).arg(every ? "every" : "change");
        });
    }
    void mediaReportsAll()
    {
        media->reportPosition(5);
        media->reportDuration(9);
        media->reportCompleted();
        Q_EMIT media->widthChanged(3);
        Q_EMIT media->heightChanged(4);
        media->reportPlaying(true);
    }
};

} // namespace

class TestPlayerEngines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyTheCurrentEnginesReportsPass()
    {
        Rig r;
        QCOMPARE(r.media->calls, QStringList{"prop hwdec=auto-safe"});
        QCOMPARE(&r.engines->current(), static_cast<MediaPlayer *>(r.media));
        r.mediaReportsAll();
        QCOMPARE(r.events, (QStringList{"position 5", "duration 9", "completed", "width 3", "height 4", "activity 1 1 every"}));

        // A site entry: the media player pauses, and what it still says is not heard.
        r.events.clear();
        QVERIFY(r.engines->use(true));
        QVERIFY(!r.engines->use(true));
        QCOMPARE(r.media->calls.last(), QStringLiteral("pause"));
        QVERIFY(r.engines->isSiteCurrent());
        r.mediaReportsAll();
        QCOMPARE(r.events, QStringList{});

        // The page's reports reach the site player; its activity counts on a change only.
        r.engines->current().open(QStringLiteral("abc"), std::nullopt, [](const QString &) {});
        r.engines->pageReady(&r.page, 60);
        QVERIFY(r.events.contains(QStringLiteral("duration 60000")));
        r.clock.advanceMs(1000); // past the page's seek to the start
        r.events.clear();
        r.engines->pageTick(2.0, true, true);
        QVERIFY(r.events.contains(QStringLiteral("activity 1 1 change")));
        r.clock.advanceMs(40); // the site player's estimate moves on from the report
        QCOMPARE(r.events.last(), QStringLiteral("position 2040"));

        // Back on the media player: the site pauses, and the page is heard no more.
        QVERIFY(r.engines->use(false));
        QCOMPARE(r.page.calls.last(), QStringLiteral("pause"));
        r.events.clear();
        r.page.calls.clear();
        r.engines->pageTick(7.0, true, true);
        r.engines->pageEnded();
        r.engines->pageReady(&r.page, 30);
        QCOMPARE(r.events, QStringList{});
        r.clock.advanceMs(400);
        QCOMPARE(r.events, QStringList{});
    }

    void afterReleaseNothingIsDrivenOrHeard()
    {
        Rig r;
        QVERIFY(r.engines->use(true));
        r.engines->release();
        QVERIFY(!r.engines->media());
        QVERIFY(!r.engines->site());
        QVERIFY(!r.engines->isSiteCurrent());
        QVERIFY(!r.engines->use(false));
        r.engines->pageReady(&r.page, 60);
        r.engines->pageTick(1, true, true);
        r.engines->pageEnded();
        r.engines->pageGone(&r.page);
        QCOMPARE(r.events, QStringList{});
        QCOMPARE(r.page.calls, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestPlayerEngines)
#include "tst_player_engines.moc"
