/*
 * Checks how EntryOpener takes an entry from its saved row to a running source: it reads the row
 * and hands it to the caller, who then asks for the source, be it a local file, a site id or a
 * cloud stream. Rig plays that caller and records the rows and errors, while the engine fake logs
 * its own calls. Answers from the store, the engine and the streaming side can be held back and
 * given late. They must have no effect once a newer open, a stop or the opener's destruction has
 * overtaken them.
 */
#include "features/player/model/entry_opener.h"
#include "features/player/player_links.h"

#include "../player_fakes.h"

#include <QTemporaryFile>
#include <QTest>

namespace {

// Looked up by the enum's number, so a new or moved PlaybackError value needs the same change
// here.
const QStringList errorNames{"open failed", "file missing", "not downloaded", "fetching"};

// The opener over the in-memory database and a recording engine; events are what
// it showed and which rows reached the caller.
struct Rig
{
    FakeStore store;
    FakePlayerSyncEngine sync;
    FakeStreaming streaming;
    FakeMediaPlayer engine;
    PlayerLinks links;
    QStringList events; // "row 2", "error fetching", "error none"
    // Held by pointer so that a test can destroy the opener while the store, the links and the
    // engine live on. As the last member it is also destroyed first.
    std::unique_ptr<EntryOpener> opener = std::make_unique<EntryOpener>(store, links, [this](std::optional<PlaybackError> e) {
        events << QStringLiteral("error ") + (e ? errorNames[int(*e)] : QStringLiteral("none"));
    });

    // The reference points into the store, so fields set through it are what a later open finds.
    // They must be set before open is called, which works on a copy.
    Video &add(qint64 id, const QString &kind)
    {
        Video v;
        v.id = id;
        v.kind = kind;
        store.videos[id] = v;
        return store.videos[id];
    }
    // Opens the video and, once its row is read, its source from start.
    void open(qint64 id, std::optional<qint64> start = std::nullopt, double rate = 1.0)
    {
        // The callback keeps its own copy of the video, as it may run long after this function has
        // returned. The row is recorded before openSource is called, so it stands ahead of any
        // error from the source.
        const Video video = store.videos.value(id);
        opener->open(video, engine, [this, video, start, rate](const std::optional<VideoState> &) {
            events << QStringLiteral("row %1").arg(video.id);
            opener->openSource(video, engine, start, rate);
        });
    }
};

} // namespace

