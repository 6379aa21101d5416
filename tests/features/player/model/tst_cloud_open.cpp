/*
 * Checks how a video kept in the cloud gets opened: a stream address is asked for first, and
 * without one the file is fetched and the row read again for its path. Rig puts CloudOpen over
 * fakes that hold back their answers, and records in order what was shown and opened. A test opens
 * the entry, then gives the answers itself, first the address and then the fetch. In between it
 * can mark the entry as no longer current, after which nothing may be opened.
 */
#include "features/player/model/cloud_open.h"
#include "features/player/player_links.h"

#include "../player_fakes.h"

#include <QTest>

namespace {

// A cloud video 1 over the fakes, with what the open showed and opened.
struct Rig
{
    FakeStore store;
    FakePlayerSyncEngine sync;
    FakeStreaming streaming;
    FakeCache cache;
    PlayerLinks links;
    bool current = true;
    QStringList events; // "error fetching", "error none", "open <source>"
    // Built while links is still empty, since the constructor body fills it afterwards, so the
    // links must be looked up when an open runs. Being declared after store and links, it is also
    // destroyed before them.
    CloudOpen cloud{store, links};

    Rig(bool withSync, bool withStreaming)
    {
        if (withSync)
            links.syncEngine = [this] { return &sync; };
        if (withStreaming)
            links.streaming = [this] { return &streaming; };
        links.cacheServer = [this] { return &cache; };
        Video v;
        v.id = 1;
        v.kind = QStringLiteral("local");
        v.cloudVideoId = QStringLiteral("cloud-1");
        store.videos[1] = v;
    }
    void open()
    {
        // The callbacks are, in order: whether this entry is still the open one, show or clear an
        // error, and open a source. An empty error clears the message.
        cloud.open(store.videos[1], {[this] { return current; },
                                     [this](std::optional<PlaybackError> e) {
                                         // Indexed by the enum's number, so the order must match
                                         // PlaybackError.
                                         static const QStringList names{"open failed", "file missing", "not downloaded",
                                                                        "fetching"};
                                         events << QStringLiteral("error ") + (e ? names[int(*e)] : QStringLiteral("none"));
                                     },
                                     [this](const QString &source) { events << QStringLiteral("open ") + source; }});
    }
};

} // namespace

class TestCloudOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void streamsOrFetches_data()
    {
        QTest::addColumn<bool>("withSync");
        QTest::addColumn<bool>("withStreaming");
        QTest::addColumn<QString>("url");      // "-": no address
        QTest::addColumn<int>("fetched");      // -1: not asked, 0 failed, 1 done
        QTest::addColumn<QString>("file");     // the row's path after the fetch, "-" none yet
        QTest::addColumn<QStringList>("events");
        // Without a sync engine the error comes at once, even with streaming available, and no
        // answer is waited for.
        QTest::newRow("no sync engine") << false << true << "-" << -1 << "-" << QStringList{"error not downloaded"};
        QTest::newRow("a stream address") << true << true << "http://127.0.0.1:5000/v/cloud-1" << -1 << "-"
                                          << QStringList{"error none", "open http://127.0.0.1:5000/v/cloud-1"};
        // The fetching message appears when there is no address and is cleared just before the
        // file opens. A stream never shows it.
        QTest::newRow("no address: fetched") << true << true << "-" << 1 << "/m/1.mp4"
                                             << QStringList{"error fetching", "error none", "open /m/1.mp4"};
        QTest::newRow("no streaming: fetched") << true << false << "-" << 1 << "/m/1.mp4"
                                               << QStringList{"error fetching", "error none", "open /m/1.mp4"};
        QTest::newRow("fetch failed") << true << true << "" << 0 << "-"
                                      << QStringList{"error fetching", "error not downloaded"};
        // The fetch succeeded but the row has no path yet, so there is nothing to open and the
        // fetching message stays.
        QTest::newRow("fetched, file not there yet") << true << true << "-" << 1 << "-" << QStringList{"error fetching"};
    }
    void streamsOrFetches()
    {
        QFETCH(bool, withSync);
        QFETCH(bool, withStreaming);
        QFETCH(QString, url);
        QFETCH(int, fetched);
        QFETCH(QString, file);
        QFETCH(QStringList, events);
        Rig r(withSync, withStreaming);
        r.open();
        // An address is asked for only when both links are there; otherwise no answer is held and
        // there is nothing to call.
        if (withSync && withStreaming)
            r.streaming.pendingUrl(url == QLatin1String("-") ? std::nullopt : std::optional<QString>(url));
        // The path goes into the row before the fetch reports its end, because the row is read
        // again at that point.
        if (fetched >= 0) {
            if (file != QLatin1String("-"))
                r.store.videos[1].filePath = file;
            r.sync.pendingFetch(fetched == 1);
        }
        QCOMPARE(r.events, events);
        const bool streamed = url.startsWith(QLatin1String("http"));
        // The whole cache log is compared before settle runs: a stream starts one prefetch, and a
        // fetched file leaves the cache alone.
        QCOMPARE(r.cache.calls, streamed ? QStringList{"prefetch cloud-1"} : QStringList{});
        r.cloud.settle(); // only a stream settles
        QCOMPARE(r.streaming.calls.filter("settle"), streamed ? QStringList{"settle 1"} : QStringList{});
        QCOMPARE(r.cache.calls.filter("stop"), streamed ? QStringList{"stop cloud-1"} : QStringList{});
        r.cloud.settle(); // once
        QCOMPARE(r.streaming.calls.filter("settle").size(), streamed ? 1 : 0);
    }

    void answersForAnEntryNoLongerOpenAreDropped_data()
    {
        QTest::addColumn<int>("stage"); // when the entry stops being the open one
        QTest::newRow("before the address") << 0;
        QTest::newRow("before the fetch ends") << 1;
        QTest::newRow("before the row is read") << 2;
    }
    void answersForAnEntryNoLongerOpenAreDropped()
    {
        QFETCH(int, stage);
        Rig r(true, true);
        // Row reads now wait for flush, which makes the gap that stage 2 needs between the end of
        // the fetch and the reading of the row.
        r.store.deferred = true;
        r.open();
        // Stage 0 stops being current here, stage 1 just before the fetch ends and stage 2 just
        // before flush. A later stage passes the earlier points as current, so each row tests one
        // point of its own.
        r.current = stage > 0;
        r.streaming.pendingUrl(std::nullopt);
        if (stage > 0) {
            r.current = stage > 1;
            r.store.videos[1].filePath = QStringLiteral("/m/1.mp4");
            r.sync.pendingFetch(true);
            r.current = false;
            r.store.flush();
        }
        QVERIFY(!r.events.contains(QStringLiteral("open /m/1.mp4")));
        // Clearing the message goes with opening a source, so a dropped answer must not do it
        // either: by then the message belongs to another entry.
        QCOMPARE(r.events.filter("none"), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestCloudOpen)
#include "tst_cloud_open.moc"
