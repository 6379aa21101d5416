// The controller over the account database: a real SQLite file.
#include "features/player/model/app_database_player_store.h"
#include "features/player/player_controller_factory.h"
#include "features/player/player_links.h"

#include "../../../core/db/db_test_support.h"
#include "../player_fakes.h"
#include "test_clips.h"

#include <QSignalSpy>
#include <QTest>

// Clock, media player and push are fakes here, while the database is real. Results are read from
// the file by its path and not through the controller, so a check passes only once a write has
// been committed. Because writes finish later, such reads are repeated with the QTRY macros.
class TestPlayerStore : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // The controller is declared last and so destroyed first, while the store, clock and links
        // it was given still exist. The same holds for the store and the database below it.
        DbFixture db;
        std::unique_ptr<AppDatabasePlayerStore> store;
        FakeClock timers;
        FakeMediaPlayer *media = nullptr;
        FakePush push;
        PlayerLinks links;
        std::unique_ptr<PlayerController> controller;

        Rig()
        {
            // A constructor cannot end the test, so a failed open leaves controller null, and each
            // test using this Rig begins by checking it.
            if (!db.open())
                return;
            store = std::make_unique<AppDatabasePlayerStore>(*db.db);
            auto m = std::make_unique<FakeMediaPlayer>();
            // The plain pointer is taken before ownership moves into deps. It serves to report
            // positions and is valid only as long as the controller keeps the player.
            media = m.get();
            PlayerControllerDeps deps;
            deps.store = store.get();
            deps.timers = &timers;
            deps.mediaPlayer = std::move(m);
            links.activeProfile = [] { return std::optional<qint64>(1); };
            links.push = [this] { return &push; };
            deps.links = &links;
            controller = std::make_unique<PlayerController>(std::move(deps));
        }
        bool exec(const QString &sql) { return RawDb(db.path()).exec(sql); }
        // Gives the result as one text: columns joined by commas, rows by semicolons, and an SQL
        // null as NULL.
        QString text(const QString &sql) { return RawDb(db.path(), 5000).text(sql); }
    };

