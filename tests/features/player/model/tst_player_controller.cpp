/*
 * Drives a PlayerController over fakes and checks both its published state and the calls it makes.
 * A test fills the fake store first, then calls make and loadSession, because the session is built
 * from what is stored at that moment. From there it plays the part of the engine, the site page,
 * the database or the clock: reports are sent by hand and timers move only when advanced. The
 * fakes record their calls as text in order, so tests clear those lists after the setup and then
 * compare the whole list, which also catches a call too many.
 */
#include "../player_fakes.h"

#include "test_clips.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Three playable local videos 1, 2, 3 in playlist 10, in that order.
void threeInPlaylist(PlayerFixture &f)
{
    // The entries share one clip, so a test tells them apart by id or index, not by the address
    // opened.
    for (qint64 id : {1, 2, 3})
        f.addLocal(id, TestClips::practice6s());
    // A membership is playlist, video and sort order, so videos 1, 2 and 3 stand at queue indexes
    // 0, 1 and 2.
    f.store.memberships = {{10, 1, 0}, {10, 2, 1}, {10, 3, 2}};
}

} // namespace

class TestPlayerController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { previousHandler = qInstallMessageHandler(captureLog); }
    // The log list is shared by the whole run. Qt Test calls this before each test function and
    // data row, which lets a test compare the full list with its own lines.
    void init() { logLines.clear(); }

    void queueIsBuiltFromThePlaylist_data()
    {
        QTest::addColumn<QList<qint64>>("memberships"); // triples: video, sort order
        QTest::addColumn<bool>("withPlaylist");
        QTest::addColumn<qint64>("videoId");
        QTest::addColumn<QList<qint64>>("queue");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("opens");
        // videos 1..4 exist; 99 does not
        QTest::newRow("repeat keeps its first place") << QList<qint64>{3, 5, 1, 1, 2, 2, 1, 9} << true << qint64(3)
                                                      << QList<qint64>{1, 2, 3} << 2 << true;
        // Both memberships have sort order 0, so the smaller id goes first: the queue is 1, 2 and
        // the requested video 2 is at index 1.
        QTest::newRow("ties by id") << QList<qint64>{2, 0, 1, 0} << true << qint64(2) << QList<qint64>{1, 2} << 1 << true;
        QTest::newRow("outside the playlist plays alone") << QList<qint64>{1, 0, 2, 1} << true << qint64(4)
                                                          << QList<qint64>{4} << 0 << true;
        // An id that no video has does not fail the session as long as the playlist has rows: its
        // first entry opens instead.
        QTest::newRow("unknown id starts the playlist at 0") << QList<qint64>{1, 0, 2, 1} << true << qint64(99)
                                                             << QList<qint64>{1, 2} << 0 << true;
        QTest::newRow("single video") << QList<qint64>{} << false << qint64(2) << QList<qint64>{2} << 0 << true;
        // With neither a video nor a playlist there is nothing to queue, so no open is asked of
        // the engine and the state has no video.
        QTest::newRow("no playlist, unknown id") << QList<qint64>{} << false << qint64(99) << QList<qint64>{} << 0 << false;
    }
    void queueIsBuiltFromThePlaylist()
    {
        QFETCH(QList<qint64>, memberships);
        QFETCH(bool, withPlaylist);
        QFETCH(qint64, videoId);
        QFETCH(QList<qint64>, queue);
        QFETCH(int, index);
        QFETCH(bool, opens);
        PlayerFixture f;
        for (qint64 id : {1, 2, 3, 4})
            f.addLocal(id, TestClips::practice6s());
        // Reads the flat list in pairs. For 3,5, 1,1, 2,2, 1,9 the videos sort by order as 1, 2,
        // 3, 1. The second 1 is dropped, which leaves 1, 2, 3 with the requested video 3 at index
        // 2.
        for (int i = 0; i + 1 < memberships.size(); i += 2)
            f.store.memberships << FakeStore::Membership{10, memberships[i], int(memberships[i + 1])};
        f.make().loadSession(withPlaylist ? std::optional<qint64>(10) : std::nullopt, videoId);
        QCOMPARE(ids(f.state().queue), queue);
        QCOMPARE(f.state().currentIndex, index);
        // One open, not more: building the queue and choosing the entry must not open anything on
        // the way.
        QCOMPARE(f.media->opens().size(), opens ? 1 : 0);
        QCOMPARE(f.state().video.has_value(), opens);
        if (opens)
            QCOMPARE(f.state().video->id, queue[index]);
    }

    void settingsFallBackToDefaults_data()
    {
        QTest::addColumn<QStringList>("stored"); // rest, volume, loop; "-" for missing
        QTest::addColumn<int>("rest");
        QTest::addColumn<double>("volume");
        QTest::addColumn<LoopMode>("loop");
        QTest::newRow("missing") << QStringList{"-", "-", "-"} << 0 << 100.0 << LoopMode::all;
        // Each unreadable value falls back by itself to the default a missing key has: rest 0,
        // volume 100, loop all.
        QTest::newRow("garbage") << QStringList{"soon", "loud", "twice"} << 0 << 100.0 << LoopMode::all;
        QTest::newRow("stored") << QStringList{"5", "42.5", "none"} << 5 << 42.5 << LoopMode::none;
        QTest::newRow("one") << QStringList{"3", "0.0", "one"} << 3 << 0.0 << LoopMode::one;
        // The loop mode is matched with its letter case, so "One" counts as unknown and becomes
        // all, while the other two values of the row are still used.
        QTest::newRow("other letter case") << QStringList{"3", "100", "One"} << 3 << 100.0 << LoopMode::all;
    }
    void settingsFallBackToDefaults()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, rest);
        QFETCH(double, volume);
        QFETCH(LoopMode, loop);
        PlayerFixture f;
        f.addLocal(1, TestClips::practice6s());
        const QStringList keys{"rest_seconds", "volume", "loop_mode"};
        // The columns of stored follow the order of keys. A "-" leaves the key out of the store,
        // which differs from storing an empty text.
        for (int i = 0; i < 3; ++i)
            if (stored[i] != QLatin1String("-"))
                f.store.settings[keys[i]] = stored[i];
        f.make().loadSession(std::nullopt, 1);
        QCOMPARE(f.state().restSeconds, rest);
        QCOMPARE(f.state().volume, volume);
        QCOMPARE(f.state().loopMode, loop);
        // The volume must reach the engine as well as the state, or the slider and the sound would
        // disagree after a start.
        QVERIFY(f.media->calls.contains(QStringLiteral("volume %1").arg(volume)));
    }

    void lastPlayedKeysFollowResumeAndProfile_data()
    {
        QTest::addColumn<QString>("resume"); // "-" missing
        QTest::addColumn<bool>("profile");
        QTest::addColumn<bool>("withPlaylist");
        QTest::addColumn<QStringList>("written");
        // The suffix after the colon is the active profile's id, 7 here, so profiles keep separate
        // last-played entries.
        QTest::newRow("missing counts as on") << "-" << true << true
                                              << QStringList{"setting last_played_video_id:7=2", "setting last_played_playlist_id:7=10"};
        // Without a playlist the key is written empty instead of skipped, so a playlist id from an
        // earlier session does not stay beside the new video id.
        QTest::newRow("no playlist writes empty") << "true" << true << false
                                                  << QStringList{"setting last_played_video_id:7=2", "setting last_played_playlist_id:7="};
        QTest::newRow("off") << "false" << true << true << QStringList{};
        // Only the exact text "true" or a missing key turns resuming on; any other letter case
        // counts as off.
        QTest::newRow("not exactly true") << "TRUE" << true << true << QStringList{};
        QTest::newRow("no active profile") << "true" << false << true << QStringList{};
    }
    void lastPlayedKeysFollowResumeAndProfile()
    {
        QFETCH(QString, resume);
        QFETCH(bool, profile);
        QFETCH(bool, withPlaylist);
        QFETCH(QStringList, written);
        PlayerFixture f;
        threeInPlaylist(f);
        if (resume != QLatin1String("-"))
            f.store.settings[QStringLiteral("resume_enabled")] = resume;
        f.profile = profile ? std::optional<qint64>(7) : std::nullopt;
        f.make().loadSession(withPlaylist ? std::optional<qint64>(10) : std::nullopt, 2);
        // Filtered to the last-played keys, so other writes don't matter here. The order does: the
        // video first, then the playlist.
        QCOMPARE(f.store.writes.filter(QStringLiteral("last_played")), written);
        // The video opens in each row, whether or not the session is remembered.
        QCOMPARE(f.state().video->id, qint64(2));
    }

    void queueMovesWrapAndIgnoreNoOps()
    {
        PlayerFixture f;
        threeInPlaylist(f);
        // Loop mode none stops playback at the last entry by itself. It is set here to show that
        // moves by hand wrap all the same.
        f.store.settings[QStringLiteral("loop_mode")] = QStringLiteral("none");
        PlayerController &c = f.make();
        c.loadSession(10, 3);
        QCOMPARE(f.state().currentIndex, 2);
        // This copy shares its storage with the state's queue. If a move changed or rebuilt the
        // list, the two would part and the check after next would fail.
        const QList<Video> queue = f.state().queue;
        c.next(); // wraps whatever the loop mode
        QCOMPARE(f.state().currentIndex, 0);
        // Moving in the queue shares it: a family's queue of thousands is not copied at each move.
        QVERIFY(f.state().queue.isSharedWith(queue));
        // From index 0 back to the last one, 2, and with the second call on to 1.
        c.previous();
        QCOMPARE(f.state().currentIndex, 2);
        c.previous();
        QCOMPARE(f.state().currentIndex, 1);
        // The count taken here must survive the three ignored jumps and then grow by exactly one
        // for the jump to index 0.
        const int opens = int(f.media->opens().size());
        c.jumpTo(1);  // already open
        c.jumpTo(3);  // outside
        c.jumpTo(-1); // outside
        QCOMPARE(f.media->opens().size(), opens);
        c.jumpTo(0);
        QCOMPARE(f.state().currentIndex, 0);
        QCOMPARE(f.media->opens().size(), opens + 1);

        // With an empty queue, next and previous have no target and must return without asking the
        // engine for anything.
        PlayerFixture empty;
        PlayerController &e = empty.make();
        e.loadSession(std::nullopt, 99);
        e.next();
        e.previous();
        QVERIFY(empty.media->opens().isEmpty());
    }

    void reloadQueueFollowsThePlaylistWithoutReopening()
    {
        PlayerFixture f;
        threeInPlaylist(f);
        PlayerController &c = f.make();
        c.loadSession(10, 2);
        // Cleared once, before both reloads, so the empty list expected further down covers the
        // two of them together.
        f.media->calls.clear();
        f.store.memberships = {{10, 2, 0}, {10, 3, 1}, {10, 1, 2}};
        c.reloadQueue();
        QCOMPARE(ids(f.state().queue), (QList<qint64>{2, 3, 1}));
        // Video 2 stays the current one while its place changes from index 1 to 0. The index is
        // looked up again by the open video, not kept as a number.
        QCOMPARE(f.state().currentIndex, 0);
        f.store.memberships = {{10, 3, 0}};
        c.reloadQueue(); // the open video left the playlist: index 0, it keeps playing
        QCOMPARE(ids(f.state().queue), QList<qint64>{3});
        QCOMPARE(f.state().currentIndex, 0);
        QCOMPARE(f.state().video->id, qint64(2));
        QCOMPARE(f.media->calls, QStringList{});

        PlayerFixture single; // without a playlist nothing is rebuilt
        single.addLocal(1, TestClips::practice6s());
        PlayerController &d = single.make();
        d.loadSession(std::nullopt, 1);
        // Rows in playlist 10 appear although the session was started without a playlist, so
        // reloading must leave the queue of one as it is.
        single.store.memberships = {{10, 1, 0}, {10, 1, 1}};
        d.reloadQueue();
        QCOMPARE(ids(single.state().queue), QList<qint64>{1});
    }

    void openingRestoresStateAndReportsErrors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");    // "-" none
        QTest::addColumn<QString>("cloudId"); // "-" none
        QTest::addColumn<bool>("withSync");
        QTest::addColumn<QString>("open");    // expected media open, "-" none
        QTest::addColumn<int>("error");       // -1 none
        const QString clip = TestClips::practice6s();
        QTest::newRow("local file") << "local" << clip << "-" << true << QStringLiteral("open %1 start=none").arg(clip) << -1;
        // A path that leads to no file is reported as a missing file. Without a path or a cloud
        // id, as in the next row, the error is that the video isn't downloaded yet.
        QTest::newRow("missing file, no cloud") << "local" << "/nonexistent/a.mp4" << "-" << true << "-"
                                                << int(PlaybackError::fileMissing);
        QTest::newRow("no path, no cloud") << "local" << "-" << "-" << true << "-" << int(PlaybackError::notDownloadedYet);
        QTest::newRow("video site without id") << "youtube_embed" << "-" << "-" << true << "-"
                                               << int(PlaybackError::notDownloadedYet);
        // The clip exists, yet a kind the player doesn't know is not opened, even when its path is
        // good.
        QTest::newRow("other kind") << "odd" << clip << "-" << true << "-" << int(PlaybackError::notDownloadedYet);
        // A cloud id alone is not enough: without a sync engine nothing can stream or fetch it, so
        // the result is the same as having no source.
        QTest::newRow("cloud, no sync engine") << "local" << "-" << "c1" << false << "-"
                                               << int(PlaybackError::notDownloadedYet);
    }
    void openingRestoresStateAndReportsErrors()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        QFETCH(QString, cloudId);
        QFETCH(bool, withSync);
        QFETCH(QString, open);
        QFETCH(int, error);
        PlayerFixture f;
        f.withSync = withSync;
        Video v = f.addLocal(1, path);
        v.kind = kind;
        // The marks "-" in the table become empty optionals. Left as text, "-" would be a path
        // that is set but missing and would give a different error.
        v.filePath = path == QLatin1String("-") ? std::nullopt : std::optional<QString>(path);
        v.cloudVideoId = cloudId == QLatin1String("-") ? std::nullopt : std::optional<QString>(cloudId);
        // addLocal's row was copied into v, so the edited copy has to be stored again before the
        // session loads.
        f.store.videos[1] = v;
        f.make().loadSession(std::nullopt, 1);
        QCOMPARE(f.media->opens(), open == QLatin1String("-") ? QStringList{} : QStringList{open});
        QCOMPARE(f.state().playbackError, error < 0 ? std::nullopt : std::optional<PlaybackError>(PlaybackError(error)));
        // The entry stays current after a failed open, so the error is shown for the right video.
        QCOMPARE(f.state().video->id, qint64(1));
    }

    void storedRangeDecidesTheStart_data()
    {
        QTest::addColumn<qint64>("a"); // -1 none
        QTest::addColumn<qint64>("b");
        QTest::addColumn<QString>("start");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("rangeKept");
        // A range needs A before B. With both at 2000 neither mark is kept, and the video opens
        // from its beginning rather than at A.
        QTest::newRow("a equals b drops both") << qint64(2000) << qint64(2000) << "none" << qint64(0) << false;
        QTest::newRow("a after b drops both") << qint64(3000) << qint64(2000) << "none" << qint64(0) << false;
        QTest::newRow("a alone opens at a") << qint64(2500) << qint64(-1) << "2500" << qint64(2500) << true;
        // The range is kept here, but an A of 0 is the beginning anyway, so the engine gets no
        // start position.
        QTest::newRow("a of 0 opens from the beginning") << qint64(0) << qint64(4000) << "none" << qint64(0) << true;
        QTest::newRow("valid range") << qint64(1000) << qint64(2000) << "1000" << qint64(1000) << true;
    }
    void storedRangeDecidesTheStart()
    {
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(QString, start);
        QFETCH(qint64, position);
        QFETCH(bool, rangeKept);
        PlayerFixture f;
        f.addLocal(1, TestClips::practice6s());
        // A reference to the stored row, so the fields set below are in the store by the time the
        // session reads it.
        VideoState &s = f.storeRange(1, a, b);
        s.lastSpeed = 0.75;
        s.mirrored = true;
        s.rotation = 3;
        f.make().loadSession(std::nullopt, 1);
        QCOMPARE(f.media->opens(), QStringList{QStringLiteral("open %1 start=%2").arg(TestClips::practice6s(), start)});
        // The state shows the start position at once, before the engine has reported any.
        QCOMPARE(f.state().position, position);
        const AbRange expected = rangeKept ? AbRange{s.abStartMs, s.abEndMs} : AbRange{};
        QCOMPARE(f.state().abRange, expected);
        QCOMPARE(f.state().speed, 0.75);
        // Speed has to be passed on to the engine, whereas mirroring and rotation are checked in
        // the state alone.
        QVERIFY(f.media->calls.contains(QStringLiteral("rate 0.75")));
        QVERIFY(f.state().mirrored);
        QCOMPARE(f.state().rotation, 3);
    }

    // Next onto an entry that opens nothing now: the entry before goes, rather than
    // showing and playing on under the new title.
    void anEntryThatOpensNothingStopsTheOneBefore_data()
    {
        QTest::addColumn<QString>("path");    // "-" none
        QTest::addColumn<QString>("cloudId"); // "-" none
        QTest::addColumn<int>("error");
        QTest::newRow("its file is gone") << "/nonexistent/a.mp4" << "-" << int(PlaybackError::fileMissing);
        QTest::newRow("nowhere to come from") << "-" << "-" << int(PlaybackError::notDownloadedYet);
        // A cloud id makes the entry ask for a stream address first. Only after that is refused
        // does it count as being fetched.
        QTest::newRow("being fetched") << "-" << "c2" << int(PlaybackError::fetching);
    }
    void anEntryThatOpensNothingStopsTheOneBefore()
    {
        QFETCH(QString, path);
        QFETCH(QString, cloudId);
        QFETCH(int, error);
        PlayerFixture f;
        f.addLocal(1, TestClips::practice6s());
        Video v = f.addLocal(2, path);
        v.filePath = path == QLatin1String("-") ? std::nullopt : std::optional<QString>(path);
        v.cloudVideoId = cloudId == QLatin1String("-") ? std::nullopt : std::optional<QString>(cloudId);
        f.store.videos[2] = v;
        f.store.memberships = {{10, 1, 0}, {10, 2, 1}};
        PlayerController &c = f.make();
        c.loadSession(10, 1);
        // Completes the open of entry 1 and gives it a length, so there is really something
        // playing that next has to stop.
        f.media->finishOpen();
        f.media->reportDuration(6000);
        f.media->calls.clear();
        c.next();
        if (v.cloudVideoId)
            f.streaming.pendingUrl(std::nullopt); // no stream: fetched
        QCOMPARE(f.state().playbackError, std::optional<PlaybackError>(PlaybackError(error)));
        QCOMPARE(f.state().video->id, qint64(2));
        // Only opens and stops are compared, so other calls on the way don't matter. Exactly one
        // stop must come, and no open.
        QCOMPARE(f.media->calls.filter(QRegularExpression(QStringLiteral("^(open|stop)"))), QStringList{"stop"});

        // A file that opens replaces the one before as it always did.
        PlayerFixture g;
        threeInPlaylist(g);
        PlayerController &d = g.make();
        d.loadSession(10, 1);
        g.media->finishOpen();
        g.media->calls.clear();
        d.next();
        // No stop in this list: opening a new file already takes the place of the old one.
        QCOMPARE(g.media->calls.filter(QRegularExpression(QStringLiteral("^(open|stop)"))),
                 QStringList{QStringLiteral("open %1 start=none").arg(TestClips::practice6s())});
    }

    void unplayableFileKeepsTheEntry()
    {
        PlayerFixture f;
        f.addLocal(1, TestClips::broken());
        f.make().loadSession(std::nullopt, 1);
        // The open was accepted and fails only when the engine answers, unlike the errors found
        // before anything is opened.
        f.media->finishOpen(QStringLiteral("unrecognized file format"));
        QCOMPARE(f.state().playbackError, std::optional<PlaybackError>(PlaybackError::openFailed));
        QCOMPARE(f.state().video->id, qint64(1));
        // A local file's log line has no address in it. A failed stream names its address in
        // brackets, as the streaming test checks.
        QCOMPARE(logLines, QStringList{"[Player] open failed: unrecognized file format"});
    }

    void notYetLocalVideoStreamsOrFetches_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("cost"); // -1 none yet
        QTest::addColumn<double>("speed"); // < 0 none measured
        QTest::addColumn<bool>("light");
        // Light wins even on an unmetered network: a quality the user chose is not raised.
        QTest::newRow("light asked") << int(DownloadQuality::light) << int(NetworkCost::unmetered) << -1.0 << true;
        // Normal becomes light when the network is metered, while a cost that isn't known yet
        // leaves it as it is.
        QTest::newRow("normal on metered") << int(DownloadQuality::normal) << int(NetworkCost::metered) << -1.0 << true;
        // A measured speed of only 10 changes nothing here, because speed counts for the automatic
        // quality alone.
        QTest::newRow("normal") << int(DownloadQuality::normal) << -1 << 10.0 << false;
        QTest::newRow("auto, no speed") << int(DownloadQuality::automatic) << int(NetworkCost::unknown) << -1.0 << false;
        // The limit itself still gives the normal version; one less, 1,999,999, gives the light
        // one. With no speed measured, automatic stays at normal.
        QTest::newRow("auto at 2,000,000") << int(DownloadQuality::automatic) << -1 << 2'000'000.0 << false;
        QTest::newRow("auto at 1,999,999") << int(DownloadQuality::automatic) << -1 << 1'999'999.0 << true;
    }
    void notYetLocalVideoStreamsOrFetches()
    {
        QFETCH(int, quality);
        QFETCH(int, cost);
        QFETCH(double, speed);
        QFETCH(bool, light);
        PlayerFixture f;
        f.quality = DownloadQuality(quality);
        f.cost = cost < 0 ? std::nullopt : std::optional<NetworkCost>(NetworkCost(cost));
        f.sync.speed = speed < 0 ? std::nullopt : std::optional<double>(speed);
        Video v = f.addLocal(1, QString());
        // addLocal was given an empty path. Resetting it makes the row one that has no file, with
        // only the cloud id left to go by.
        v.filePath.reset();
        v.cloudVideoId = QStringLiteral("cloud-1");
        f.store.videos[1] = v;
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        // The sync engine is told which video is open. No fetch is asked for yet, since a stream
        // address is tried first.
        QCOMPARE(f.sync.calls, QStringList{"active 1"});
        QCOMPARE(f.streaming.calls, QStringList{QStringLiteral("url 1 light=%1").arg(light)});

        // No address: fetching, then the fetched file opens.
        f.streaming.pendingUrl(std::nullopt);
        QCOMPARE(f.state().playbackError, std::optional<PlaybackError>(PlaybackError::fetching));
        // The fetch uses the same quality choice as the stream request before it.
        QCOMPARE(f.sync.calls.last(), QStringLiteral("fetch 1 light=%1").arg(light));
        // The row gets its file before the fetch reports success, because the player finds the
        // path to open in the store.
        f.store.videos[1].filePath = TestClips::practice6s();
        f.sync.pendingFetch(true);
        // The fetching error must go once the file opens, or the message would stay over a playing
        // video.
        QCOMPARE(f.state().playbackError, std::nullopt);
        QCOMPARE(f.media->opens(), QStringList{QStringLiteral("open %1 start=none").arg(TestClips::practice6s())});
    }

    void streamAndFetchOutcomes()
    {
        PlayerFixture f;
        Video v = f.addLocal(1, QString());
        v.filePath.reset();
        v.cloudVideoId = QStringLiteral("cloud-1");
        f.store.videos[1] = v;
        f.addLocal(2, TestClips::practice6s());
        f.store.memberships = {{10, 1, 0}, {10, 2, 1}};
        PlayerController &c = f.make();

        // A stream address opens and its fill starts; moving to another entry settles it.
        c.loadSession(10, 1);
        f.streaming.pendingUrl(QStringLiteral("http://127.0.0.1:5000/v/cloud-1"));
        // The stream address goes to the engine like a file path, and the cache starts to fill for
        // the same cloud id.
        QCOMPARE(f.media->opens(), QStringList{"open http://127.0.0.1:5000/v/cloud-1 start=none"});
        QCOMPARE(f.cache.calls, QStringList{"prefetch cloud-1"});
        f.media->finishOpen(QStringLiteral("network error"));
        QCOMPARE(logLines, QStringList{"[Player] open failed (http://127.0.0.1:5000/v/cloud-1): network error"});
        QCOMPARE(f.state().playbackError, std::optional<PlaybackError>(PlaybackError::openFailed));

        // A failed fetch: not downloaded yet.
        c.jumpTo(1);
        // Leaving the entry ends both halves of the stream: the cache stops filling and the
        // streaming side settles the video.
        QCOMPARE(f.cache.calls.last(), QStringLiteral("stop cloud-1"));
        QCOMPARE(f.streaming.calls.last(), QStringLiteral("settle 1"));
        // Entry 1 still has no file, so this starts from the stream request again. It is refused,
        // and then the fetch fails too.
        c.jumpTo(0);
        f.streaming.pendingUrl(std::nullopt);
        f.sync.pendingFetch(false);
        QCOMPARE(f.state().playbackError, std::optional<PlaybackError>(PlaybackError::notDownloadedYet));

        // A fetch that finishes after the user moved on opens nothing.
        c.jumpTo(1);
        c.jumpTo(0);
        f.streaming.pendingUrl(std::nullopt);
        // Takes the callback out of the fake, so the answer to this fetch can be given after the
        // player has moved on.
        auto lateFetch = std::exchange(f.sync.pendingFetch, nullptr);
        c.jumpTo(1);
        const QStringList opens = f.media->opens();
        // Gives the row a playable file, so that only the check that its entry is no longer open
        // can keep the late fetch from opening it.
        f.store.videos[1].filePath = TestClips::short1500ms();
        lateFetch(true);
        QCOMPARE(f.media->opens(), opens);
        QCOMPARE(f.state().video->id, qint64(2));
        // The late answer must not leave an error on entry 2 either, since it belongs to entry 1.
        QCOMPARE(f.state().playbackError, std::nullopt);

        // Nothing streams now: dispose has nothing to settle.
        const QStringList settledBefore = f.streaming.calls;
        // Entry 2 plays from a local file, so disposing makes no streaming call. It does tell the
        // sync engine that no video is open, as id 0.
        c.dispose();
        QCOMPARE(f.streaming.calls, settledBefore);
        QCOMPARE(f.sync.calls.last(), QStringLiteral("active 0"));
    }

    void endOfEntryFollowsTheLoopMode_data()
    {
        QTest::addColumn<QString>("loop");
        QTest::addColumn<int>("rest");
        QTest::addColumn<int>("from");
        QTest::addColumn<QList<int>>("countdown"); // restRemaining values shown
        QTest::addColumn<int>("opened");           // -1 pauses
        QTest::newRow("all on last goes to first") << "all" << 0 << 2 << QList<int>{} << 0;
        // The rest of 5 seconds is left out, because a break only makes sense when an entry
        // follows it. The player just pauses.
        QTest::newRow("none on last pauses, no rest") << "none" << 5 << 2 << QList<int>{} << -1;
        QTest::newRow("none in the middle") << "none" << 0 << 0 << QList<int>{} << 1;
        // The break also comes before the same entry repeats: five steps are shown, then index 1
        // opens again.
        QTest::newRow("one with rest 5") << "one" << 5 << 1 << QList<int>{5, 4, 3, 2, 1} << 1;
        QTest::newRow("all with rest 3") << "all" << 3 << 0 << QList<int>{3, 2, 1} << 1;
    }
    void endOfEntryFollowsTheLoopMode()
    {
        QFETCH(QString, loop);
        QFETCH(int, rest);
        QFETCH(int, from);
        QFETCH(QList<int>, countdown);
        QFETCH(int, opened);
        PlayerFixture f;
        threeInPlaylist(f);
        f.store.settings[QStringLiteral("loop_mode")] = loop;
        f.store.settings[QStringLiteral("rest_seconds")] = QString::number(rest);
        PlayerController &c = f.make();
        // Ids run from 1 and indexes from 0, so index from holds video from + 1.
        c.loadSession(10, from + 1);
        const int opensBefore = int(f.media->opens().size());
        // The open of the first entry is cleared away, which lets the checks below count from
        // zero.
        f.media->calls.clear();
        f.states.clear();
        f.media->reportCompleted();
        QList<int> shown;
        // The limit of ten ticks ends the loop when a break never finishes, and the check after it
        // then fails. With rest 3 the loop sees 3, 2, 1, and the last tick opens the entry.
        for (int tick = 0; tick < 10 && f.state().isResting; ++tick) {
            shown << f.state().restRemaining;
            QCOMPARE(f.media->opens().size(), 0); // nothing opens before the last tick
            f.timers.advanceMs(1000);
        }
        QCOMPARE(shown, countdown);
        QVERIFY(!f.state().isResting);
        if (opened < 0) {
            // The whole list is a single pause, so nothing was opened and stopped on the way.
            QCOMPARE(f.media->calls, QStringList{"pause"});
            QCOMPARE(f.state().currentIndex, from);
        } else {
            QCOMPARE(f.media->opens().size(), 1);
            QCOMPARE(f.state().currentIndex, opened);
        }
        Q_UNUSED(opensBefore);
    }

    void restBreakCanBeSkippedOrReplayed()
    {
        PlayerFixture f;
        threeInPlaylist(f);
        f.store.settings[QStringLiteral("rest_seconds")] = QStringLiteral("10");
        PlayerController &c = f.make();
        c.loadSession(10, 1);

        f.media->reportCompleted();
        QVERIFY(f.state().isResting);
        // Skipping goes straight to the entry the break was leading to, index 1.
        c.skipRest();
        QCOMPARE(f.state().currentIndex, 1);
        QVERIFY(!f.state().isResting);

        f.media->reportCompleted();
        f.timers.advanceMs(2000);
        // Two seconds into the break, next must go one entry on, from 1 to 2. Ending the break and
        // then moving as well would go too far.
        c.next(); // same as skipping
        QCOMPARE(f.state().currentIndex, 2);

        f.media->reportCompleted();
        f.media->calls.clear();
        // The break after the last entry leads to index 0 under the default loop mode, so staying
        // at 2 shows that it was dropped.
        c.togglePlay(); // replays the entry that has just ended
        QCOMPARE(f.state().currentIndex, 2);
        QCOMPARE(f.media->opens().size(), 1);
        QVERIFY(!f.state().isResting);
        // Longer than the break of 10 seconds: a timer left running would open an entry by now.
        f.timers.advanceMs(20000); // the abandoned break opens nothing later
        QCOMPARE(f.media->opens().size(), 1);
        QCOMPARE(f.timers.activeCount(), 0);
    }

    void abRepeatReturnsToA_data()
    {
        QTest::addColumn<int>("rest");
        QTest::addColumn<QList<int>>("countdown");
        QTest::newRow("rest 0: no countdown, a later turn") << 0 << QList<int>{};
        QTest::newRow("rest 3") << 3 << QList<int>{3, 2, 1};
    }
    void abRepeatReturnsToA()
    {
        QFETCH(int, rest);
        QFETCH(QList<int>, countdown);
        PlayerFixture f;
        f.addLocal(1, TestClips::practice6s());
        f.store.settings[QStringLiteral("rest_seconds")] = QString::number(rest);
        // The range and the metronome share one stored row, so the returned reference is used to
        // switch the clicks on as well.
        VideoState &s = f.storeRange(1, 1000, 2000);
        s.metronomeEnabled = true;
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        f.media->reportPlaying(true);
        f.media->calls.clear();
        // The click log is static and so outlasts a fixture. It is cleared to keep starts from
        // before the return out of the last check.
        ClickLog::calls().clear();

        f.media->reportPosition(1960);
        QCOMPARE(f.media->calls, QStringList{});
        // Reaching B exactly is enough to begin the return, while 1960 just before it does
        // nothing. The pause is asked for within the report itself.
        f.media->reportPosition(2000);
        QCOMPARE(f.media->calls, QStringList{"pause"});
        // The engine may report again before it has taken the pause. A return already under way
        // must not begin a second time.
        f.media->reportPosition(2040); // no second countdown
        f.media->reportPlaying(false);
        QList<int> shown;
        if (rest == 0) {
            QCOMPARE(f.state().abCountdown, std::nullopt);
            // With rest 0 the return is posted for a later turn. Seeking and playing inside the
            // position report would call back into the engine while it is still reporting.
            QCOMPARE(f.timers.postedCount(), 1); // not within the report itself
            QCOMPARE(f.media->calls, QStringList{"pause"});
            f.timers.runPosted();
        } else {
            for (int tick = 0; tick < 10 && f.state().abCountdown; ++tick) {
                shown << *f.state().abCountdown;
                // At 120 beats a minute a beat is due every 500 ms, so a metronome still running
                // would flip within this half second and be caught.
                const bool beat = f.state().metronomeBeat;
                f.timers.advanceMs(500);
                QCOMPARE(f.state().metronomeBeat, beat); // no flips during a countdown
                f.timers.advanceMs(500);
            }
        }
        QCOMPARE(shown, countdown);
        // The full cycle is one pause at B, one seek to A and one play, the same with and without
        // a countdown.
        QCOMPARE(f.media->calls, (QStringList{"pause", "seek 1000", "play"}));
        // The clicks begin again with the return to A, since they were silent while the video
        // stood at B.
        QVERIFY(ClickLog::calls().contains(QStringLiteral("start 120 2 0.6")));
    }

    // Another device's state for the open video, written by a pull: the open
    // player takes its picture, range and metronome as it plays on, writes and
    // sends nothing back; a state of another video changes nothing.
    void anArrivingStateReachesTheOpenPlayer()
    {
        PlayerFixture f;
        threeInPlaylist(f);
        f.storeRange(1, 1000, 2000);
        PlayerController &c = f.make();
        c.loadSession(10, 1);
        f.media->reportPlaying(true);
        // Position 1500 lies inside both the old range, 1000 to 2000, and the new one, 500 to
        // 3000, so the change gives no reason to return to A.
        f.media->reportPosition(1500);
        f.media->calls.clear();
        f.store.writes.clear();
        ClickLog::calls().clear();
        // Changes the stored row directly, as a pull would, without going through the controller.
        VideoState &row = f.store.row(1);
        row.abStartMs = 500;
        row.abEndMs = 3000;
        row.mirrored = true;
        row.rotation = 1;
        row.metronomeEnabled = true;
        row.metronomeBpm = 96;

        // Row 1 has already changed, but its id is not in the list, so the player must keep what
        // it has. The ids decide, not a comparison of rows.
        c.reloadVideoStates({2, 3});
        QCOMPARE(f.state().abRange, (AbRange{1000, 2000}));
        QVERIFY(!f.state().mirrored);
        c.reloadVideoStates({1, 2});
        QCOMPARE(f.state().abRange, (AbRange{500, 3000}));
        QVERIFY(f.state().mirrored);
        QCOMPARE(f.state().rotation, 1);
        QVERIFY(f.state().metronomeEnabled);
        QCOMPARE(f.state().metronomeBpm, 96);
        QCOMPARE(f.state().position, 1500);
        QCOMPARE(f.media->calls, QStringList{});
        // Exactly one start at the new tempo; two would make the clicks stumble.
        QVERIFY(ClickLog::calls().filter(QRegularExpression("^start 96 ")).size() == 1);
        // An arriving state must not be written or pushed again, or two devices could keep sending
        // it back and forth.
        QCOMPARE(f.store.writes, QStringList{});
        QCOMPARE(f.push.calls, QStringList{});
    }

    // A range that arrives during the countdown back to A: the return goes to
    // the new A, or, with the range cleared, ends where it is.
    void aRangeArrivingDuringTheReturn_data()
    {
        QTest::addColumn<qint64>("a"); // -1: the range cleared
        QTest::addColumn<QStringList>("calls");
        // The pause at B was cleared from the list before the range moved, so the pause listed
        // here is a further one, given with the new range.
        QTest::newRow("A moved") << qint64(800) << QStringList{"pause", "seek 800", "play"};
        QTest::newRow("cleared") << qint64(-1) << QStringList{};
    }
    void aRangeArrivingDuringTheReturn()
    {
        QFETCH(qint64, a);
        QFETCH(QStringList, calls);
        PlayerFixture f;
        f.addLocal(1, TestClips::practice6s());
        f.store.settings[QStringLiteral("rest_seconds")] = QStringLiteral("3");
        f.storeRange(1, 1000, 2000);
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        f.media->reportPlaying(true);
        f.media->reportPosition(2000);
        f.media->reportPlaying(false);
        QCOMPARE(f.state().abCountdown, std::optional<int>(3));
        // One second into a countdown of three, so the range changes while the return is still
        // waiting.
        f.timers.advanceMs(1000);
        f.media->calls.clear();
        // B moves to 4000, beyond the held position 2000. Any return from here on therefore comes
        // from the one already begun, not from reaching B anew.
        f.storeRange(1, a, a < 0 ? -1 : 4000);
        c.reloadVideoStates({1});
        // Well past what was left of the countdown, so a return that was only delayed would show
        // up as well.
        f.timers.advanceMs(20000);
        QCOMPARE(f.media->calls, calls);
        QCOMPARE(f.state().abCountdown, std::nullopt);
    }

    void endOfMediaInsideActiveRangeStartsNothing()
    {
        PlayerFixture f;
        threeInPlaylist(f);
        VideoState s = FakeStore::freshRow(1);
        s.abStartMs = 1000;
        s.abEndMs = 9000; // beyond the end: never reached
        f.store.states[1] = s;
        PlayerController &c = f.make();
        c.loadSession(10, 1);
        f.media->calls.clear();
        // Under the default loop mode the end would open the next entry. An active range stands
        // against that, so index 0 stays and no break begins.
        f.media->reportCompleted();
        QCOMPARE(f.media->calls, QStringList{});
        QCOMPARE(f.state().currentIndex, 0);
        QVERIFY(!f.state().isResting);
    }

    // A pause asked around B (during the countdown back to A, in the turn
    // before an instant return, or just before a report past B that the engine
    // sent before it took the pause) holds the player where it is.
    void aPauseAroundBHolds_data()
    {
        QTest::addColumn<QString>("rest");
        QTest::addColumn<bool>("pauseBeforeB");
        // When true, playing is reported without play having been called, so the report alone has
        // to release the hold.
        QTest::addColumn<bool>("playedByEngine"); // the video site page's own button
        QTest::newRow("during the countdown") << "3" << false << false;
        QTest::newRow("before an instant return") << "0" << false << true;
        QTest::newRow("then a late report past B") << "0" << true << false;
        QTest::newRow("then a late report, with rest") << "3" << true << true;
    }
    void aPauseAroundBHolds()
    {
        QFETCH(QString, rest);
        QFETCH(bool, pauseBeforeB);
        QFETCH(bool, playedByEngine);
        PlayerFixture f;
        f.addLocal(1, TestClips::practice6s());
        f.store.settings[QStringLiteral("rest_seconds")] = rest;
        f.storeRange(1, 1000, 2000);
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        f.media->reportPlaying(true);
        // The pause comes before or after the report of B. In the first case the report must not
        // begin a return, in the second the return already begun must be dropped.
        if (pauseBeforeB)
            c.pause();
        f.media->reportPosition(2000);
        if (!pauseBeforeB)
            c.pause();
        f.media->reportPlaying(false);
        f.media->calls.clear();
        // Runs both ways a return can come, the posted one for rest 0 and the timed one for rest
        // 3, so one test body serves all the rows.
        f.timers.runPosted();
        f.timers.advanceMs(20000);
        QCOMPARE(f.media->calls, QStringList{});
        QCOMPARE(f.state().abCountdown, std::nullopt);
        // A seek while held moves the position and nothing else. 600 lies before A, and the player
        // still must not start by itself.
        c.seekTo(600);
        f.media->reportPosition(600);
        f.timers.runPosted();
        f.timers.advanceMs(20000);
        QCOMPARE(f.media->calls, QStringList{"seek 600"});
        // Played again, B returns to A as before.
        if (!playedByEngine)
            c.play();
        f.media->reportPlaying(true);
        f.media->reportPosition(2000);
        f.timers.runPosted();
        f.timers.advanceMs(20000);
        // This list has grown since the hold: the seek by hand, the play asked for, then the usual
        // pause, seek to A and play.
        QStringList calls{"seek 600", "play", "pause", "seek 1000", "play"};
        // When the page's own button started playback the controller never called play, so that
        // entry is taken out.
        if (playedByEngine)
            calls.removeAt(1);
        QCOMPARE(f.media->calls, calls);
    }

    void countdownEndsWithTogglePlayOrANewEntry()
    {
        PlayerFixture f;
        threeInPlaylist(f);
        f.store.settings[QStringLiteral("rest_seconds")] = QStringLiteral("3");
        f.storeRange(1, 1000, 2000);
        PlayerController &c = f.make();
        c.loadSession(10, 1);
        // No playing report came before this one: arriving at B is enough to start the countdown.
        f.media->reportPosition(2000);
        QCOMPARE(f.state().abCountdown, std::optional<int>(3));
        f.media->calls.clear();
        // During a countdown the toggle cancels the return and leaves the video paused; it does
        // not start playing.
        c.togglePlay();
        QCOMPARE(f.state().abCountdown, std::nullopt);
        f.timers.advanceMs(5000);
        QCOMPARE(f.media->calls, QStringList{}); // stays paused at B

        // The toggle ended one return only. A further report past B, at 2100, begins a new
        // countdown from 3.
        f.media->reportPosition(2100);
        QCOMPARE(f.state().abCountdown, std::optional<int>(3));
        ClickLog::calls().clear();
        c.setMetronomeEnabled(true); // stays silent while the countdown shows
        QVERIFY(ClickLog::calls().filter("start").isEmpty());
        // A beat timer started here would make two. The setting is stored, but nothing ticks until
        // the countdown is over.
        QCOMPARE(f.timers.activeCount(), 1); // only the countdown
        c.jumpTo(1);
        QCOMPARE(f.state().abCountdown, std::nullopt);
        f.media->calls.clear();
        f.timers.advanceMs(5000);
        // The countdown belonged to entry 1. Its seek to A arriving now would move entry 2 to a
        // place that means nothing there.
        QVERIFY(!f.media->calls.contains(QStringLiteral("seek 1000")));
    }

    void seekRelativeStaysInsideRangeOrMedia_data()
    {
        QTest::addColumn<qint64>("a"); // -1 none
        QTest::addColumn<qint64>("b");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<qint64>("target");
        // 3000 less 10000 is below zero, but an A without a B already limits the way back, so the
        // target is 2000.
        QTest::newRow("back to A") << qint64(2000) << qint64(-1) << qint64(6000) << qint64(3000) << qint64(-10000) << qint64(2000);
        QTest::newRow("back to zero") << qint64(-1) << qint64(-1) << qint64(6000) << qint64(3000) << qint64(-10000) << qint64(0);
        QTest::newRow("forward to the end") << qint64(-1) << qint64(-1) << qint64(6000) << qint64(5000) << qint64(10000) << qint64(6000);
        // 13000 lies past both B and the end of the video; B is the nearer limit, so the target is
        // 4000.
        QTest::newRow("forward to B") << qint64(1000) << qint64(4000) << qint64(6000) << qint64(3000) << qint64(10000) << qint64(4000);
        // With no length known there is no upper limit: 5000 and 10000 give 15000, which must not
        // be cut to 0.
        QTest::newRow("unknown length") << qint64(-1) << qint64(-1) << qint64(0) << qint64(5000) << qint64(10000) << qint64(15000);
    }
    void seekRelativeStaysInsideRangeOrMedia()
    {
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(qint64, duration);
        QFETCH(qint64, from);
        QFETCH(qint64, delta);
        QFETCH(qint64, target);
        PlayerFixture f;
        f.addLocal(1, TestClips::practice6s());
        f.storeRange(1, a, b);
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        // A duration of 0 in the table means that no length is reported at all.
        if (duration)
            f.media->reportDuration(duration);
        f.media->reportPosition(from);
        f.media->calls.clear();
        c.seekRelative(delta);
        QCOMPARE(f.media->calls, QStringList{QStringLiteral("seek %1").arg(target)});
    }

    void markingTheRange_data()
    {
        QTest::addColumn<qint64>("a"); // -1: no A
        QTest::addColumn<qint64>("at");
        QTest::addColumn<AbRange>("range");
        QTest::addColumn<bool>("written");
        // B is ignored when it is too close to A: a gap of 300 ms is refused, one of 600 ms
        // accepted. A stays as it was.
        QTest::newRow("300 ms after A ignored") << qint64(1000) << qint64(1300) << AbRange{1000, std::nullopt} << false;
        QTest::newRow("600 ms after A sets B") << qint64(1000) << qint64(1600) << AbRange{1000, 1600} << true;
        // Marked at 10000 with A at 20000, the two change places, so the range always runs
        // forward.
        QTest::newRow("B before A swaps") << qint64(20000) << qint64(10000) << AbRange{10000, 20000} << true;
        // The gap is measured after the swap: 700 and 1000 are only 300 ms apart, so the mark is
        // dropped and A stays at 1000.
        QTest::newRow("swapped but too short") << qint64(1000) << qint64(700) << AbRange{1000, std::nullopt} << false;
        QTest::newRow("without A sets B alone") << qint64(-1) << qint64(3000) << AbRange{std::nullopt, 3000} << true;
    }
    void markingTheRange()
    {
        QFETCH(qint64, a);
        QFETCH(qint64, at);
        QFETCH(AbRange, range);
        QFETCH(bool, written);
        PlayerFixture f;
        f.addLocal(1, TestClips::practice6s());
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        // A is set through the player, as a user would, rather than stored beforehand. Its write
        // and push are cleared next, so only those of B are counted.
        if (a >= 0) {
            f.media->reportPosition(a);
            c.markAbStart();
        }
        f.store.writes.clear();
        f.push.calls.clear();
        f.media->reportPosition(at);
        c.markAbEnd();
        QCOMPARE(f.state().abRange, range);
        QCOMPARE(f.store.writes.size(), written ? 1 : 0);
        QCOMPARE(f.push.calls.size(), written ? 1 : 0);
        // The rows marked as written all have a B, so reading it is valid. A missing A is sent as
        // "null", as in "ab 1 null 3000".
        if (written)
            QCOMPARE(f.push.calls.first(), QStringLiteral("ab 1 %1 %2").arg(range.a ? QString::number(*range.a) : "null").arg(*range.b));
    }

    void writesAndPushesFollowTheTable_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QStringList>("pushes");
        // A speed is written to this device's store but not pushed. Mirroring, by contrast, does
        // both.
        QTest::newRow("setSpeed") << "setSpeed" << QStringList{"state 1 m=0 r=0 s=1.5 a=- b=-"} << QStringList{};
        QTest::newRow("toggleMirror") << "toggleMirror" << QStringList{"state 1 m=1 r=0 s=1 a=- b=-"}
                                      << QStringList{"state 1 mirrored=1"};
        QTest::newRow("rotateQuarter") << "rotateQuarter" << QStringList{"state 1 m=0 r=1 s=1 a=- b=-"}
                                       << QStringList{"state 1 rotation=1"};
        QTest::newRow("markAbStart") << "markAbStart" << QStringList{"state 1 m=0 r=0 s=1 a=1234 b=-"}
                                     << QStringList{"ab 1 1234 null"};
        QTest::newRow("clearAb") << "clearAb" << QStringList{"state 1 m=0 r=0 s=1 a=- b=-"} << QStringList{"ab 1 null null"};
        // Choosing all also clears the range, which adds a second write with both marks empty.
        // Choosing one writes only the setting.
        QTest::newRow("setLoopMode all") << "setLoopMode all"
                                         << QStringList{"setting loop_mode=all", "state 1 m=0 r=0 s=1 a=- b=-"} << QStringList{};
        QTest::newRow("setLoopMode one") << "setLoopMode one" << QStringList{"setting loop_mode=one"} << QStringList{};
        QTest::newRow("setRestSeconds") << "setRestSeconds" << QStringList{"setting rest_seconds=15"} << QStringList{};
        // The lambda asks for 150, so the stored value shows the upper limit of 100, written with
        // one decimal.
        QTest::newRow("setVolume") << "setVolume" << QStringList{"setting volume=100.0"} << QStringList{};
        QTest::newRow("setMetronomeEnabled") << "setMetronomeEnabled" << QStringList{"metronome 1 on=1 bpm=120 off=0"}
                                             << QStringList{"state 1 enabled=1 bpm=120 offset=0"};
        // 300 is cut to the highest tempo, 240. The unchanged switch and offset are written and
        // pushed with it.
        QTest::newRow("setMetronomeBpm") << "setMetronomeBpm" << QStringList{"metronome 1 on=0 bpm=240 off=0"}
                                         << QStringList{"state 1 enabled=0 bpm=240 offset=0"};
        // 9,000,000,000 doesn't fit into a 32-bit integer. It is cut to the largest one,
        // 2147483647, rather than wrapping to some other number.
        QTest::newRow("setMetronomeOffsetMs") << "setMetronomeOffsetMs" << QStringList{"metronome 1 on=0 bpm=120 off=2147483647"}
                                              << QStringList{"state 1 enabled=0 bpm=120 offset=2147483647"};
        QTest::newRow("toggleFavorite") << "toggleFavorite" << QStringList{"favorite 1 1"} << QStringList{"favorite 1 1"};
        // Playing and seeking move the engine only; they must leave nothing in the store and
        // nothing to send.
        QTest::newRow("play and seeks") << "transport" << QStringList{} << QStringList{};
    }
    void writesAndPushesFollowTheTable()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, writes);
        QFETCH(QStringList, pushes);
        PlayerFixture f;
        f.addLocal(1, TestClips::practice6s());
        f.storeRange(1, 500, 4000);
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        // The range stored above is cleared first, so the expected texts show empty marks. The
        // operations left out need the range still in place or clear it themselves.
        if (operation != QLatin1String("markAbStart") && operation != QLatin1String("clearAb")
            && operation != QLatin1String("setLoopMode all"))
            c.clearAb();
        // The position that markAbStart takes as A, seen in its row as a=1234.
        f.media->reportPosition(1234);
        f.store.writes.clear();
        f.push.calls.clear();
        const QHash<QString, std::function<void()>> ops{
            {"setSpeed", [&] { c.setSpeed(1.5); }},
            {"toggleMirror", [&] { c.toggleMirror(); }},
            {"rotateQuarter", [&] { c.rotateQuarter(); }},
            {"markAbStart", [&] { c.clearAb(); f.store.writes.clear(); f.push.calls.clear(); c.markAbStart(); }},
            {"clearAb", [&] { c.clearAb(); }},
            {"setLoopMode all", [&] { c.setLoopMode(LoopMode::all); }},
            {"setLoopMode one", [&] { c.setLoopMode(LoopMode::one); }},
            {"setRestSeconds", [&] { c.setRestSeconds(15); }},
            {"setVolume", [&] { c.setVolume(150); }},
            {"setMetronomeEnabled", [&] { c.setMetronomeEnabled(true); }},
            {"setMetronomeBpm", [&] { c.setMetronomeBpm(300); }},
            {"setMetronomeOffsetMs", [&] { c.setMetronomeOffsetMs(9'000'000'000LL); }},
            {"toggleFavorite", [&] { c.toggleFavorite(); }},
            {"transport", [&] { c.play(); c.seekTo(3000); c.seekRelative(1000); c.seekToStart(); c.pause(); }},
        };
        // The lambdas run only here, on the chosen name. A name that isn't in the table gives an
        // empty function, and calling that throws, so the rows and the keys must match.
        ops.value(operation)();
        QCOMPARE(f.store.writes, writes);
        QCOMPARE(f.push.calls, pushes);
    }

    void clampsAndSnapping_data()
    {
        QTest::addColumn<bool>("youtube");
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("stored");
        QTest::newRow("above") << false << 2.5 << 2.0;
        QTest::newRow("below") << false << 0.1 << 0.2;
        QTest::newRow("inside") << false << 1.13 << 1.13;
        // The site takes only certain speeds, and 0.9 goes to the nearest, 1.0. A local video
        // keeps a value such as 1.13 unchanged.
        QTest::newRow("site 0.9") << true << 0.9 << 1.0;
        // 1.125 lies exactly midway between 1.0 and 1.25 and goes to the lower one. 1.13 is nearer
        // to 1.25.
        QTest::newRow("site 1.125 takes the lower") << true << 1.125 << 1.0;
        QTest::newRow("site 1.13") << true << 1.13 << 1.25;
        // Limits come first, then the steps: 0.1 is raised to 0.2, whose nearest step is 0.25.
        QTest::newRow("site 0.1 clamps then snaps") << true << 0.1 << 0.25;
        QTest::newRow("site 3.0") << true << 3.0 << 2.0;
    }
    void clampsAndSnapping()
    {
        QFETCH(bool, youtube);
        QFETCH(double, asked);
        QFETCH(double, stored);
        PlayerFixture f;
        if (youtube)
            f.addYoutube(1, QStringLiteral("abc"));
        else
            f.addLocal(1, TestClips::practice6s());
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        FakeBridge bridge;
        // The page has to be attached before a speed is set, because the call is expected on the
        // bridge.
        if (youtube)
            c.onYoutubeReady(&bridge, 60);
        // Both lists are cleared, since loading and attaching send a rate and a volume of their
        // own.
        f.media->calls.clear();
        bridge.calls.clear();
        c.setSpeed(asked);
        QCOMPARE(f.state().speed, stored);
        if (youtube)
            QCOMPARE(bridge.calls, QStringList{QStringLiteral("rate %1").arg(stored)});
        else
            QCOMPARE(f.media->calls, QStringList{QStringLiteral("rate %1").arg(stored)});
        c.setVolume(-5);
        QCOMPARE(f.state().volume, 0.0);
        // The limited value is what gets stored, as text with one decimal, not the -5 asked for.
        QCOMPARE(f.store.settings.value("volume"), QStringLiteral("0.0"));
        // The lower limits: a tempo of 10 becomes 40, and a negative offset becomes 0.
        c.setMetronomeBpm(10);
        QCOMPARE(f.state().metronomeBpm, 40);
        c.setMetronomeOffsetMs(-20);
        QCOMPARE(f.state().metronomeOffsetMs, 0);
    }

    void favoriteChangesVideoAndQueueTogether()
    {
        PlayerFixture f;
        threeInPlaylist(f);
        PlayerController &c = f.make();
        c.loadSession(10, 2);
        c.toggleFavorite();
        QVERIFY(f.state().video->isFavorite);
        // The queue holds its own copy of the open video, at index 1. If only the video changed,
        // the list would show the old mark.
        QVERIFY(f.state().queue[1].isFavorite);
        QVERIFY(!f.state().queue[0].isFavorite);
        QVERIFY(f.store.videos[2].isFavorite);
        // Without an open video mirror flips the state and writes nothing.
        PlayerFixture g;
        PlayerController &d = g.make();
        // No session was loaded, so there is no video id to write or push under. The picture still
        // flips.
        d.toggleMirror();
        QVERIFY(g.state().mirrored);
        QVERIFY(g.store.writes.isEmpty() && g.push.calls.isEmpty());
    }

    void youtubeEstimateAndTicks()
    {
        PlayerFixture f;
        f.addYoutube(1, QStringLiteral("abc"));
        VideoState s = FakeStore::freshRow(1);
        s.metronomeEnabled = true;
        f.store.states[1] = s;
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        // Opening a site entry pauses the media engine, so a local video can't go on sounding
        // under the page.
        QVERIFY(f.media->calls.contains(QStringLiteral("pause")));

        // Before the page attaches: play does nothing, a seek only moves the position.
        f.media->calls.clear();
        c.play();
        // The position is remembered, and the page is told to start there once it attaches, as
        // "seek 4".
        c.seekTo(4000);
        QCOMPARE(f.media->calls, QStringList{});
        QCOMPARE(f.state().position, qint64(4000));

        FakeBridge bridge;
        // The page gives its length in seconds: 120.5 becomes 120500 ms in the state and in the
        // store.
        c.onYoutubeReady(&bridge, 120.5);
        // The page starts fresh, so it gets speed and volume before the seek and the play. Seeks
        // to it are in seconds, unlike the engine's milliseconds.
        QCOMPARE(bridge.calls, (QStringList{"rate 1", "volume 100", "seek 4", "play"}));
        QCOMPARE(f.state().duration, qint64(120500));
        QCOMPARE(f.store.writes.filter("duration"), QStringList{"duration 1 120500"});

        // The page's report holds the time in seconds, whether it plays and whether its actual
        // content is showing.
        c.onYoutubeTick(4.0, true, true);
        QVERIFY(f.state().isPlaying);
        // Between reports the position is estimated from the clock: 4000 plus 400 ms gives 4400.
        f.timers.advanceMs(400);
        QCOMPARE(f.state().position, qint64(4400));

        // A seek: ticks within 600 ms keep the seek's base, later ones move it.
        c.seekTo(10000); // on an estimate tick
        f.timers.advanceMs(520);
        c.onYoutubeTick(4.5, true, true); // 520 ms after: a stale report, ignored
        f.timers.advanceMs(40);
        // The seek to 10000 plus 560 ms. Had the stale 4.5 been taken as the base, the position
        // would have jumped back.
        QCOMPARE(f.state().position, qint64(10560));
        f.timers.advanceMs(40);
        c.onYoutubeTick(11.0, true, true); // 600 ms after: taken as the base
        f.timers.advanceMs(40);
        QCOMPARE(f.state().position, qint64(11040));

        // An estimate 300 ms behind the shown position is dropped; 800 ms behind taken.
        c.onYoutubeTick(10.70, true, true);
        f.timers.advanceMs(40);
        QCOMPARE(f.state().position, qint64(11040));
        // 10200 plus 40 ms is 10240. At 800 ms behind, the estimate was really wrong, and the
        // position follows the page.
        c.onYoutubeTick(10.20, true, true);
        f.timers.advanceMs(40);
        QCOMPARE(f.state().position, qint64(10240));

        // Playing but without active content stops the estimate and the metronome.
        ClickLog::calls().clear();
        c.onYoutubeTick(9.9, true, false);
        QCOMPARE(ClickLog::calls(), QStringList{"stop"});
        // Remembered to show that the position stands still for the next 400 ms; no timer may be
        // left for the estimate or the beats.
        const qint64 held = f.state().position;
        f.timers.advanceMs(400);
        QCOMPARE(f.state().position, held);
        QCOMPARE(f.timers.activeCount(), 0);
        // Active content at the same time of 9.9 is enough to bring the clicks back.
        c.onYoutubeTick(9.9, true, true);
        QCOMPARE(ClickLog::calls().last(), QStringLiteral("start 120 2 0.6"));

        // Another site entry opens in the attached page, from its A.
        f.addYoutube(2, QStringLiteral("def"));
        f.storeRange(2, 3000, -1);
        f.store.memberships = {{10, 1, 0}, {10, 2, 1}};
        bridge.calls.clear();
        c.loadSession(10, 2);
        // The page is already attached, so it gets no new rate or volume, only the seek to the
        // stored A of 3000 ms and the play.
        QCOMPARE(bridge.calls, (QStringList{"seek 3", "play"}));

        c.detachYoutubeBridge(&bridge);
        bridge.calls.clear();
        // After detaching, the bridge must not be called again, since the page behind it may be
        // gone.
        c.pause();
        QCOMPARE(bridge.calls, QStringList{});
    }

    // The entry's engine is the one driven and heard; the volume follows the player
    // from one engine to the other.
    void onlyTheOpenEntrysEngineCounts()
    {
        PlayerFixture f;
        f.addYoutube(1, QStringLiteral("abc"));
        f.addLocal(2, TestClips::practice6s());
        f.store.memberships = {{10, 1, 0}, {10, 2, 1}};
        PlayerController &c = f.make();
        c.loadSession(10, 2);
        f.media->reportPlaying(true);
        c.jumpTo(0); // the site entry: the media player pauses and is heard no more
        QVERIFY(f.media->calls.contains(QStringLiteral("pause")));
        QVERIFY(!f.state().isPlaying);
        // Reports the media engine sends after the switch are dropped. The end report matters
        // most: heard here, it would move on from the site entry.
        f.media->reportPosition(5000);
        f.media->reportCompleted();
        f.media->reportPlaying(true);
        QCOMPARE(f.state().position, qint64(0));
        QCOMPARE(f.state().currentIndex, 0);
        QVERIFY(!f.state().isPlaying);
        FakeBridge bridge;
        c.onYoutubeReady(&bridge, 60);
        // Goes to the open entry's engine, the page. The media engine gets the same volume only
        // when an entry of its own opens again.
        c.setVolume(40);
        QCOMPARE(bridge.calls.last(), QStringLiteral("volume 40"));
        f.media->calls.clear();
        c.detachYoutubeBridge(&bridge);
        c.jumpTo(1); // back on the media player, at the volume set meanwhile
        QVERIFY(f.media->calls.contains(QStringLiteral("volume 40")));
        c.onYoutubeTick(30, true, true); // the page's late reports are not heard
        c.onYoutubeEnded();
        // The late tick would have shown 30000 and the late end would have moved the queue;
        // neither happens.
        QCOMPARE(f.state().position, qint64(0));
        QCOMPARE(f.state().currentIndex, 1);
        QVERIFY(!f.state().isResting);
    }

    // A seek before the page is ready is a seek like any other: past B the return
    // to A begins, and the page then starts from A.
    void siteSeekPastBBeforeThePageReturnsToA()
    {
        PlayerFixture f;
        f.addYoutube(1, QStringLiteral("abc"));
        f.storeRange(1, 1000, 2000);
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        c.seekTo(2000);
        // Seeking onto B counts as reaching it. No rest is stored, so the return is posted at once
        // rather than counted down.
        QCOMPARE(f.timers.postedCount(), 1);
        f.timers.runPosted();
        QCOMPARE(f.state().position, qint64(1000));
        FakeBridge bridge;
        c.onYoutubeReady(&bridge, 60);
        // The page starts at A, 1000 ms, sent as "seek 1". The 2000 that was asked for first is no
        // longer used.
        QCOMPARE(bridge.calls, (QStringList{"rate 1", "volume 100", "seek 1", "play"}));
    }

    void beatsFlipOnTheGrid()
    {
        PlayerFixture f;
        f.addLocal(1, TestClips::practice6s());
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        c.setMetronomeBpm(90);
        c.setMetronomeEnabled(true); // also while paused
        QCOMPARE(ClickLog::calls().last(), QStringLiteral("start 90 2 0.6"));
        const qint64 anchor = f.timers.nowUs();
        // A beat at 90 a minute lasts 60,000,000 / 90 microseconds, rounded to 666,667.
        QCOMPARE(f.timers.nextDueUs(), std::optional<qint64>(anchor + 666'667));
        // The flip is checked against this value, so the test doesn't rely on which half the beat
        // starts in.
        const bool first = f.state().metronomeBeat;
        QVERIFY(f.timers.fireNextLate(30'000)); // 30 ms late
        QCOMPARE(f.state().metronomeBeat, !first);
        // Beats are due at multiples from the anchor, not from the last firing. The late beat came
        // at 696,667, so the next wait is 636,667 instead of 666,667, and delays don't add up.
        QCOMPARE(f.timers.nextDueUs(), std::optional<qint64>(anchor + 2 * 666'667)); // wait shortened
        // Playing is reported first, so that the second report is a real change from playing to
        // paused.
        f.media->reportPlaying(true);
        f.media->reportPlaying(false); // a pause report stops the clicks and the beats
        QCOMPARE(ClickLog::calls().last(), QStringLiteral("stop"));
        QCOMPARE(f.timers.activeCount(), 0);
    }

    void tapSyncSetsTempoAndOffset_data()
    {
        QTest::addColumn<QList<qint64>>("taps");
        QTest::addColumn<int>("bpm"); // 0: none
        QTest::addColumn<int>("offset");
        // Three gaps of 500 ms make 60000 / 500 = 120 beats a minute, and the offset is the first
        // tap, 1000.
        QTest::newRow("120") << QList<qint64>{1000, 1500, 2000, 2500} << 120 << 1000;
        // A gap of 2000 ms would be 30 beats a minute and is raised to 40. The offset isn't
        // touched by the limit.
        QTest::newRow("slow clamps to 40") << QList<qint64>{1000, 3000} << 40 << 1000;
        QTest::newRow("fast clamps to 240") << QList<qint64>{0, 100, 200} << 240 << 0;
        QTest::newRow("one tap") << QList<qint64>{1000} << 0 << 0;
        // Both taps came at position 800, so there is no gap to work out a tempo from. The result
        // is none, not a division by zero.
        QTest::newRow("no time spanned") << QList<qint64>{800, 800} << 0 << 0;
    }
    void tapSyncSetsTempoAndOffset()
    {
        QFETCH(QList<qint64>, taps);
        QFETCH(int, bpm);
        QFETCH(int, offset);
        PlayerFixture f;
        f.addLocal(1, TestClips::practice6s());
        VideoState s = FakeStore::freshRow(1);
        s.metronomeEnabled = true;
        // An unusual offset, so a result that leaves it alone can be told from one that sets it to
        // 0.
        s.metronomeOffsetMs = 333;
        f.store.states[1] = s;
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        f.media->calls.clear();
        c.beginTapSync();
        // Tapping starts from the beginning of the video, so the taps can set the offset of the
        // first beat.
        QCOMPARE(f.media->calls, (QStringList{"seek 0", "play"}));
        f.media->reportPlaying(true);
        QCOMPARE(ClickLog::calls().last(), QStringLiteral("stop")); // no clicks while tapping
        for (qint64 t : taps) {
            // A tap is recorded at the position last reported, so each report has to come before
            // its tap.
            f.media->reportPosition(t);
            c.recordTapSync();
        }
        QCOMPARE(c.tapSyncRecord(), taps);
        // A tap sounds one click of its own, although the regular clicks are stopped.
        QCOMPARE(ClickLog::calls().filter("click").size(), taps.size());
        f.push.calls.clear();
        f.store.writes.clear();
        const auto result = c.finalizeTapSync();
        QCOMPARE(result, bpm ? std::optional<TapSyncResult>(TapSyncResult{bpm, offset}) : std::nullopt);
        // Without a usable result tempo and offset keep their earlier values, 120 and 333.
        QCOMPARE(f.state().metronomeBpm, bpm ? bpm : 120);
        QCOMPARE(f.state().metronomeOffsetMs, bpm ? offset : 333);
        // Tempo and start point are written and sent once, together.
        QCOMPARE(f.store.writes,
                 bpm ? QStringList{QStringLiteral("metronome 1 on=1 bpm=%1 off=%2").arg(bpm).arg(offset)} : QStringList{});
        QCOMPARE(f.push.calls,
                 bpm ? QStringList{QStringLiteral("state 1 enabled=1 bpm=%1 offset=%2").arg(bpm).arg(offset)} : QStringList{});
        // The record is emptied whether or not it gave a tempo, so the next round starts from
        // nothing.
        QVERIFY(c.tapSyncRecord().isEmpty());
        QVERIFY(ClickLog::calls().last().startsWith("start")); // tap sync ended while playing
    }

    void afterDisposeNothingChanges()
    {
        PlayerFixture f;
        threeInPlaylist(f);
        f.store.settings[QStringLiteral("rest_seconds")] = QStringLiteral("3");
        VideoState s = FakeStore::freshRow(2);
        s.metronomeEnabled = true;
        f.store.states[2] = s;
        PlayerController &c = f.make();
        c.loadSession(10, 1);
        f.media->reportCompleted(); // rest toward entry 2 runs
        // From here on the store holds its answers back until flush, which makes it possible to
        // dispose in the middle of an open.
        f.store.deferred = true;
        f.timers.advanceMs(3000); // the open of entry 2 waits on the database
        c.dispose();
        QVERIFY(!c.mediaPlayer());
        const PlayerState before = f.state();
        const int emitted = int(f.states.size());
        // Delivers the held answers after dispose. They must find nothing left to change.
        f.store.flush();
        f.timers.advanceMs(10000);
        f.timers.runPosted();
        // Calls from outside can come late too: a report from the page, a move in the queue and a
        // new speed must all be ignored.
        c.onYoutubeTick(1, true, true);
        c.next();
        c.setSpeed(1.5);
        QCOMPARE(f.state(), before);
        // Comparing the state alone would miss one that was sent out again unchanged, so the
        // number of emissions is compared too.
        QCOMPARE(f.states.size(), emitted);
        // Entry 2 has its metronome on, so a start in the log would mean that its open went on
        // after dispose.
        QVERIFY(!ClickLog::calls().contains(QStringLiteral("start 120 2 0.6")));
    }

    void failedReadsEndTheOperationAndAreLogged()
    {
        PlayerFixture f;
        f.addLocal(1, TestClips::practice6s());
        f.store.failWith = QStringLiteral("disk I/O error");
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        // A failed read ends the load with no video open, and the log names the operation that
        // failed.
        QCOMPARE(f.state().video, std::nullopt);
        QCOMPARE(logLines, QStringList{"[Player] loadSession failed: disk I/O error"});
        // The new value holds in the state although the store refuses it: the user's choice works
        // for this session, and the failure is only logged.
        c.setRestSeconds(5);
        QCOMPARE(f.state().restSeconds, 5);
        QCOMPARE(logLines.last(), QStringLiteral("[Player] setting rest_seconds failed: disk I/O error"));
    }
};

QTEST_GUILESS_MAIN(TestPlayerController)
#include "tst_player_controller.moc"
