/*
 * Checks which rows PlayerPersistence writes and which fields it pushes for each change, with
 * fakes that record every call as text. A Rig holds an open video in a PlayerState, and the tests
 * compare the store's writes, the push calls and the captured log lines. A push handed to a write
 * as a callback runs after that write has succeeded, while a direct push goes out at once. Setting
 * deferred on the store holds the answers back until flush, which lets a test change the state,
 * stop the object or destroy it in between.
 */
#include "features/player/model/player_persistence.h"
#include "features/player/player_links.h"

#include "../player_fakes.h"

#include <QTest>

namespace {

// Video 1 open with a range, a picture and a metronome, over the in-memory database.
struct Rig
{
    // The order matters: members are built from top to bottom and destroyed in reverse, so
    // persistence, which works on store, links and state, is built after them and goes first.
    FakeStore store;
    FakePush push;
    PlayerLinks links;
    PlayerState state;
    PlayerPersistence persistence{store, links, state};

    explicit Rig(bool withPush = true)
    {
        // This runs after persistence has been built, so the push link has to be looked up when a
        // push is made, not in the constructor. The lambda captures this, so a Rig must not be
        // copied or moved.
        if (withPush)
            links.push = [this] { return &push; };
        Video v;
        v.id = 1;
        v.kind = QStringLiteral("local");
        store.videos[1] = v;
        state.video = v;
        // The values differ from one another so that each can be recognised in the recorded text:
        // "m=1 r=2 s=0.75 a=1000 b=3000". The position is set too, but appears in none of the
        // expected writes.
        state.mirrored = true;
        state.rotation = 2;
        state.speed = 0.75;
        state.position = 1500;
        state.abRange = AbRange{1000, 3000};
        state.metronomeEnabled = true;
        state.metronomeBpm = 90;
        state.metronomeOffsetMs = 250;
    }
};

} // namespace