class TestEntryOpener : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The message handler is process-wide, so it is set once before the first test. init runs
    // before each test function and each data row, so lines logged by one do not reach the next.
    void initTestCase() { previousHandler = qInstallMessageHandler(captureLog); }
    void init() { logLines.clear(); }

    void theSourceFollowsTheEntry_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");      // "file": one that exists, "-" none
        QTest::addColumn<QString>("siteId");    // "-" none
        QTest::addColumn<QString>("cloudId");   // "-" none
        QTest::addColumn<qint64>("start");      // -1 none
        QTest::addColumn<QStringList>("calls"); // the engine's; "FILE" stands for the file
        QTest::addColumn<QStringList>("events");
        QTest::newRow("local file at A") << "local" << "file" << "-" << "-" << qint64(1500)
                                         << QStringList{"open FILE start=1500", "rate 0.5"} << QStringList{"row 1"};
        // A start of 0 reaches the engine as none, just like no start at all, while 1500 is passed
        // on as it is. The rate is set after the open in both cases.
        QTest::newRow("A at 0 opens from the start") << "local" << "file" << "-" << "-" << qint64(0)
                                                     << QStringList{"open FILE start=none", "rate 0.5"} << QStringList{"row 1"};
        QTest::newRow("site id") << "youtube_embed" << "-" << "abc" << "-" << qint64(-1)
                                 << QStringList{"open abc start=none", "rate 0.5"} << QStringList{"row 1"};
        // Whatever the entry before left in the engine stops when nothing opens now.
        QTest::newRow("site id on a local entry is no source") << "local" << "-" << "abc" << "-" << qint64(-1) << QStringList{"stop"}
                                                               << QStringList{"row 1", "error not downloaded"};
        QTest::newRow("missing file") << "local" << "/nonexistent/a.mp4" << "-" << "-" << qint64(-1) << QStringList{"stop"}
                                      << QStringList{"row 1", "error file missing"};
        // The cloud copy replaces the missing file error. The engine is stopped while the address
        // is awaited, and since this test never gives one, no open follows.
        QTest::newRow("missing file, in the cloud: streams") << "local" << "/nonexistent/a.mp4" << "-" << "c1" << qint64(-1)
                                                             << QStringList{"stop"} << QStringList{"row 1"};
        QTest::newRow("site entry without id") << "youtube_embed" << "-" << "-" << "-" << qint64(-1) << QStringList{"stop"}
                                               << QStringList{"row 1", "error not downloaded"};
    }
    void theSourceFollowsTheEntry()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        QFETCH(QString, siteId);
        QFETCH(QString, cloudId);
        QFETCH(qint64, start);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, events);
        // The file is removed when this object is destroyed, so it has to outlive the open below.
        // Opening it is what creates the file and gives it a name.
        QTemporaryFile file;
        QVERIFY(file.open());
        Rig r;
        r.links.syncEngine = [&r] { return &r.sync; };
        r.links.streaming = [&r] { return &r.streaming; };
        Video &v = r.add(1, kind);
        if (path != QLatin1String("-"))
            v.filePath = path == QLatin1String("file") ? file.fileName() : path;
        if (siteId != QLatin1String("-"))
            v.youtubeId = siteId;
        if (cloudId != QLatin1String("-"))
            v.cloudVideoId = cloudId;
        r.open(1, start < 0 ? std::nullopt : std::optional<qint64>(start), 0.5);
        // The temporary name differs from run to run, so it is replaced in the engine's log before
        // the comparison.
        QCOMPARE(r.engine.calls.replaceInStrings(file.fileName(), QStringLiteral("FILE")), calls);
        QCOMPARE(r.events, events);
        // Only an entry with a cloud id asks for an address; a plain missing file does not,
        // although both links are set for every row.
        QCOMPARE(r.streaming.calls, cloudId == QLatin1String("-") ? QStringList{} : QStringList{"url 1 light=0"});
    }

    // Only the newest open goes on: an older row, open answer or stream comes back
    // to nothing.
    void aNewerOpenOvertakesAnOlderOne()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        Rig r;
        r.links.syncEngine = [&r] { return &r.sync; };
        r.links.streaming = [&r] { return &r.streaming; };
        r.add(1, QStringLiteral("local")).filePath = file.fileName();
        r.add(2, QStringLiteral("local")).cloudVideoId = QStringLiteral("c2");
        r.add(3, QStringLiteral("youtube_embed")).youtubeId = QStringLiteral("xyz");

        // Both row reads wait for flush and are then answered together. The answer for entry 1 is
        // dropped because entry 3 was opened after it.
        r.store.deferred = true;
        r.open(1);
        r.open(3);
        r.store.flush();
        QCOMPARE(r.events, QStringList{"row 3"});
        QCOMPARE(r.engine.opens(), QStringList{"open xyz start=none"});

        r.store.deferred = false;
        // std::exchange takes the held answer out and leaves the slot empty, so it can be called
        // later, when the open it belongs to is no longer the newest.
        auto lateOpen = std::exchange(r.engine.lastOpen, nullptr);
        r.open(2); // a stream is asked for
        auto lateUrl = std::exchange(r.streaming.pendingUrl, nullptr);
        // Entry 1 is the newest from here on. The two answers kept back belong to entries 3 and 2;
        // if accepted, the first would report a failure and the second would open a stream over
        // the file.
        r.open(1);
        // Emptied so that the log shows only what the late answers cause.
        r.engine.calls.clear();
        lateOpen(QStringLiteral("video unavailable"));
        lateUrl(QStringLiteral("http://127.0.0.1:5000/v/c2"));
        QCOMPARE(r.engine.calls, QStringList{});
        QCOMPARE(r.events, (QStringList{"row 3", "row 2", "row 1"}));
        // An overtaken failure is not logged either, so the one line expected further down can
        // come only from the newest open.
        QCOMPARE(logLines, QStringList{});

        r.engine.finishOpen(QStringLiteral("unrecognized file format")); // the newest one's answer counts
        QCOMPARE(r.events.last(), QStringLiteral("error open failed"));
        QCOMPARE(logLines, QStringList{"[Player] open failed: unrecognized file format"});
    }

    void aFailedRowReadIsLoggedAndOpensNothing()
    {
        Rig r;
        r.add(1, QStringLiteral("youtube_embed")).youtubeId = QStringLiteral("abc");
        // A failed read never reaches the row callback, so openSource is not called and no error
        // is shown. The log line is the only trace.
        r.store.failWith = QStringLiteral("database is locked");
        r.open(1);
        QCOMPARE(r.events, QStringList{});
        QCOMPARE(r.engine.calls, QStringList{});
        QCOMPARE(logLines, QStringList{"[Player] open failed: database is locked"});
    }

    void afterStopOrDestructionNothingRuns()
    {
        Rig r;
        r.links.syncEngine = [&r] { return &r.sync; };
        r.links.streaming = [&r] { return &r.streaming; };
        r.add(1, QStringLiteral("youtube_embed")).youtubeId = QStringLiteral("abc");
        r.add(2, QStringLiteral("local")).cloudVideoId = QStringLiteral("c2");
        // This open gets as far as the engine, and the next one is still waiting for its row. stop
        // has to overtake both, so neither the flush nor the late failure adds an event or a log
        // line.
        r.open(1);
        auto lateOpen = std::exchange(r.engine.lastOpen, nullptr);
        r.store.deferred = true;
        r.open(1);
        r.opener->stop();
        r.store.flush();
        lateOpen(QStringLiteral("gone"));
        QCOMPARE(r.events, QStringList{"row 1"});
        QCOMPARE(logLines, QStringList{});

        // A stream request that returns after the opener is gone.
        Rig s;
        s.links.syncEngine = [&s] { return &s.sync; };
        s.links.streaming = [&s] { return &s.streaming; };
        s.add(2, QStringLiteral("local")).cloudVideoId = QStringLiteral("c2");
        s.open(2);
        auto lateUrl = std::exchange(s.streaming.pendingUrl, nullptr);
        // The held answer outlives the opener. It has to find that out before it touches any
        // member, or the call below would use freed memory.
        s.opener.reset();
        lateUrl(QStringLiteral("http://127.0.0.1:5000/v/c2"));
        QCOMPARE(s.engine.calls, QStringList{"stop"}); // when the stream was asked, none after
        QCOMPARE(s.events, QStringList{"row 2"});
    }
};

QTEST_GUILESS_MAIN(TestEntryOpener)
#include "tst_entry_opener.moc"
