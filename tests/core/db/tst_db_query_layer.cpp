/*
 * Checks the layer between callers and SQLite: typed companions and rows, plain SQL, the memo for
 * repeated selects, the worker thread, transactions and watched queries. A call queues a job for
 * one worker, which runs the jobs in order, and its answer comes back as a future finished on the
 * calling thread. Typed writes then wake the watches on the tables they touch, while plain SQL
 * needs notifySyncTablesChanged(). Latches and semaphores hold the worker at a chosen point, so
 * the tests of ordering do not depend on timing.
 */
#include "db_test_support.h"

#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <functional>
#include <latch>
#include <semaphore>

namespace {

// Lets every wake, re-run and delivery queued so far happen.
void settle(AppDatabase &db)
{
    // The select waits its turn behind the jobs already queued, so once it is answered they have
    // run, and sendPostedEvents() hands over their results. The second round covers jobs that were
    // queued by the first delivery.
    for (int i = 0; i < 2; ++i) {
        await(db.customSelect(QStringLiteral("SELECT 1")));
        QCoreApplication::sendPostedEvents();
    }
}

// A raw watch whose every re-run gives a new value, to see wakes of one table.
std::unique_ptr<QueryWatch<QList<QVariantMap>>> wakeProbe(AppDatabase &db, const QString &table)
{
    // A re-run with an unchanged result sends no signal, so a constant query would hide the wake.
    // random() makes the results differ, and the table list alone ties the watch to a table, since
    // the SQL names none.
    return db.watchCustom(QStringLiteral("SELECT random() AS r"), {}, {table});
}

// writesWakeTheirTables() puts a probe on each of these. A table missing here would go unwatched,
// and a stray wake of it would not be noticed. The order is free, because both lists are sorted
// before they are compared.
const QStringList kAllTables = {"profiles",        "playlists",        "videos",       "playlist_videos",
                                "video_states",    "bookmarks",        "practice_days", "app_settings",
                                "video_notes",     "profile_settings", "survey_responses", "shares",
                                "recording_chunks", "pending_sync_deletions"};

} // namespace

class TestDbQueryLayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A companion that cannot be written is refused with a message naming the slot and the reason.
    // The raw reads at the end confirm that the refused calls left no row and no changed name.
    void companionsAreCheckedBeforeAnySql()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        // Built slot by slot, which allows kind to be forgotten; VideosCompanion::insert() takes
        // it as an argument. The message must name the absent slot and not the one that was given.
        const auto missingKind = await(db.insert(db.videos(), VideosCompanion{.title = QStringLiteral("x")}));
        QVERIFY(!missingKind.ok());
        QVERIFY(missingKind.error().message.contains(QStringLiteral("kind: required")));
        QVERIFY(!missingKind.error().message.contains(QStringLiteral("title")));

        const auto pl = await(db.insert(db.playlists(), PlaylistsCompanion::insert(1, QStringLiteral("p"), 1)));
        DB_OK(pl);
        // An explicit std::nullopt is a given null, not an absent slot, so the check has something
        // to refuse. Leaving name out would keep the old value.
        const auto nullName = await(db.update(db.playlists(), PlaylistsCompanion{.name = std::nullopt},
                                              db.playlists().id.eq(pl.value())));
        QVERIFY(!nullName.ok());
        QVERIFY(nullName.error().message.contains(QStringLiteral("name: not nullable")));
        const auto nullOnInsert = await(db.insert(db.playlists(), PlaylistsCompanion::insert(1, QStringLiteral("q"), 1, {.sortOrder = std::nullopt})));
        QVERIFY(nullOnInsert.error().message.contains(QStringLiteral("sortOrder: not nullable")));
        RawDb raw(f.path());
        QCOMPARE(raw.text("SELECT count(*) FROM videos"), QStringLiteral("0"));
        // 未分類 is the seed's Unsorted playlist. The name p is still there after the refused update,
        // and q did not get in.
        QCOMPARE(raw.text("SELECT group_concat(name) FROM playlists"), QStringLiteral("未分類,p"));
    }

    // Follows the three states of a slot through update and upsert: absent, given with a value,
    // and given as null.
    void slotsGivenAbsentOrNull()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        const qint64 id = await(db.insert(db.videos(), VideosCompanion::insert("t", "local", {.filePath = QStringLiteral("/a.mp4"), .durationMs = 5000}))).value();
        // Absent keeps, given null clears.
        DB_OK(await(db.update(db.videos(), VideosCompanion{.title = QStringLiteral("u")}, db.videos().id.eq(id))));
        // value() holds an optional row, so the star relies on the video existing, which the
        // insert above ensures.
        Video v = *await(db.getSingle(Select(db.videos()).where(db.videos().id.eq(id)))).value();
        QCOMPARE(v.filePath, std::optional<QString>(QStringLiteral("/a.mp4")));
        QCOMPARE(v.title, QStringLiteral("u"));
        DB_OK(await(db.update(db.videos(), VideosCompanion{.filePath = std::nullopt}, db.videos().id.eq(id))));
        v = *await(db.getSingle(Select(db.videos()).where(db.videos().id.eq(id)))).value();
        QVERIFY(!v.filePath.has_value());
        QCOMPARE(v.durationMs, std::optional<qint64>(5000));

        // Insert-or-update writes only the given slots on the existing row.
        DB_OK(await(db.insert(db.videoStates(), VideoStatesCompanion::insert({.videoId = id, .mirrored = true, .lastSpeed = 0.5}))));
        // The row for this video exists, so the conflict turns the insert into an update of
        // rotation and abStartMs. mirrored and lastSpeed are absent here and must keep true and
        // 0.5. The count of 1 at the end rules out a second row.
        DB_OK(await(db.insertOnConflictUpdate(db.videoStates(), VideoStatesCompanion{.videoId = id, .rotation = 2, .abStartMs = 100})));
        const VideoState s = *await(db.getSingle(Select(db.videoStates()))).value();
        QCOMPARE(s.mirrored, true);
        QCOMPARE(s.lastSpeed, 0.5);
        QCOMPARE(s.rotation, qint64(2));
        QCOMPARE(s.abStartMs, std::optional<qint64>(100));
        QCOMPARE(await(db.get(Select(db.videoStates()))).value().size(), 1);
    }

    // Two reads of the same row give equal objects with equal hashes, and copyWith() returns a
    // changed copy while its source stays as it was.
    void rowsAreValues()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        const qint64 id = await(db.insert(db.videos(), VideosCompanion::insert("t", "youtube_embed", {.youtubeId = QStringLiteral("abc")}))).value();
        const auto query = Select(db.videos()).where(db.videos().id.eq(id));
        const Video a = *await(db.getSingle(query)).value();
        const Video b = *await(db.getSingle(query)).value();
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        const Video fav = a.copyWith({.isFavorite = true});
        QVERIFY(fav != a);
        // Switching the flag back gives an object equal to the first, so copyWith() must not touch
        // other fields such as updatedAt.
        QCOMPARE(fav.copyWith({.isFavorite = false}), a);
        QCOMPARE(a.copyWith({.youtubeId = std::nullopt}).youtubeId, std::optional<QString>());

        const QJsonObject json = a.toJson();
        // One entry for each of the 20 columns of videos, with null fields included.
        QCOMPARE(json.size(), 20);
        QCOMPARE(json.value("createdAt").toInteger(), a.createdAt.toMSecsSinceEpoch());
        QCOMPARE(json.value("updatedAt").toInteger(), a.updatedAt.toMSecsSinceEpoch());
        QCOMPARE(json.value("isFavorite"), QJsonValue(false));
        // isNull() is false for a key that does not exist, so this also proves that filePath is
        // written as a JSON null and not left out.
        QVERIFY(json.value("filePath").isNull());
        QVERIFY(a.toString().startsWith(QStringLiteral("Video(id: ")));
        QVERIFY(a.toString().endsWith(QStringLiteral("titleUpdatedAt: null)")));
    }

    // A typed read must report a NULL that its row type cannot hold, naming the column. The error
    // belongs to that one read: the connection goes on answering others.
    void nullInNotNullColumnFailsOnlyThatRead()
    {
        DbFixture f;
        buildOldFile(f.path(), 9); // upgraded files hold sync_state without NOT NULL
        AppDatabase &db = *f.db;
        DB_OK(await(db.customStatement(QStringLiteral("INSERT INTO videos (title, kind, sync_state) VALUES ('a', 'local', NULL)"))));
        const auto videos = await(db.get(Select(db.videos())));
        QVERIFY(!videos.ok());
        QVERIFY(videos.error().message.contains(QStringLiteral("sync_state")));
        // Gives the left join a playlist to start from. Its condition matches the video titled a,
        // so the bad row is decoded on the joined side too.
        DB_OK(await(db.customStatement(QStringLiteral("INSERT INTO playlists (profile_id, name, color) VALUES (1, 'p', 1)"))));
        const auto joined = await(db.get(JoinedSelect(db.playlists()).leftJoin(db.videos(), db.videos().title.eq(QStringLiteral("a")))));
        QVERIFY(!joined.ok());
        QVERIFY(joined.error().message.contains(QStringLiteral("sync_state")));
        DB_OK(await(db.get(Select(db.profiles()))));
        // A raw select returns variants, which can hold the NULL, so the same row is readable this
        // way.
        DB_OK(await(db.customSelect(QStringLiteral("SELECT * FROM videos"))));
    }

    // Arguments are bound to plain question marks by position. Other placeholder forms, a wrong
    // number of arguments and a second statement in one call are errors.
    void plainSqlTakesPositionalArgumentsOnly()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        const QString hostile = QStringLiteral("x'); DROP TABLE videos; --");
        DB_OK(await(db.customInsert(QStringLiteral("INSERT INTO videos (title, kind) VALUES (?, ?)"), {hostile, "local"})));
        // The quote and the SQL behind it come back as the stored title, character by character,
        // because the text was bound and not pasted into the statement.
        QCOMPARE(await(db.customSelect(QStringLiteral("SELECT title FROM videos"))).value().first().value("title").toString(), hostile);
        QVERIFY(!await(db.customSelect(QStringLiteral("SELECT :name"), {1})).ok());
        QVERIFY(!await(db.customSelect(QStringLiteral("SELECT ?1"), {1})).ok());
        // Two placeholders with one argument: the call fails instead of leaving the second to be
        // read as NULL.
        QVERIFY(!await(db.customSelect(QStringLiteral("SELECT ?, ?"), {1})).ok());
        // Had the second statement run, the seed profile would be gone and the count below would
        // be 0.
        QVERIFY(!await(db.customStatement(QStringLiteral("DELETE FROM videos; DELETE FROM profiles"))).ok());
        QCOMPARE(RawDb(f.path()).text("SELECT count(*) FROM profiles"), QStringLiteral("1"));
    }

    // A select asked again while nothing changed is answered from the memo;
    // every kind of change in between, by this connection or another, is seen.
    void repeatedSelectsSeeEveryChange()
    {
        const QString titles = QStringLiteral("SELECT title FROM videos ORDER BY id");
        // Makes a change step that runs one statement through the database's own connection. It
        // keeps just the pointer to the text, which is fine for the string literals passed here.
        const auto statement = [](const char *sql) {
            return [sql](DbFixture &f) { DB_OK(await(f.db->customStatement(QString::fromUtf8(sql)))); };
        };
        // A case names a select, what happens between its two runs, and whether the second must
        // reach SQLite again. setup runs before the first select and stays empty where it is not
        // needed.
        struct Case
        {
            const char *name;
            QString select;
            std::function<void(DbFixture &)> change;
            bool runsAgain;
            std::function<void(DbFixture &)> setup = {};
        };
        QTemporaryDir otherDir;
        const QString other = otherDir.filePath(QStringLiteral("other.db"));
        // A second database file for the last case. There the change happens in the attached file
        // while the main one stays the same, so watching the main file alone would miss it.
        QVERIFY(RawDb(other).exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1)"));
        const QList<Case> cases = {
            {"nothing changed", titles, [](DbFixture &) {}, false},
            {"a write of its own", titles, statement("INSERT INTO videos (title, kind) VALUES ('b', 'local')"), true},
            {"a commit by another connection", titles,
             [](DbFixture &f) { QVERIFY(RawDb(f.path(), 5000).exec("UPDATE videos SET title = 'c'")); }, true},
            {"a column added", QStringLiteral("SELECT * FROM videos"),
             statement("ALTER TABLE videos ADD COLUMN extra TEXT DEFAULT 'e'"), true},
            {"a setting that changes the answer", QStringLiteral("SELECT title FROM videos WHERE title LIKE 'a%'"),
             statement("PRAGMA case_sensitive_like = ON"), true},
            {"random() is asked each time", QStringLiteral("SELECT random() AS r"), [](DbFixture &) {}, true},
            {"an attached database changed by another connection", QStringLiteral("SELECT x FROM other.t"),
             [&other](DbFixture &) { QVERIFY(RawDb(other, 5000).exec("UPDATE t SET x = x + 1")); }, true,
             [&other](DbFixture &f) {
                 DB_OK(await(f.db->customStatement(QStringLiteral("ATTACH DATABASE ? AS other"), {other})));
             }},
        };
        for (const Case &c : cases) {
            // Counts how often the case's select starts in SQLite. The count is atomic because the
            // trace callback runs on the worker while the test reads it here. It is declared
            // before the fixture so that it outlives the connection that points to it.
            struct Runs
            {
                QByteArray sql;
                std::atomic<int> count = 0;
            } runs{c.select.toUtf8()};
            DbFixture f;
            AppDatabase &db = *f.db;
            DB_OK(await(db.customInsert(QStringLiteral("INSERT INTO videos (title, kind) VALUES ('Abc', 'local')"))));
            if (c.setup)
                c.setup(f);
            // The trace is installed from a job, so that the connection is touched on the worker's
            // thread alone.
            DB_OK(await(db.run([&runs](SqlSession &s) {
                sqlite3_trace_v2(
                    s.connection().handle(), SQLITE_TRACE_STMT,
                    [](unsigned, void *context, void *stmt, void *) {
                        auto *r = static_cast<Runs *>(context);
                        // Other statements pass through the same trace, so just those with exactly
                        // the text of the select are counted.
                        if (r->sql == sqlite3_sql(static_cast<sqlite3_stmt *>(stmt)))
                            ++r->count;
                        return 0;
                    },
                    &runs);
            })));
            const auto first = await(db.customSelect(c.select));
            DB_OK(first);
            c.change(f);
            const auto second = await(db.customSelect(c.select));
            DB_OK(second);
            // One run means that the second answer came from the memo, two that it was asked
            // again. This is checked before the transaction below, whose own run of the select is
            // counted as well.
            QVERIFY2(runs.count == (c.runsAgain ? 2 : 1), c.name);
            // The truth: inside a transaction nothing is taken from the memo.
            const auto truth = await(db.transaction([sql = c.select](SqlSession &s) { return s.select(sql); }));
            DB_OK(truth);
            // For a fixed question the second answer must equal the fresh one. random() has no
            // fixed answer, so there the two outside the transaction must differ.
            if (c.select != QLatin1String("SELECT random() AS r"))
                QVERIFY2(second.value() == truth.value(), c.name);
            else
                QVERIFY2(second.value() != first.value(), c.name);
            // Removes the trace before runs goes out of scope, as the callback holds its address.
            DB_OK(await(db.run([](SqlSession &s) { sqlite3_trace_v2(s.connection().handle(), 0, nullptr, nullptr); })));
        }
    }

    // Queues work behind a job that is held at a gate, then checks order in three ways: the ids
    // that were handed out, the count seen by a later select, and the order of the continuations.
    void workerRunsOneJobAtATimeInOrder()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        std::latch gate(1);
        // Holds the worker until count_down(). Awaiting any job before that point would block for
        // good, since the gate is opened by this same thread.
        auto blocked = db.run([&gate](SqlSession &) {
            gate.wait();
            return QThread::currentThread();
        });
        // The call answered while its job was still held: the caller never waits.
        QVERIFY(!blocked.isFinished());
        QList<int> finished;
        QList<QFuture<DbResult<qint64>>> inserts;
        for (int i = 0; i < 40; ++i) {
            inserts.append(db.customInsert(QStringLiteral("INSERT INTO videos (title, kind) VALUES (?, 'local')"), {QString::number(i)}));
            inserts.last().then(&db, [&finished, i](const DbResult<qint64> &) { finished.append(i); });
        }
        // Queued behind the 40 inserts, so it must count them all although none had been awaited
        // when it was asked.
        auto count = db.customSelect(QStringLiteral("SELECT count(*) AS n FROM videos"));
        gate.count_down();
        QThread *worker = await(blocked).value();
        QVERIFY(worker != QThread::currentThread());
        QCOMPARE(await(count).value().first().value("n").toInt(), 40);
        // Consecutive ids show that the inserts ran in the order of the calls with nothing in
        // between.
        for (int i = 1; i < inserts.size(); ++i)
            QVERIFY(await(inserts[i]).value() == await(inserts[i - 1]).value() + 1);
        // The continuations arrive through the event loop, which QTRY_COMPARE keeps running until
        // they are in.
        QTRY_COMPARE(finished.size(), 40);
        QVERIFY(std::is_sorted(finished.begin(), finished.end()));
        QCOMPARE(await(db.run([](SqlSession &) { return QThread::currentThread(); })).value(), worker);
    }

    // Qt looks whether a continuation's context still exists on the thread that
    // finishes the future. Were that the worker, a page deleted on the UI thread
    // while its job ended could still be posted to, and the event met a freed
    // object in a later event loop.
    void answersArriveOnTheUiThread()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        QThread *continuedOn = nullptr;
        // A continuation without a context runs on the thread that finishes the future, or at once
        // if it is finished already. Finding this thread here means that the worker did not finish
        // it.
        QFuture<bool> seen = db.customSelect(QStringLiteral("SELECT 1")).then([&continuedOn](const DbResult<QList<QVariantMap>> &) {
            continuedOn = QThread::currentThread();
            return true;
        });
        QVERIFY(await(seen));
        QCOMPARE(continuedOn, QThread::currentThread());

        // Contexts deleted while their jobs end, many times over: the worker
        // must never post to one already freed. The continuation is dropped.
        int ran = 0;
        // The job releases this in its last step, so the delete below falls as close as possible
        // to the moment when the job ends. One round would seldom hit a bad overlap, hence the
        // 2000.
        std::binary_semaphore ending(0);
        for (int i = 0; i < 2000; ++i) {
            auto *context = new QObject;
            QFuture<DbResult<std::monostate>> job = db.run([&ending](SqlSession &) { ending.release(); });
            job.then(context, [&ran](const DbResult<std::monostate> &) { ++ran; });
            // Blocks without running the event loop, so the answer cannot be delivered, nor the
            // continuation run, before the context is deleted.
            ending.acquire();
            delete context;
            DB_OK(await(job));
        }
        settle(db);
        // Awaiting each job and settling have let pending answers arrive, so a continuation that
        // was going to run would have been counted by now.
        QCOMPARE(ran, 0);
    }

    // A transaction body is a single job: calls from outside wait until it has ended. If it fails,
    // its writes are undone and the watches hear nothing of them.
    void transactionIsOneJobAndRollsBack()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        std::latch gate(1);
        auto tx = db.transaction([&gate](SqlSession &s) {
            s.execute(QStringLiteral("INSERT INTO videos (title, kind) VALUES ('in', 'local')"));
            gate.wait();
            return s.select(QStringLiteral("SELECT count(*) AS n FROM videos")).first().value("n").toInt();
        });
        // Asked while the body is held after its own insert. Had this insert slipped in, the body
        // would count 2 rows instead of 1.
        auto outside = db.customInsert(QStringLiteral("INSERT INTO videos (title, kind) VALUES ('out', 'local')"));
        gate.count_down();
        QCOMPARE(await(tx).value(), 1); // nothing joined the transaction
        DB_OK(await(outside));

        auto probe = wakeProbe(db, QStringLiteral("videos"));
        // Counts from the first delivery, which comes with the subscription, so a later wake would
        // bring the count to 2.
        QSignalSpy spy(probe.get(), &QueryWatchBase::changed);
        settle(db);
        QCOMPARE(spy.count(), 1);
        // The typed insert would wake the watch on videos if it were committed. The statement
        // after it names a table that does not exist, so the body fails with a write already made.
        const auto failed = await(db.transaction([&db](SqlSession &s) {
            s.insert(db.videos(), VideosCompanion::insert("doomed", "local"));
            s.execute(QStringLiteral("INSERT INTO no_such_table VALUES (1)"));
        }));
        QVERIFY(!failed.ok());
        QVERIFY(failed.error().message.contains(QStringLiteral("no_such_table")));
        settle(db);
        QCOMPARE(spy.count(), 1); // a rollback wakes nothing
        QCOMPARE(RawDb(f.path()).text("SELECT group_concat(title) FROM videos"), QStringLiteral("in,out"));

        // Any other failure inside a body also rolls back, and the worker lives on.
        const auto thrown = await(db.transaction([](SqlSession &s) -> int {
            // Succeeds inside the body, so the count of 2 further down shows that the exception
            // undid it.
            s.execute(QStringLiteral("DELETE FROM videos"));
            throw std::runtime_error("bug");
        }));
        QVERIFY(!thrown.ok());
        QCOMPARE(thrown.error().message, QStringLiteral("bug"));
        QCOMPARE(RawDb(f.path()).text("SELECT count(*) FROM videos"), QStringLiteral("2"));
    }

    // The rows pair a write with exactly the tables whose watches must run again. A wake too many
    // fails the test as much as one too few.
    void writesWakeTheirTables_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("woken");
        QTest::newRow("typed insert") << 0 << QStringList{"videos"};
        QTest::newRow("typed update") << 1 << QStringList{"videos"};
        // A typed delete also wakes the tables listed here that hang on a profile, although the
        // statement names profiles alone.
        QTest::newRow("typed delete of profiles")
            << 2 << QStringList{"profiles", "playlists", "playlist_videos", "profile_settings", "survey_responses", "shares"};
        QTest::newRow("typed delete of videos") << 3 << QStringList{"videos", "playlist_videos", "video_states", "video_notes"};
        QTest::newRow("plain SQL") << 4 << QStringList();
        // Ten of the fourteen tables. bookmarks, app_settings, recording_chunks and
        // pending_sync_deletions are left out.
        QTest::newRow("notifySyncTablesChanged")
            << 5 << QStringList{"videos", "video_states", "video_notes", "playlists", "playlist_videos", "profiles",
                                "profile_settings", "practice_days", "survey_responses", "shares"};
        QTest::newRow("setSetting") << 6 << QStringList{"app_settings"};
        QTest::newRow("createProfile") << 7 << QStringList{"profiles", "playlists"};
        QTest::newRow("clearPendingDeletion") << 8 << QStringList();
        // Expected to wake nothing by itself although it deletes rows, so a caller that shows
        // profiles has to notify.
        QTest::newRow("dropUnusedSeedProfiles") << 9 << QStringList();
        QTest::newRow("updateProfile") << 10 << QStringList{"profiles"};
    }

    void writesWakeTheirTables()
    {
        QFETCH(int, action);
        QFETCH(QStringList, woken);
        DbFixture f;
        AppDatabase &db = *f.db;
        const qint64 video = await(db.insert(db.videos(), VideosCompanion::insert("v", "local"))).value();
        // Together with the cloud profile inserted next, this leaves an untouched seed that case 9
        // can drop. It all happens before the probes are attached, so it does not count as a wake.
        DB_OK(await(db.customStatement(QStringLiteral("UPDATE profiles SET cloud_profile_id = NULL"))));
        DB_OK(await(db.customStatement(QStringLiteral("INSERT INTO profiles (name, color, cloud_profile_id) VALUES ('c', 1, 'cp')"))));
        std::map<QString, std::unique_ptr<QueryWatch<QList<QVariantMap>>>> probes;
        std::map<QString, std::unique_ptr<QSignalSpy>> spies;
        for (const QString &t : kAllTables) {
            probes[t] = wakeProbe(db, t);
            spies[t] = std::make_unique<QSignalSpy>(probes[t].get(), &QueryWatchBase::changed);
        }
        settle(db);
        for (const QString &t : kAllTables)
            QCOMPARE(spies[t]->count(), 1); // on subscription

        switch (action) {
        case 0: DB_OK(await(db.insert(db.videos(), VideosCompanion::insert("w", "local")))); break;
        case 1: DB_OK(await(db.update(db.videos(), VideosCompanion{.title = QStringLiteral("x")}, db.videos().id.eq(video)))); break;
        case 2: DB_OK(await(db.remove(db.profiles(), db.profiles().name.eq(QStringLiteral("c"))))); break;
        case 3: DB_OK(await(db.remove(db.videos(), db.videos().id.eq(video)))); break;
        case 4: DB_OK(await(db.customStatement(QStringLiteral("DELETE FROM videos")))); break;
        case 5: db.notifySyncTablesChanged(); break;
        case 6: DB_OK(await(db.setSetting(QStringLiteral("k"), QStringLiteral("v")))); break;
        case 7: DB_OK(await(db.createProfile(QStringLiteral("n"), 1, QString()))); break;
        case 8: DB_OK(await(db.clearPendingDeletion(QStringLiteral("video"), QStringLiteral("c1")))); break;
        case 9: QCOMPARE(await(db.dropUnusedSeedProfiles()).value(), 1); break;
        case 10: DB_OK(await(db.updateProfile(1, QStringLiteral("n"), 1, QString()))); break;
        }
        // Lets the re-runs finish and arrive before counting. A count above the 1 from the
        // subscription means that the table was woken, and several wakes in one action are treated
        // alike.
        settle(db);
        QStringList actual;
        for (const QString &t : kAllTables)
            if (spies[t]->count() > 1)
                actual.append(t);
        std::sort(woken.begin(), woken.end());
        std::sort(actual.begin(), actual.end());
        QCOMPARE(actual, woken);
    }

    // A re-run whose result equals the last one sent stays on the worker: the
    // UI thread is handed no rows and sees no change; a real change still comes.
    void unchangedReRunsStayOnTheWorker()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        // Not awaited: the watch is queued behind these inserts, so its first result already holds
        // the 3 rows.
        for (int i = 0; i < 3; ++i)
            db.insert(db.videos(), VideosCompanion::insert(QString::number(i), "local"));
        auto watch = db.watch(Select(db.videos()).orderBy({db.videos().id.asc()}));
        QSignalSpy changed(watch.get(), &QueryWatchBase::changed);
        QTRY_COMPARE(changed.count(), 1);
        const qint64 before = db.rowsHanded();
        // Wakes the watch three times without a change to the data, so each re-run gives the list
        // that was sent last.
        for (int i = 0; i < 3; ++i)
            db.notifySyncTablesChanged();
        DB_OK(await(db.run([](SqlSession &) { return 0; }))); // queued behind the re-runs
        // Would deliver a result that was wrongly sent, so the two checks below are not passed
        // just because it was still waiting.
        QCoreApplication::processEvents();
        QCOMPARE(db.rowsHanded(), before);
        QCOMPARE(changed.count(), 1);

        // The plain statement wakes nothing, so the notification has to follow it. The worker
        // keeps the order, and the re-run therefore sees the new title.
        db.customStatement(QStringLiteral("UPDATE videos SET title = 'renamed' WHERE id = 2"));
        db.notifySyncTablesChanged();
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(watch->value().at(1).title, QStringLiteral("renamed"));
        // A change in one row hands over the whole result again, so the counter grows by 3 and not
        // by 1.
        QCOMPARE(db.rowsHanded() - before, 3);
    }

    void watchedQueriesFollowTheWrites()
    {
        DbFixture f;
        AppDatabase &db = *f.db;
        // Follows one watch through a burst of writes, then tests joined watches and joined reads
        // on the same rows. Ids start at 1 and titles at 0, so the video with id n is titled n -
        // 1.
        auto watch = db.watch(Select(db.videos()).orderBy({db.videos().id.asc()}));
        QList<int> sizes;
        connect(watch.get(), &QueryWatchBase::changed, this, [&] { sizes.append(int(watch->value().size())); });
        QTRY_COMPARE(sizes, QList<int>{0});
        for (int i = 0; i < 30; ++i)
            db.insert(db.videos(), VideosCompanion::insert(QString::number(i), "local"));
        // Re-runs may fall together, so sizes can skip numbers. The test asks for the final 30 and
        // for a list that rises, not for 30 separate signals.
        QTRY_COMPARE(sizes.last(), 30);
        QVERIFY(std::is_sorted(sizes.begin(), sizes.end())); // never an older result after a newer
        for (int i = 1; i < sizes.size(); ++i)
            QVERIFY(sizes[i] != sizes[i - 1]); // emitted only on a change

        // A plain write followed by the notification: the re-run sees the write.
        db.customStatement(QStringLiteral("INSERT INTO videos (title, kind) VALUES ('plain', 'local')"));
        db.notifySyncTablesChanged();
        QTRY_COMPARE(sizes.last(), 31);
        QCOMPARE(watch->value().last().title, QStringLiteral("plain"));

        // A joined watch: the videos of one playlist in order.
        const PlaylistVideosTable &pv = db.playlistVideos();
        auto joined = db.watch(JoinedSelect(pv).join(db.videos(), db.videos().id.eq(pv.videoId))
                                   .where(pv.playlistId.eq(1)).orderBy({pv.sortOrder.desc()}));
        QSignalSpy joinedSpy(joined.get(), &QueryWatchBase::changed);
        QTRY_COMPARE(joinedSpy.count(), 1);
        QVERIFY(joined->value().isEmpty());
        // Video 3 is titled 2 and gets sort order 1, video 5 is titled 4 and gets sort order 2.
        // Sorted downwards, video 5 comes first.
        db.insert(pv, PlaylistVideosCompanion::insert(1, 3, {.sortOrder = 1}));
        db.insert(pv, PlaylistVideosCompanion::insert(1, 5, {.sortOrder = 2}));
        QTRY_COMPARE(joined->value().size(), 2);
        QCOMPARE(joined->value().first().read(db.videos())->title, QStringLiteral("4"));
        QCOMPARE(joined->value().first().read(pv)->sortOrder, qint64(2));

        // A left join yields no record where nothing matched.
        const auto left = await(db.get(JoinedSelect(db.videos()).leftJoin(db.videoStates(), db.videoStates().videoId.eq(db.videos().id))
                                           .where(db.videos().id.eq(1))));
        DB_OK(left);
        // read() gives an optional for each table of the join. Video 1 has no state yet, so the
        // video is there and its state is empty.
        QVERIFY(left.value().first().read(db.videos()).has_value());
        QVERIFY(!left.value().first().read(db.videoStates()).has_value());

        // One table's records straight from the statement, in its order; rows
        // where the left join found none are left out.
        DB_OK(await(db.insert(db.videoStates(), VideoStatesCompanion::insert({.videoId = 2, .lastPositionMs = 700}))));
        const auto states = await(db.run([&db](SqlSession &s) {
            return s.getOf(JoinedSelect(db.videos())
                               .leftJoin(db.videoStates(), db.videoStates().videoId.eq(db.videos().id))
                               .orderBy({db.videos().id.desc()}),
                           db.videoStates());
        }));
        DB_OK(states);
        // The statement yields a row for each of the 31 videos, but just video 2 has a state, so a
        // single record remains.
        QCOMPARE(states.value().size(), 1);
        QCOMPARE(states.value().first().lastPositionMs, qint64(700));
        const auto queue = await(db.run([&db, &pv](SqlSession &s) {
            return s.getOf(JoinedSelect(pv).join(db.videos(), db.videos().id.eq(pv.videoId))
                               .where(pv.playlistId.eq(1)).orderBy({pv.sortOrder.desc()}),
                           db.videos());
        }));
        // The same join as the watch above, read as plain videos: the order of the playlist is
        // kept, 4 before 2.
        DB_OK(queue);
        QCOMPARE(queue.value().size(), 2);
        QCOMPARE(queue.value().first().title, QStringLiteral("4"));
        QCOMPARE(queue.value().last().title, QStringLiteral("2"));
    }

    // close() lets the jobs queued before it finish and refuses later ones. It also clears the
    // current instance, but only if that instance is the one being closed.
    void closeEndsTheInstance()
    {
        DbFixture f;
        AppDatabase *db = f.db.get();
        AppDatabase::setCurrent(db);
        QList<QFuture<DbResult<qint64>>> queued;
        for (int i = 0; i < 20; ++i)
            queued.append(db->customInsert(QStringLiteral("INSERT INTO videos (title, kind) VALUES ('q', 'local')")));
        QFuture<void> closed = db->close();
        // Already cleared when close() returns, before its future is awaited, so new callers do
        // not pick up an instance that is ending.
        QCOMPARE(AppDatabase::current(), nullptr);
        const auto late = db->customSelect(QStringLiteral("SELECT 1"));
        await(closed);
        // These were queued before close(), so each must succeed, and the file must hold the 20
        // rows.
        for (auto &q : queued)
            DB_OK(await(q));
        QVERIFY(!await(late).ok());
        // Closing twice must finish like the first time. The continuation turns the future without
        // a value into one that QVERIFY can test.
        QVERIFY(await(db->close().then([] { return true; })));
        QCOMPARE(RawDb(f.path()).text("SELECT count(*) FROM videos"), QStringLiteral("20"));

        // Closing an instance that is no longer current leaves the newer one in place.
        AppDatabase older(f.folders, f.preferences);
        AppDatabase newer(f.folders, f.preferences);
        AppDatabase::setCurrent(&newer);
        // Closed while newer is current, so the pointer has to stay; closing newer then clears it.
        await(older.close());
        QCOMPARE(AppDatabase::current(), &newer);
        await(newer.close());
        QCOMPARE(AppDatabase::current(), nullptr);
    }
};

QTEST_GUILESS_MAIN(TestDbQueryLayer)
#include "tst_db_query_layer.moc"