class TestPlayerPersistence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The handler is installed once for the whole class, while init runs before each test function
    // and each data row, so one row's log lines do not reach the next.
    void initTestCase() { previousHandler = qInstallMessageHandler(captureLog); }
    void init() { logLines.clear(); }

    void eachChangeWritesItsColumnsAndPushesItsFields_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QStringList>("pushes");
        // Range, mirror and rotation all go through writeVideoState, which writes the whole group
        // of columns. That is why these four rows expect the same write and differ only in the
        // push.
        QTest::newRow("video state") << "state" << QStringList{"state 1 m=1 r=2 s=0.75 a=1000 b=3000"} << QStringList{};
        QTest::newRow("range, pushed after the write") << "range" << QStringList{"state 1 m=1 r=2 s=0.75 a=1000 b=3000"}
                                                       << QStringList{"ab 1 1000 3000"};
        QTest::newRow("mirror") << "mirror" << QStringList{"state 1 m=1 r=2 s=0.75 a=1000 b=3000"}
                                << QStringList{"state 1 mirrored=1"};
        QTest::newRow("rotation") << "rotation" << QStringList{"state 1 m=1 r=2 s=0.75 a=1000 b=3000"}
                                  << QStringList{"state 1 rotation=2"};
        QTest::newRow("metronome") << "metronome" << QStringList{"metronome 1 on=1 bpm=90 off=250"}
                                   << QStringList{"state 1 enabled=1 bpm=90 offset=250"};
        QTest::newRow("setting") << "setting" << QStringList{"setting volume=42.0"} << QStringList{};
        QTest::newRow("duration") << "duration" << QStringList{"duration 1 61000"} << QStringList{};
        QTest::newRow("favorite") << "favorite" << QStringList{"favorite 1 1"} << QStringList{"favorite 1 1"};
    }
    void eachChangeWritesItsColumnsAndPushesItsFields()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, writes);
        QFETCH(QStringList, pushes);
        Rig r;
        PlayerPersistence &p = r.persistence;
        Video favorite = *r.state.video;
        favorite.isFavorite = true;
        bool favoriteDone = false;
        // The table is built anew for each row, and only the entry named by the row runs. A row
        // naming an operation that is not listed would get an empty function, and calling it
        // throws.
        const QHash<QString, std::function<void()>> ops{
            {"state", [&] { p.writeVideoState(); }},
            {"range", [&] { p.writeVideoState([&] { p.pushAbRange(); }); }},
            {"mirror", [&] { p.writeVideoState([&] { p.pushMirrored(); }); }},
            {"rotation", [&] { p.writeVideoState([&] { p.pushRotation(); }); }},
            {"metronome", [&] { p.writeMetronome(); p.pushMetronome(); }},
            {"setting", [&] { p.writeSetting(SettingKeys::volume, 42.0); }},
            {"duration", [&] { p.writeDuration(1, 61000); }},
            {"favorite", [&] { p.writeFavorite(favorite, [&] { favoriteDone = true; }); }},
        };
        ops.value(operation)();
        // No waiting is needed here: unless deferred is set, the fake store answers within the
        // call, so the callbacks have run by now.
        QCOMPARE(r.store.writes, writes);
        QCOMPARE(r.push.calls, pushes);
        // The flag must be set in the favorite row and stay false in the others.
        QCOMPARE(favoriteDone, operation == QLatin1String("favorite"));
        QCOMPARE(logLines, QStringList{});

        Rig without(false); // no push service: the writes alone
        PlayerPersistence &q = without.persistence;
        q.writeVideoState([&] { q.pushAbRange(); q.pushMirrored(); q.pushRotation(); q.pushMetronome(); });
        QCOMPARE(without.store.writes.size(), 1);
        QCOMPARE(without.push.calls, QStringList{});
    }

    // A push that waits for its write sends what the player shows when the write
    // lands, not what it showed when it was asked.
    void aPushAfterItsWriteSendsTheLatestState()
    {
        Rig r;
        r.store.deferred = true;
        PlayerPersistence &p = r.persistence;
        // The write takes its values now, 1000 and 3000, but its callback reads the state only
        // when it runs.
        p.writeVideoState([&] { p.pushAbRange(); });
        r.state.abRange = AbRange{};
        p.writeVideoState();
        p.pushAbRange();
        // Only the direct push has gone out so far; the one tied to the first write is still
        // waiting for flush.
        QCOMPARE(r.push.calls, QStringList{"ab 1 null null"});
        r.store.flush();
        QCOMPARE(r.store.writes, (QStringList{"state 1 m=1 r=2 s=0.75 a=1000 b=3000", "state 1 m=1 r=2 s=0.75 a=- b=-"}));
        // The second entry comes from the first write's callback. By then the range is cleared, so
        // the old 1000 and 3000 are never sent, although they were written first.
        QCOMPARE(r.push.calls, (QStringList{"ab 1 null null", "ab 1 null null"}));
    }

    void withoutAnOpenVideoOnlySettingsAreWritten()
    {
        Rig r;
        // Row writes and pushes need the id of the open video and do nothing without one. A
        // setting belongs to no video, so rest_seconds=4 is still written.
        r.state.video.reset();
        PlayerPersistence &p = r.persistence;
        p.writeVideoState([&] { p.pushAbRange(); });
        p.writeMetronome();
        p.pushMetronome();
        p.pushMirrored();
        p.writeSetting(SettingKeys::restSeconds, 4);
        QCOMPARE(r.store.writes, QStringList{"setting rest_seconds=4"});
        QCOMPARE(r.push.calls, QStringList{});
    }

    void aFailedWriteIsLoggedAndPushesNothing()
    {
        Rig r;
        r.store.failWith = QStringLiteral("disk full");
        PlayerPersistence &p = r.persistence;
        QStringList refused;
        // The handler is told whether a video row or a setting was refused, and the test puts that
        // word in front of the message to check both.
        p.onRefused([&](PlayerPersistence::Kept kept, const DbError &e) {
            refused << (kept == PlayerPersistence::Kept::row ? QStringLiteral("row ") : QStringLiteral("setting ")) + e.message;
        });
        bool favoriteDone = false;
        p.writeVideoState([&] { p.pushAbRange(); });
        p.writeMetronome();
        p.writeSetting(SettingKeys::loopMode, LoopMode::one);
        p.writeDuration(1, 5000);
        std::optional<DbError> favoriteRefused;
        // A refused favorite goes to its own callback and not to onRefused. With the duration only
        // logged, five failed writes leave three entries in refused.
        p.writeFavorite(*r.state.video, [&] { favoriteDone = true; }, [&](const DbError &e) { favoriteRefused = e; });
        QVERIFY(favoriteRefused && favoriteRefused->message == QLatin1String("disk full")); // for the page's message
        // What the family changed goes to the page; the length the program found on its own does not.
        QCOMPARE(refused, (QStringList{"row disk full", "row disk full", "setting disk full"}));
        // Each failure logs one line, in the order of the calls. The duration appears under
        // onYoutubeReady and the favorite under toggleFavorite, so the texts do not match the
        // method names used here.
        QCOMPARE(logLines, (QStringList{"[Player] video state write failed: disk full", "[Player] metronome write failed: disk full",
                                        "[Player] setting loop_mode failed: disk full", "[Player] onYoutubeReady failed: disk full",
                                        "[Player] toggleFavorite failed: disk full"}));
        QCOMPARE(r.push.calls, QStringList{});
        QVERIFY(!favoriteDone);
    }

    void answersAfterStopOrDestructionRunNothing()
    {
        Rig r;
        r.store.deferred = true;
        bool ran = false;
        r.persistence.writeVideoState([&] { ran = true; });
        r.persistence.writeFavorite(*r.state.video, [&] { ran = true; });
        // The writes are already with the store when stop is called; it must keep their answers
        // from running the callbacks, which flush would otherwise do.
        r.persistence.stop();
        r.store.flush();
        QVERIFY(!ran);
        QCOMPARE(r.push.calls, QStringList{});

        FakeStore store;
        store.deferred = true;
        PlayerLinks links;
        // Store, links and state sit outside the inner block, so that only the PlayerPersistence
        // is gone when flush delivers the answer.
        PlayerState state = r.state;
        {
            PlayerPersistence gone(store, links, state);
            gone.writeFavorite(*state.video, [&] { ran = true; });
        }
        store.flush(); // the owner is gone: must not touch it
        QVERIFY(!ran);
    }
};

QTEST_GUILESS_MAIN(TestPlayerPersistence)
#include "tst_player_persistence.moc"
