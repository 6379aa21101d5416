/*
 * Checks that a session loader turns a playlist and a video into a queue, a start index and
 * settings, read from an in-memory store. Each test builds its own Rig, may switch the store to
 * deferred or failing answers, calls load() or reloadQueue(), and compares the collected sessions
 * with the store's write list. Log lines go through a shared list, which init() empties before
 * each test.
 */
#include "features/player/model/session_loader.h"
#include "features/player/player_links.h"

#include "../player_fakes.h"

#include <QTest>

namespace {

// Videos 1 to 5; playlist 10 holds 1, 2, 3 and playlist 20 holds 4, 5.
struct Rig
{
    // The store and the links stand before the loader because members are built in declaration
    // order and the loader is constructed from both.
    FakeStore store;
    PlayerLinks links;
    SessionLoader loader{store, links};
    QList<SessionLoader::Session> sessions;

    Rig()
    {
        for (qint64 id = 1; id <= 5; ++id) {
            Video v;
            v.id = id;
            v.kind = QStringLiteral("local");
            store.videos[id] = v;
        }
        store.memberships = {{10, 1, 0}, {10, 2, 1}, {10, 3, 2}, {20, 4, 0}, {20, 5, 1}};
        // Profile 3 is where the ":3" in the expected last_played keys comes from.
        links.activeProfile = [] { return std::optional<qint64>(3); };
    }
    void load(std::optional<qint64> playlist, qint64 video)
    {
        loader.load(playlist, video, [this](const SessionLoader::Session &s) { sessions << s; });
    }
};

} // namespace

class TestSessionLoader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { previousHandler = qInstallMessageHandler(captureLog); }
    void init() { logLines.clear(); }

    void aSessionCarriesItsQueueAndSettings()
    {
        Rig r;
        r.store.settings[QStringLiteral("rest_seconds")] = QStringLiteral(" 4 ");
        // QString reads "inf" as a valid number, infinity, so a parse check alone would let it
        // through; the session gets 100 instead.
        r.store.settings[QStringLiteral("volume")] = QStringLiteral("inf");
        r.store.settings[QStringLiteral("loop_mode")] = QStringLiteral("one");
        r.load(10, 2);
        QCOMPARE(r.sessions.size(), 1);
        const SessionLoader::Session &s = r.sessions.first();
        QCOMPARE(ids(s.start.queue), (QList<qint64>{1, 2, 3}));
        QCOMPARE(s.start.index, 1);
        QCOMPARE(s.restSeconds, 4);
        QCOMPARE(s.volume, 100.0); // not a finite level
        QCOMPARE(s.loopMode, LoopMode::one);
        // The profile's last played entry is written.
        QCOMPARE(r.store.writes, (QStringList{"setting last_played_video_id:3=2", "setting last_played_playlist_id:3=10"}));
    }

    // The entry's own reads go before the write: it is asked for after the answer,
    // and a failed write leaves the session playing.
    void theLastPlayedEntryIsWrittenAfterTheAnswer()
    {
        Rig r;
        // The marker differs from an empty list, so the comparison below also fails if the
        // callback never runs.
        QStringList writtenAtAnswer{"not answered"};
        r.loader.load(10, 2, [&](const SessionLoader::Session &) { writtenAtAnswer = r.store.writes; });
        QCOMPARE(writtenAtAnswer, QStringList{});
        QCOMPARE(r.store.writes, (QStringList{"setting last_played_video_id:3=2", "setting last_played_playlist_id:3=10"}));

        Rig failing;
        failing.store.failSettingWritesWith = QStringLiteral("disk full");
        failing.load(10, 2);
        QCOMPARE(failing.sessions.size(), 1);
        // One line is logged although a good load writes two settings.
        QCOMPARE(logLines, QStringList{"[Player] loadSession failed: disk full"});
    }

    // Two loads under way at once: each builds from its own playlist.
    void overlappingLoadsKeepTheirPlaylists()
    {
        Rig r;
        r.store.deferred = true;
        r.load(10, 2);
        r.load(20, 5);
        // With no playlist the queue is the video alone: {3}, although playlist 10 holds it too.
        r.load(std::nullopt, 3);
        QVERIFY(r.sessions.isEmpty());
        r.store.flush(); // also what each answer asks next
        QCOMPARE(r.sessions.size(), 3);
        QCOMPARE(ids(r.sessions[0].start.queue), (QList<qint64>{1, 2, 3}));
        QCOMPARE(r.sessions[0].start.index, 1);
        QCOMPARE(ids(r.sessions[1].start.queue), (QList<qint64>{4, 5}));
        QCOMPARE(r.sessions[1].start.index, 1);
        QCOMPARE(ids(r.sessions[2].start.queue), QList<qint64>{3});
    }

    void failuresEndTheLoadAndAreLogged()
    {
        Rig r;
        r.store.failWith = QStringLiteral("disk I/O error");
        r.load(10, 2);
        bool reloaded = false;
        // On failure the callback is not called at all, so the flag stays false rather than an
        // empty queue arriving.
        r.loader.reloadQueue(10, [&](const QList<Video> &) { reloaded = true; });
        QVERIFY(r.sessions.isEmpty());
        QVERIFY(!reloaded);
        QCOMPARE(logLines, (QStringList{"[Player] loadSession failed: disk I/O error", "[Player] reloadQueue failed: disk I/O error"}));
    }

    void reloadDropsRepeatsAndStopEndsEverything()
    {
        Rig r;
        // Video 3 stands at orders 0 and 2. The first place counts, so 3, 1, 3 becomes {3, 1}.
        r.store.memberships = {{10, 3, 0}, {10, 1, 1}, {10, 3, 2}};
        QList<Video> queue;
        r.loader.reloadQueue(10, [&](const QList<Video> &q) { queue = q; });
        QCOMPARE(ids(queue), (QList<qint64>{3, 1}));

        r.store.deferred = true;
        r.load(10, 1);
        bool reloaded = false;
        r.loader.reloadQueue(10, [&](const QList<Video> &) { reloaded = true; });
        // Both requests are still queued here. The flush then runs the store's answers, and
        // neither a callback nor a last played write may follow.
        r.loader.stop();
        r.store.flush();
        QVERIFY(r.sessions.isEmpty());
        QVERIFY(!reloaded);
        QCOMPARE(r.store.writes, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestSessionLoader)
#include "tst_session_loader.moc"