private Q_SLOTS:
    void sessionReadsQueueStateAndSettingsFromTheFile()
    {
        Rig r;
        QVERIFY(r.controller);
        const QString clip = TestClips::practice6s();
        // The rows hold cases that need a rule: two queue entries share sort_order 0, and the
        // stored range runs backwards, from 1500 to 900. arg puts the clip's path in all three
        // places marked %1.
        QVERIFY(r.exec(QStringLiteral(
            "INSERT INTO playlists (id, profile_id, name, color) VALUES (50, 1, 'p', 1);"
            "INSERT INTO videos (id, title, kind, file_path) VALUES (11, 'a', 'local', '%1'), (12, 'b', 'local', '%1'), (13, 'c', 'local', '%1');"
            "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (50, 13, 0), (50, 11, 0), (50, 12, 1);"
            "INSERT INTO video_states (video_id, ab_start_ms, ab_end_ms, last_speed, rotation) VALUES (12, 1500, 900, 0.5, 2);"
            "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('rest_seconds', '3'), ('volume', '80.5'), ('loop_mode', 'one');").arg(clip)));
        r.controller->loadSession(50, 12);
        QTRY_VERIFY(r.controller->state().video.has_value());
        const PlayerState &s = r.controller->state();
        QCOMPARE(s.queue.size(), 3);
        // Entries with the same sort_order follow their video id, so 11 comes before 13 although
        // 13 was inserted first. Video 12 has order 1 and lands at index 2.
        QCOMPARE((QList<qint64>{s.queue[0].id, s.queue[1].id, s.queue[2].id}), (QList<qint64>{11, 13, 12}));
        QCOMPARE(s.currentIndex, 2);
        QCOMPARE(s.abRange, AbRange{}); // stored A after B
        QCOMPARE(s.speed, 0.5);
        QCOMPARE(s.rotation, 2);
        QCOMPARE(s.restSeconds, 3);
        QCOMPARE(s.volume, 80.5);
        QCOMPARE(s.loopMode, LoopMode::one);
        // The keys end in the profile's id, 1 here, as given by the activeProfile link. They are
        // written after the video shows, hence the repeated read.
        QTRY_COMPARE(r.text("SELECT key, value FROM app_settings WHERE key LIKE 'last_played%' ORDER BY key"),
                     QStringLiteral("last_played_playlist_id:1,50;last_played_video_id:1,12"));
    }

    void writesLandInTheirColumns()
    {
        Rig r;
        QVERIFY(r.controller);
        QVERIFY(r.exec(QStringLiteral("INSERT INTO videos (id, title, kind, file_path) VALUES (7, 'a', 'local', '%1');")
                           .arg(TestClips::practice6s())));
        PlayerController &c = *r.controller;
        c.loadSession(std::nullopt, 7);
        QTRY_VERIFY(c.state().video.has_value());
        // The marks take the position last reported by the media player, so A becomes 1200 and B
        // 2400.
        r.media->reportPosition(1200);
        c.markAbStart();
        r.media->reportPosition(2400);
        c.markAbEnd();
        c.toggleMirror();
        c.setSpeed(1.25);
        c.setMetronomeBpm(90);
        c.setMetronomeOffsetMs(250);
        c.setVolume(100);
        c.toggleFavorite();
        // Several changes go to the same row one after another, and the read repeats until the
        // last has landed. Rotation and metronome_enabled were not touched and stay 0.
        QTRY_COMPARE(r.text("SELECT mirrored, rotation, last_speed, ab_start_ms, ab_end_ms, metronome_enabled, "
                            "metronome_bpm, metronome_offset_ms FROM video_states WHERE video_id = 7"),
                     QStringLiteral("1,0,1.25,1200,2400,0,90,250"));
        // The volume is stored with a decimal even when it is whole.
        QTRY_COMPARE(r.text("SELECT value FROM app_settings WHERE key = 'volume'"), QStringLiteral("100.0"));
        QTRY_COMPARE(r.text("SELECT is_favorite FROM videos WHERE id = 7"), QStringLiteral("1"));
        QTRY_VERIFY(c.state().video->isFavorite); // the answer reaches the UI thread after the commit

        c.setLoopMode(LoopMode::all); // clears the stored range
        QTRY_COMPARE(r.text("SELECT ab_start_ms, ab_end_ms FROM video_states WHERE video_id = 7"), QStringLiteral("NULL,NULL"));
        QTRY_COMPARE(r.text("SELECT value FROM app_settings WHERE key = 'loop_mode'"), QStringLiteral("all"));
    }

    // Another device's state arrives (a pull stored it) while this device edits
    // the same video: a read of the row asked before the edit's write landed
    // must not put the old value back on the player, nor into what is sent.
    void anEditSurvivesAnArrivalAroundIt_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("arrivalFirst");
        QTest::addColumn<QString>("arrived"); // what the other device changed
        QTest::addColumn<QString>("shown");   // a, b, mirrored, bpm
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("sent");
        // The edit and the arrival touch different columns, so both must survive: A moves from
        // 1800 to 600 and the tempo becomes 96. Only the edit is sent, never what arrived.
        QTest::newRow("A marked after the arrival") << "markA" << true << "metronome_bpm = 96" << "600 3720 0 96"
                                                     << "600,3720,0,96" << QStringList{"ab 7 600 3720"};
        QTest::newRow("A marked before the arrival") << "markA" << false << "metronome_bpm = 96" << "600 3720 0 96"
                                                      << "600,3720,0,96" << QStringList{"ab 7 600 3720"};
        // The push carries all three metronome fields, although only the tempo changed.
        QTest::newRow("tempo set after the arrival") << "bpm" << true << "mirrored = 1" << "1800 3720 1 100"
                                                      << "1800,3720,1,100" << QStringList{"state 7 enabled=0 bpm=100 offset=0"};
        QTest::newRow("tempo set before the arrival") << "bpm" << false << "mirrored = 1" << "1800 3720 1 100"
                                                       << "1800,3720,1,100" << QStringList{"state 7 enabled=0 bpm=100 offset=0"};
        // A change of speed is stored but pushes nothing, so the list stays empty.
        QTest::newRow("speed set after the arrival") << "speed" << true << "ab_start_ms = 500" << "500 3720 0 120"
                                                      << "500,3720,0,120" << QStringList{};
        QTest::newRow("speed set before the arrival") << "speed" << false << "ab_start_ms = 500" << "500 3720 0 120"
                                                       << "500,3720,0,120" << QStringList{};
    }
    void anEditSurvivesAnArrivalAroundIt()
    {
        QFETCH(QString, edit);
        QFETCH(bool, arrivalFirst);
        QFETCH(QString, arrived);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        QFETCH(QStringList, sent);
        Rig r;
        QVERIFY(r.controller);
        QVERIFY(r.exec(QStringLiteral("INSERT INTO videos (id, title, kind, file_path) VALUES (7, 'a', 'local', '%1');"
                                      "INSERT INTO video_states (video_id, ab_start_ms, ab_end_ms) VALUES (7, 1800, 3720);")
                           .arg(TestClips::practice6s())));
        PlayerController &c = *r.controller;
        c.loadSession(std::nullopt, 7);
        QTRY_VERIFY(c.state().video.has_value());
        QCOMPARE(c.state().abRange, (AbRange{1800, 3720}));
        // Puts the player at 600, where the markA rows then set A.
        r.media->reportPosition(600);
        // As a pull writes it: a job on the database's queue.
        DB_OK(await(r.db.db->customStatement(QStringLiteral("UPDATE video_states SET %1 WHERE video_id = 7").arg(arrived))));
        const auto doEdit = [&] {
            if (edit == QLatin1String("markA"))
                c.markAbStart();
            else if (edit == QLatin1String("bpm"))
                c.setMetronomeBpm(100);
            else
                c.setSpeed(1.5);
        };
        if (!arrivalFirst)
            doEdit();
        // In the arrivalFirst rows of markA this read can still find A at 1800 while the player
        // already shows 600. Applying it blindly would undo the mark.
        c.reloadVideoStates({7});
        if (arrivalFirst)
            doEdit();
        const auto seen = [&c] {
            const PlayerState &s = c.state();
            return QStringLiteral("%1 %2 %3 %4")
                .arg(s.abRange.a.value_or(-1))
                .arg(s.abRange.b.value_or(-1))
                .arg(int(s.mirrored))
                .arg(s.metronomeBpm);
        };
        QTRY_COMPARE(seen(), shown);
        QTRY_COMPARE(r.push.calls, sent);
        QTRY_COMPARE(r.text("SELECT ab_start_ms, ab_end_ms, mirrored, metronome_bpm FROM video_states WHERE video_id = 7"),
                     stored);
        // The speed is not part of the text above and is checked on its own; 1.0 is the value of a
        // row where it was not set.
        QCOMPARE(r.text("SELECT last_speed FROM video_states WHERE video_id = 7"),
                 edit == QLatin1String("speed") ? QStringLiteral("1.5") : QStringLiteral("1.0"));
        // Once every read and write asked for has answered, the shown state holds.
        for (int round = 0; round < 2; ++round) {
            // The select queues behind the work already asked for, and processEvents then delivers
            // the answers. The second round covers work that those answers started.
            DB_OK(await(r.db.db->customSelect(QStringLiteral("SELECT 1"))));
            QCoreApplication::processEvents();
        }
        // These comparisons do not retry, so an old value put back late, or a second push, fails
        // here.
        QCOMPARE(seen(), shown);
        QCOMPARE(r.push.calls, sent);
    }

    void scopeMakesThePagesPlayer()
    {
        DbFixture db;
        QVERIFY(db.open());
        QVERIFY(RawDb(db.path()).exec(QStringLiteral("INSERT INTO videos (id, title, kind, file_path) VALUES (3, 'a', 'local', '%1');")
                                          .arg(TestClips::practice6s())));
        // The overrides are placed before the first get, so that the player is built from the
        // test's parts and not the real ones.
        Scope scope;
        // The database moves into the scope, and from here on the test uses only the file's path.
        scope.override(appDatabaseProvider, [&](Scope &) { return std::move(db.db); });
        scope.override(clockProvider, [](Scope &) { return std::make_unique<FakeClock>(); });
        scope.override(metronomeAudioProvider, [](Scope &) { return std::make_unique<MetronomeAudio>(&ClickLog::bindings); });
        scope.get(playerLinksProvider).activeProfile = [] { return std::optional<qint64>(4); };
        scope.get(metronomeSoundProvider).set(MetronomeSound::kidsBell);
        // The click log is shared by the whole process, so it is emptied before the player is
        // made.
        ClickLog::calls().clear();
        auto media = std::make_unique<FakeMediaPlayer>();
        FakeMediaPlayer *fake = media.get();
        auto controller = makePlayerController(scope, std::move(media));
        // The factory also registers the player it makes as the current one.
        QCOMPARE(scope.get(currentPlayerProvider).get(), controller.get());
        controller->loadSession(std::nullopt, 3);
        QTRY_VERIFY(controller->state().video.has_value());
        QCOMPARE(fake->opens().size(), 1);
        controller->setMetronomeEnabled(true);
        QCOMPARE(ClickLog::calls().last(), QStringLiteral("start 120 3 0.6"));
        // The key ends in 4, the profile given by the link above, which shows that the factory
        // passes the scope's links on.
        QTRY_COMPARE_WITH_TIMEOUT(
            RawDb(db.path(), 5000).text("SELECT value FROM app_settings WHERE key = 'last_played_video_id:4'"),
            QStringLiteral("3"), 30000);
        // The scope outlives the controller, so the current player has to become null by itself
        // and not keep a dangling pointer.
        controller.reset();
        QCOMPARE(scope.get(currentPlayerProvider).get(), nullptr);
    }

    void metronomeSoundComesFromTheSetting_data()
    {
        QTest::addColumn<QString>("stored"); // "-": no row
        QTest::addColumn<MetronomeSound>("sound");
        QTest::newRow("woodBlock") << "woodBlock" << MetronomeSound::woodBlock;
        // The name is matched with its case: "WoodBlock" is not recognised and gives mechanical,
        // just as a missing row does.
        QTest::newRow("other case") << "WoodBlock" << MetronomeSound::mechanical;
        QTest::newRow("missing") << "-" << MetronomeSound::mechanical;
    }
    void metronomeSoundComesFromTheSetting()
    {
        QFETCH(QString, stored);
        QFETCH(MetronomeSound, sound);
        DbFixture db;
        if (stored != QLatin1String("-"))
            DB_OK(await(db.db->setSetting(QStringLiteral("metronome_sound"), stored)));
        MetronomeSoundHolder holder;
        // The holder starts from a sound that no row expects. Every row therefore changes it, and
        // a fallback to mechanical can be told from a holder that was never set.
        holder.set(MetronomeSound::kidsBoing);
        QSignalSpy changed(&holder, &MetronomeSoundHolder::changed);
        readMetronomeSoundSetting(*db.db, holder);
        QTRY_COMPARE(holder.value(), sound);
        // The value is set once, without a default first and the stored sound after it.
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPlayerStore)
#include "tst_player_store.moc"
