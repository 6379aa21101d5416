// The engine's tick against the local service, with the clock injected: its
// cadence, its stage order, its activity and faults, and its pulls.

#include "sync_test_support.h"

#include "core/db/app_database.h"
#include "db_test_support.h"
#include "video_site_stub.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <QPromise>
#include <QRegularExpression>

namespace {

// The file stages, recording the order and what the service had seen by then.
struct RecordingTransfers : SyncTransfers, RecordingSync
{
    // While this is set, note() tags each stage with what the service's request log already holds.
    // When it is null, the stage names are recorded bare.
    ServiceFixture *service = nullptr;
    QStringList calls;
    bool thumbnailsObtainable = false;
    // Makes the upload stage return a future that carries an exception; the call itself still
    // returns normally.
    bool throwInUploads = false;

    // Appends the stage name plus a suffix taken from the request log, so one list shows both the
    // order of the stages and how far the tick's own requests had got.
    void note(const QString &stage)
    {
        QString seen;
        if (service) {
            const QStringList lines = requestLines(*service);
            // The snapshot is looked for first because the log accumulates: after a pull it holds
            // the version check as well, and testing for that first would tag later stages "after
            // version".
            seen = lines.contains("GET /api/sync/snapshot") ? " after pull"
                   : lines.contains("GET /api/sync/version") ? " after version"
                                                              : "";
        }
        calls.append(stage + seen);
    }
    // The stage is noted when it is called, and the future is already finished, so the tick has
    // nothing to wait for here.
    QFuture<void> ready(const QString &stage)
    {
        note(stage);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> pushRecordings() override { return ready("recordings"); }
    QFuture<void> repairMissingThumbnails() override { return ready("repair thumbnails"); }
    QFuture<void> repairMissingLocalFiles() override { return ready("repair files"); }
    QFuture<void> processPendingUploads() override
    {
        note("uploads");
        if (!throwInUploads)
            return QtFuture::makeReadyFuture();
        // The future shares its state with the promise, so it keeps the exception after this local
        // promise is gone. finish() is needed for a waiting engine to be resumed.
        QPromise<void> failed;
        failed.start();
        failed.setException(std::make_exception_ptr(std::runtime_error("upload stage broke")));
        failed.finish();
        return failed.future();
    }
    QFuture<bool> hasObtainableThumbnailsPending() override
    {
        // The question is recorded like a stage, so the expected order also pins when the engine
        // asks it.
        note("thumbnails obtainable?");
        return QtFuture::makeReadyFuture(thumbnailsObtainable);
    }
    QFuture<void> processPendingThumbnails() override { return ready("thumbnails"); }
    QFuture<void> processPendingDownloads() override { return ready("downloads"); }
};

} // namespace

// Each test builds its own device harness against the shared fixture and moves time by hand, so
// ticks come from start(), a kick or an advanced clock and not from waiting.
class TestSyncEngine : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> service;

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so request logs, injected
    // faults and remote data do not carry over between them.
    void init()
    {
        service = std::make_unique<ServiceFixture>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorText()));
    }
    // Runs after a failed test too. The harness is a local of the test function, so it has gone
    // before the service it talks to.
    void cleanup() { service.reset(); }

    void startNeedsASession()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        // Without a session start() answers false and leaves nothing behind: no schedule, no timer
        // on the injected clock and no request to the service.
        QCOMPARE(awaitFuture(device.engine().start()), false);
        QVERIFY(!device.engine().isScheduled());
        QCOMPARE(device.clock().activeCount(), 0);
        QVERIFY(requestLines(*service).isEmpty());

        QVERIFY(device.bootstrap());
        QCOMPARE(awaitFuture(device.engine().start()), true);
        QVERIFY(!device.engine().isBusy()); // answered after its tick
        QCOMPARE(device.engine().periodMs(), 8000);
        QVERIFY(device.engine().activity.value().lastSyncedAt.has_value());
    }

    // Five idle ticks keep 8 s, the sixth moves to 45 s; a kick or a remote
    // change brings back 8 s; asking for the running period keeps its phase.
    void cadence()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        QVERIFY(awaitFuture(engine.start()));
        // Created after start() has finished, so the starting tick is not counted and the total
        // after the loop and one more tick is 6.
        TickCounter ticks(engine);
        for (int i = 1; i <= 5; ++i) {
            device.tickByTimer();
            // The first timer tick already gives 1, so the starting tick left the idle count at 0.
            QCOMPARE(engine.idleTicks(), i);
            QCOMPARE(engine.periodMs(), 8000);
        }
        device.tickByTimer();
        QCOMPARE(engine.idleTicks(), 6);
        QCOMPARE(engine.periodMs(), 45000);
        QCOMPARE(ticks.began, 6);

        device.kick();
        QCOMPARE(engine.periodMs(), 8000);
        QCOMPARE(engine.idleTicks(), 1); // reset, then the kick's own idle tick

        // The kick left the count at 1, so five more idle ticks reach 6 and the long period
        // returns.
        for (int i = 0; i < 5; ++i)
            device.tickByTimer();
        QCOMPARE(engine.periodMs(), 45000);
        // The change raises what the version check reports, so the next tick is not idle: the
        // count goes from 6 to 0 and the period from 45 s to 8 s.
        remoteChange(*service, device.auth().session()->token, "Remote");
        device.tickByTimer();
        QCOMPARE(engine.idleTicks(), 0);
        QCOMPARE(engine.periodMs(), 8000);

        // A kick 4 s into the period: the timer still fires 4 s later.
        const int before = ticks.began;
        // Half of the 8 s period passes without a tick. If the kick restarted the timer, it would
        // next fire at 12 s and the second 4 s step would add no tick; the expected total of two
        // shows that the phase was kept.
        device.clock().advanceMs(4000);
        QCOMPARE(ticks.began, before);
        device.kick();
        QCOMPARE(ticks.began, before + 1);
        device.clock().advanceMs(4000);
        QVERIFY(device.waitIdle());
        QCOMPARE(ticks.began, before + 2);
    }

    // A kick while a tick runs starts no second tick, but the count and the
    // period are reset at once.
    void kickDuringATick()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        QVERIFY(awaitFuture(engine.start()));
        // Six idle ticks bring the long period, so the reset to 8 s below is visible.
        for (int i = 0; i < 6; ++i)
            device.tickByTimer();
        QCOMPARE(engine.periodMs(), 45000);
        TickCounter ticks(engine);
        // Advancing the clock fires the timer, but the service's answer needs the event loop,
        // which has not run yet. The tick is therefore still busy on the next line.
        device.clock().advanceMs(45000);
        QVERIFY(engine.isBusy());
        const QFuture<void> kicked = engine.kick();
        // The kick has no tick of its own to wait for, so its future is finished as soon as it
        // returns.
        QVERIFY(kicked.isFinished());
        QCOMPARE(engine.idleTicks(), 0);
        QCOMPARE(engine.periodMs(), 8000);
        QVERIFY(device.waitIdle());
        // One is the timer's tick; a kick that was queued for later would make it two once the
        // engine is idle.
        QCOMPARE(ticks.began, 1);
    }

    void playbackReleasedTwiceKicksOnce()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        QVERIFY(awaitFuture(engine.start()));
        TickCounter ticks(engine);
        LogCapture log;
        // Turning playback on starts no tick by itself. It is the change back to false that kicks.
        engine.setPlaybackActive(true);
        QCOMPARE(ticks.began, 0);
        engine.setPlaybackActive(false);
        QVERIFY(device.waitIdle());
        // The value is already false, so this call neither ticks nor logs. A second tick or a
        // second log line would fail the counts below.
        engine.setPlaybackActive(false);
        QVERIFY(device.waitIdle());
        QCOMPARE(ticks.began, 1);
        QCOMPARE(log.count("[SyncEngine] playback=true (受信を止める)"), 1);
        QCOMPARE(log.count("[SyncEngine] playback=false (受信を戻す)"), 1);
    }

    // The stages in their order; while thumbnails stay obtainable three ticks
    // end after them and the fourth downloads.
    void stageOrderAndThumbnailsFirst()
    {
        // Declared before the harness, so it outlives the engine that calls it through a plain
        // pointer. The same object fills both the transfers and the recordings role.
        RecordingTransfers stages;
        SyncDeviceHarness device(service->baseUrl().toString(), {.transfers = &stages, .recordings = &stages});
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        // Both hooks are set before start(), because the starting tick already runs them.
        engine.initialPush = [&] { return stages.ready("initial push"); };
        engine.metadataPush = [&] { return stages.ready("metadata push"); };
        stages.thumbnailsObtainable = true;
        // A deletion queued before the tick is flushed before the recordings stage.
        QVERIFY(device.exec("INSERT INTO pending_sync_deletions (entity_type, cloud_id) VALUES ('note', 'n-gone')"));
        // Drops the requests made by bootstrap(), so the first three lines checked below belong to
        // the tick.
        clearRequestLog(*service);
        stages.service = service.get();
        LogCapture log;
        QVERIFY(awaitFuture(engine.start()));
        // The log keeps the first tick's pull, so later stages would all be tagged "after pull".
        // Clearing the pointer gives them bare names, which the counts below rely on.
        stages.service = nullptr;
        // The first three stages carry no suffix, so they ran before the version check, and the
        // rest ran after the pull. The list ends at "thumbnails": the first tick put off its
        // downloads.
        QCOMPARE(stages.calls,
                 QStringList({"initial push", "metadata push", "recordings", "repair thumbnails after pull",
                              "repair files after pull", "uploads after pull", "thumbnails obtainable? after pull",
                              "thumbnails after pull"}));
        const QStringList lines = requestLines(*service);
        // The POST is the queued deletion. It leaves before the version check, so the pull that
        // follows already reflects it.
        QCOMPARE(lines.mid(0, 3),
                 QStringList({"POST /api/sync/changes", "GET /api/sync/version", "GET /api/sync/snapshot"}));
        QCOMPARE(sentChanges(*service).at(0).toObject().value("type").toString(), QString("note.delete"));

        // The starting tick was the first deferral (1/3), ticks 2 and 3 log 2/3 and 3/3, and tick
        // 4 reaches the downloads although thumbnails are still obtainable.
        for (int tick = 2; tick <= 4; ++tick)
            device.tickByTimer();
        for (int n = 1; n <= 3; ++n)
            QCOMPARE(log.count(QStringLiteral("[SyncEngine] thumbnails first (%1/3) — body download deferred").arg(n)), 1);
        QCOMPARE(stages.calls.count("downloads"), 1);
        QCOMPARE(stages.calls.last(), QString("downloads"));
        // The first tick recorded its repair with the "after pull" suffix, so a bare name here
        // could come only from a later tick.
        QCOMPARE(stages.calls.count("repair thumbnails"), 0); // once per engine
        // The fifth tick defers again as the first of a new round, so the number of downloads
        // stays at 1.
        device.tickByTimer();
        QCOMPARE(stages.calls.count("downloads"), 1); // the count starts again
    }

    void aThrowingStageStillEndsTheTick()
    {
        RecordingTransfers stages;
        stages.throwInUploads = true;
        SyncDeviceHarness device(service->baseUrl().toString(), {.transfers = &stages});
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        LogCapture log;
        const QFuture<bool> started = engine.start();
        // A tick that got stuck on the exception would never finish this future, so the wait
        // itself is part of the check.
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return started.isFinished(); }));
        QVERIFY(!engine.isBusy());
        // The time is set when a tick ends, even one that failed part way, so it does not prove
        // that each stage succeeded.
        QVERIFY(engine.activity.value().lastSyncedAt.has_value());
        QVERIFY(log.hasPrefix("[SyncEngine] tick failed: upload stage broke"));
        // The exception skips the stages after uploads for this tick.
        QVERIFY(!stages.calls.contains("thumbnails"));
        stages.throwInUploads = false;
        stages.calls.clear();
        // Thumbnails are not obtainable here, so nothing defers the bodies and a full tick goes
        // through to the downloads. The failure did not stop later ticks.
        device.tickByTimer();
        QVERIFY(stages.calls.contains("downloads"));
    }

    void activityCounts()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        // Of the seven rows, 'queued', 'pending' and 'meta_only' make the 3 pending uploads, so a
        // state the engine does not know counts as pending. 'syncing' is the 1 in processing. The
        // synced row, the one without a file and the embed count in neither.
        QVERIFY(device.exec(
            "INSERT INTO videos (title, kind, file_path, sync_state) VALUES "
            "('unknown state', 'local', '/m/1.mp4', 'queued'), ('pending', 'local', '/m/2.mp4', 'pending'),"
            "('meta only', 'local', '/m/3.mp4', 'meta_only'), ('synced', 'local', '/m/4.mp4', 'synced'),"
            "('processing', 'local', '/m/5.mp4', 'syncing'), ('no file', 'local', NULL, 'pending'),"
            "('embed', 'youtube_embed', '/m/6', 'pending')"));
        SyncEngine &engine = device.engine();
        QVERIFY(awaitFuture(engine.start()));
        const SyncActivity a = engine.activity.value();
        QCOMPARE(a.busy, false);
        QCOMPARE(a.pendingUploads, 3);
        QCOMPARE(a.processing, 1);

        // Without a total there is no ratio, which differs from 0. Sent bytes above the total are
        // capped, so 150 of 100 gives 1.0 and not 1.5, while 25 of 100 gives 0.25.
        SyncActivity ratio;
        QCOMPARE(ratio.uploadRatio(), std::nullopt);
        ratio.uploadBytesSent = 150;
        ratio.uploadBytesTotal = 100;
        QCOMPARE(ratio.uploadRatio(), std::optional<double>(1.0));
        ratio.uploadBytesSent = 25;
        QCOMPARE(ratio.uploadRatio(), std::optional<double>(0.25));
    }

    // The pull's status picks the fault; it stays through failed pulls and
    // goes with the next answered one (2xx or 304).
    void faults_data()
    {
        // The fault travels as an int so that it can be compared and printed without registering
        // the enum. Status 0 is this table's mark for no connection at all.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("fault");
        QTest::newRow("no answer") << 0 << int(SyncFault::offline);
        QTest::newRow("401") << 401 << int(SyncFault::signedOut);
        QTest::newRow("404") << 404 << int(SyncFault::other);
        QTest::newRow("503") << 503 << int(SyncFault::server);
    }
    void faults()
    {
        QFETCH(int, status);
        QFETCH(int, fault);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        QVERIFY(awaitFuture(engine.start()));
        QVERIFY(!engine.activity.value().fault);

        // A failing version check counts as a change, so each tick pulls.
        const auto failPulls = [&](int count) {
            if (status == 0) {
                // The running engine follows this variable, so the device stays offline until it
                // is set back. The count plays no part in this row.
                qputenv("PALVO_SERVICE_URL", "http://127.0.0.1:9"); // nothing listens there
                return;
            }
            // The version has to fail as well: an unchanged version would let the tick skip the
            // pull, and the status under test would never be seen. With a count of 2, both faults
            // last for two ticks.
            service->injectFault("/api/sync/version", QJsonObject{{"status", 503}, {"count", count}});
            service->injectFault("/api/sync/snapshot", QJsonObject{{"status", status}, {"count", count}});
        };
        failPulls(2);
        device.tickByTimer();
        // The fallback of -1 matches no row, so a missing fault fails the comparison instead of
        // reading an empty optional.
        QCOMPARE(int(engine.activity.value().fault.value_or(SyncFault(-1))), fault);
        const QDateTime failedAt = *engine.activity.value().lastFailedAt;
        // The tick ends after its pull has failed, so the sync time is at or after the failure
        // time.
        QVERIFY(*engine.activity.value().lastSyncedAt >= failedAt);
        device.tickByTimer();
        QCOMPARE(int(engine.activity.value().fault.value_or(SyncFault(-1))), fault);

        // Needed by the offline row, which pointed the engine at a dead port.
        qputenv("PALVO_SERVICE_URL", service->baseUrl().toString().toUtf8());
        // The version failing once more makes the next tick pull; nothing
        // changed, so the service answers 304 and that clears the fault.
        service->injectFault("/api/sync/version", QJsonObject{{"status", 503}, {"count", 1}});
        // Earlier failed pulls are in the log too; without clearing it, the check for a snapshot
        // request below could pass on an old entry.
        clearRequestLog(*service);
        device.tickByTimer();
        QVERIFY(!engine.activity.value().fault);
        QVERIFY(!engine.activity.value().lastFailedAt);
        if (status != 0)
            QVERIFY(requestLines(*service).contains("GET /api/sync/snapshot"));
    }

    // The first pull asks without a date; later ones send the stored
    // Last-Modified unchanged, and a 304 applies nothing.
    void conditionalPulls()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        const QString token = device.auth().session()->token;
        // Made before start(), so the first pull has a profile to bring in.
        remoteChange(*service, token, "First");
        QVERIFY(awaitFuture(engine.start()));
        // Reads the log afresh on each call, so its size can be compared before and after a tick.
        // It also counts snapshot requests made by the test itself.
        const auto pulls = [&] {
            QList<QJsonObject> out;
            for (const QJsonValue &v : service->requestLog())
                if (v.toObject().value("path").toString() == "/api/sync/snapshot")
                    out.append(v.toObject());
            return out;
        };
        QCOMPARE(pulls().size(), 1);
        QVERIFY(!pulls().at(0).value("headers").toObject().contains("if-modified-since"));
        QCOMPARE(device.sql("SELECT name FROM profiles WHERE cloud_profile_id = 'remote-profile'"), QString("First"));
        // The test fetches the snapshot itself to learn the current date. This adds one entry to
        // the log, which is why three are expected after the next tick: first pull, this one,
        // second pull.
        const QByteArray stored = service->get("/api/sync/snapshot", token).header("last-modified");

        // A failed version check still pulls: the same date, answered 304.
        service->injectFault("/api/sync/version", QJsonObject{{"status", 500}});
        // The local name is a marker: applying the snapshot again would put "First" back, so
        // finding "Local" after the tick shows that the 304 changed nothing.
        device.exec("UPDATE profiles SET name = 'Local' WHERE cloud_profile_id = 'remote-profile'");
        device.tickByTimer();
        QCOMPARE(pulls().size(), 3);
        QCOMPARE(pulls().last().value("headers").toObject().value("if-modified-since").toString().toUtf8(), stored);
        QCOMPARE(device.sql("SELECT name FROM profiles WHERE cloud_profile_id = 'remote-profile'"), QString("Local"));

        // Version answered, pull 503: the next tick pulls again though the version stays.
        advanceAndChange(token, "Second");
        // The version check succeeds and reports the change, but its pull fails. Had the engine
        // remembered that version already, the next tick would see no change and "Second" would
        // not arrive.
        service->injectFault("/api/sync/snapshot", QJsonObject{{"status", 503}});
        device.tickByTimer();
        QCOMPARE(engine.activity.value().fault, std::optional<SyncFault>(SyncFault::server));
        const qsizetype before = pulls().size();
        device.tickByTimer();
        QCOMPARE(pulls().size(), before + 1);
        QVERIFY(!engine.activity.value().fault);
        QCOMPARE(device.sql("SELECT name FROM profiles WHERE cloud_profile_id = 'remote-profile'"), QString("Second"));
        // And then it is remembered: an idle tick pulls nothing.
        device.tickByTimer();
        QCOMPARE(pulls().size(), before + 1);
    }

    // The service cannot send a malformed snapshot, so a stub stands in for
    // one tick and serves the service's own snapshot with one record renamed
    // and one top-level key of the wrong type.
    void wrongTypedTopLevelKey_data()
    {
        // The values are of different JSON types, so the column holds a QJsonValue and the test
        // body can insert it as it is.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("profiles") << "profiles" << QJsonValue("nope");
        QTest::newRow("videos") << "videos" << QJsonValue(5); // absent, it would release every video
        QTest::newRow("playlistVideos") << "playlistVideos" << QJsonValue(QJsonObject());
        QTest::newRow("deletions") << "deletions" << QJsonValue(QJsonArray());
    }
    void wrongTypedTopLevelKey()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        const QString token = device.auth().session()->token;
        remoteChange(*service, token, "First");
        const QJsonObject video{{"type", "video.meta_upsert"},
                                {"id", "remote-video"},
                                {"updatedAt", "2030-01-01T00:00:00.000Z"},
                                {"deviceUid", "other-device"},
                                {"payload", QJsonObject{{"title", "Remote"}, {"durationMs", 1000}, {"contentHash", "h-r"}}}};
        // Puts one video into the service's snapshot, so the test can see whether a refused
        // snapshot cuts a video loose from its cloud id.
        QCOMPARE(service->post("/api/sync/changes", QJsonObject{{"changes", QJsonArray{video}}}, token).status, 200);
        QVERIFY(awaitFuture(engine.start()));
        const auto profileName = [&] { return device.sql("SELECT name FROM profiles WHERE cloud_profile_id = 'remote-profile'"); };
        const auto cloudVideos = [&] { return device.sql("SELECT COUNT(*) FROM videos WHERE cloud_video_id = 'remote-video'"); };
        QCOMPARE(profileName(), QString("First"));
        QCOMPARE(cloudVideos(), QString("1"));

        QJsonObject snapshot = service->get("/api/sync/snapshot", token).json();
        QJsonArray profiles = snapshot.value("profiles").toArray();
        // The rename is valid data next to the broken key. If the engine applied profiles before
        // checking the other keys, the name would turn into "Renamed" and show a half-applied
        // snapshot.
        for (qsizetype i = 0; i < profiles.size(); ++i)
            if (profiles.at(i).toObject().value("id") == "remote-profile") {
                QJsonObject p = profiles.at(i).toObject();
                p.insert("name", "Renamed");
                profiles.replace(i, p);
            }
        snapshot.insert("profiles", profiles);
        // Inserted after the profiles list, so the "profiles" row replaces that list with the
        // wrong type.
        snapshot.insert(key, value);
        // A date of the stub's own, so it can be recognised if the engine stores it and sends it
        // later.
        const QByteArray stubDate = "Wed, 01 Jan 2031 00:00:00 GMT";
        VideoSiteStub stub;
        // The version lies far above what the service has counted up to in this test, so the tick
        // sees a change and goes on to pull.
        stub.paths.insert("/api/sync/version", StubAnswer{200, R"({"version": 1000000})", false, false, -1, -1,
                                                          {{"Content-Type", "application/json"}}});
        stub.paths.insert("/api/sync/snapshot", StubAnswer{200, QJsonDocument(snapshot).toJson(), false, false, -1, -1,
                                                           {{"Content-Type", "application/json"}, {"Last-Modified", stubDate}}});
        {
            LogCapture log;
            // The engine is switched to the stub for one tick and then back, so the next pull
            // reaches the real service again.
            qputenv("PALVO_SERVICE_URL", stub.url().toString().toUtf8());
            device.tickByTimer();
            qputenv("PALVO_SERVICE_URL", service->baseUrl().toString().toUtf8());
            // One request shows that the pull happened and was not repeated within the tick.
            QCOMPARE(stub.count("/api/sync/snapshot"), 1);
            QVERIFY2(log.hasPrefix("[SyncEngine] pullSnapshot error: "), qPrintable(log.all()));
        }
        QCOMPARE(profileName(), QString("First"));
        QCOMPARE(cloudVideos(), QString("1"));

        // The refused answer left no trace: the next pull does not send its
        // date, and applies what the service holds now.
        advanceAndChange(token, "Second");
        clearRequestLog(*service);
        device.tickByTimer();
        bool pulled = false;
        for (const QJsonValue &v : service->requestLog())
            if (v.toObject().value("path").toString() == "/api/sync/snapshot") {
                pulled = true;
                // Had the date been kept from the refused answer, it would be sent here, and the
                // service could answer as if the device already held that state.
                QVERIFY(v.toObject().value("headers").toObject().value("if-modified-since").toString().toUtf8() != stubDate);
            }
        QVERIFY(pulled);
        QCOMPARE(profileName(), QString("Second"));
        QCOMPARE(cloudVideos(), QString("1"));
    }

    // The scope goes while the service holds the snapshot: the old engine runs
    // nothing more and writes nothing, and the next scope's first pull is a full one.
    void scopeDisposedDuringAPull()
    {
        QString token, oldFile;
        LogCapture log;
        // Declared outside the inner block, so the old database file is still there to be opened
        // after its scope has gone.
        QTemporaryDir oldRoot;
        {
            SyncDeviceHarness device(service->baseUrl().toString(), {.root = oldRoot.path()});
            QVERIFY(device.bootstrap());
            token = device.auth().session()->token;
            QVERIFY(awaitFuture(device.engine().start()));
            oldFile = device.db().filePath();
            remoteChange(*service, token, "Never here");
            // Holds the answer for 2 s, long enough to dispose of the scope between the request
            // and its answer.
            service->injectFault("/api/sync/snapshot", QJsonObject{{"delayMs", 2000}});
            clearRequestLog(*service);
            log.clear();
            // The returned future is dropped on purpose: waiting for it would let the pull finish
            // before the scope goes.
            device.engine().kick();
            QVERIFY(SyncDeviceHarness::spinUntil([&] { return requestLines(*service).contains("GET /api/sync/snapshot"); }));
            device.clock().advanceMs(8000); // a timer firing now finds the tick busy
        } // the scope and its database go here, the snapshot still held
        // A request is logged when it arrives and gets its "status" once answered, so this tells a
        // held pull from a completed one.
        const auto snapshotAnswered = [&] {
            for (const QJsonValue &v : service->requestLog())
                if (v.toObject().value("path").toString() == "/api/sync/snapshot" && v.toObject().contains("status"))
                    return true;
            return false;
        };
        QVERIFY(SyncDeviceHarness::spinUntil(snapshotAnswered, 10000));
        // Gives anything the old engine left in the event queue a chance to run now, so that its
        // effects would show in the checks below.
        QCoreApplication::processEvents();

        SyncDeviceHarness next(service->baseUrl().toString());
        QVERIFY(next.bootstrap());
        const qsizetype before = requestLines(*service).size();
        QVERIFY(awaitFuture(next.engine().start()));

        const QStringList lines = requestLines(*service);
        // Before the new scope: the old tick's version check and its held pull, nothing else.
        QCOMPARE(lines.mid(0, 2), QStringList({"GET /api/sync/version", "GET /api/sync/snapshot"}));
        // The log was cleared before the kick, so it holds the old tick's two requests and the new
        // device's one. A further request from the old engine would make it more than 3.
        QCOMPARE(before, 2 + 1); // + the new device's account request
        // Disposal must end the old tick silently: neither a pull result nor a failed tick may be
        // logged.
        for (const QString &line : log.lines())
            QVERIFY2(!line.startsWith("[SyncEngine] pullSnapshot") && !line.startsWith("[SyncEngine] tick failed"),
                     qPrintable(line));
        // The log records an authorization header, but the session token itself must not appear in
        // it.
        QVERIFY(!QJsonDocument(service->requestLog()).toJson().contains(token.toUtf8()));
        {
            // Opens the old file directly, after its owner has closed. The remote profile must not
            // have been written, and the file must be intact.
            RawDb raw(oldFile);
            QCOMPARE(raw.text("SELECT COUNT(*) FROM profiles WHERE cloud_profile_id = 'remote-profile'"), QString("0"));
            QCOMPARE(raw.text("PRAGMA integrity_check"), QString("ok"));
        }
        // Each matching entry overwrites the flag, so the last one decides. The old scope's held
        // pull also matches, but the new scope's pull comes after it.
        bool firstPullFull = false;
        for (const QJsonValue &v : service->requestLog()) {
            const QJsonObject r = v.toObject();
            if (r.value("path").toString() == "/api/sync/snapshot"
                && r.value("headers").toObject().value("authorization").toString() != "")
                firstPullFull = !r.value("headers").toObject().contains("if-modified-since");
        }
        QVERIFY(firstPullFull);
    }

private:
    // Makes a remote edit that the next pull can tell from the last one. It writes the profile id
    // the tests look up by name, so a successful pull changes that row's name.
    void advanceAndChange(const QString &token, const QString &name)
    {
        // Without the step, two edits within one second could share a date, and a conditional pull
        // could be answered 304 although the name had changed.
        service->advanceClock(2); // Last-Modified has whole seconds
        QJsonObject change{{"type", "profile.upsert"},
                           {"id", "remote-profile"},
                           {"updatedAt", "2031-01-01T00:00:00.000Z"},
                           {"deviceUid", "other-device"},
                           {"payload", QJsonObject{{"name", name}, {"emoji", "x"}, {"color", 1}, {"sortOrder", 9}}}};
        QCOMPARE(service->post("/api/sync/changes", QJsonObject{{"changes", QJsonArray{change}}}, token).status, 200);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop for the network answers
// without needing a display.
QTEST_GUILESS_MAIN(TestSyncEngine)
#include "tst_sync_engine.moc"
