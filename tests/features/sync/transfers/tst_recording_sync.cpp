// The recordings stage: which clips go up, what a refused or stalled upload
// leaves, and the clips of other devices taken from the snapshot.

#include "transfer_test_support.h"

#include "features/sync/transfers/recording_sync.h"

#include "video_site_stub.h"

#include <QDir>

// Each case and each data row gets its own service, so request counts and listed recordings start
// from nothing. The tests start the stage through recordingSyncProvider and judge it by the
// requests logged and by the recording_chunks rows.
class TestRecordingSync : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> service;

    // cloud_id is left out and so stays NULL, which is what marks a clip as not yet uploaded.
    static void addClip(SyncDeviceHarness &device, qint64 videoId, const QString &path, qint64 startMs)
    {
        QVERIFY(device.exec(QString("INSERT INTO recording_chunks (video_id, video_start_ms, duration_ms, file_path, kind) "
                                    "VALUES (%1, %2, 1000, '%3', 'video')")
                                .arg(videoId)
                                .arg(startMs)
                                .arg(path)));
    }
    static int signs(ServiceFixture &service) { return int(loggedRequests(service, "/api/recordings/sign").size()); }

private Q_SLOTS:
    void init()
    {
        service = std::make_unique<ServiceFixture>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorText()));
    }
    void cleanup()
    {
        // One test points this variable at a stub that dies with it. Cleanup also runs after a
        // failed test, so no later case inherits that address; it has to be read before the
        // fixture is reset.
        qputenv("PALVO_SERVICE_URL", service->baseUrl().toString().toUtf8());
        service.reset();
    }

    // Each later row changes one condition of the first, so a missing sign request can be put down
    // to that condition alone.
    void whichClipsGoUp_data()
    {
        QTest::addColumn<QString>("setting"); // "recording_sync"; empty: absent
        QTest::addColumn<bool>("videoInCloud");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<int>("signRequests");
        QTest::newRow("absent setting uploads") << "" << true << true << 1;
        QTest::newRow("switched off") << "false" << true << true << 0;
        QTest::newRow("video without a cloud id waits") << "" << false << true << 0;
        QTest::newRow("deleted file stays pending unasked") << "" << true << false << 0;
    }
    void whichClipsGoUp()
    {
        QFETCH(QString, setting);
        QFETCH(bool, videoInCloud);
        QFETCH(bool, fileThere);
        QFETCH(int, signRequests);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        qint64 videoId = 0;
        if (videoInCloud) {
            // A real upload gives the video its cloud id. The other branch inserts a pending video
            // without one, which its clips have to wait for.
            QVERIFY(!uploadSource(device, QDir(device.root()).filePath("in/v.mp4"), randomBytes(100'000, 1)).isEmpty());
            videoId = device.sql("SELECT id FROM videos").toLongLong();
        } else {
            QVERIFY(device.exec("INSERT INTO videos (title, kind, file_path, sync_state) VALUES ('v', 'local', '/x/v.mp4', 'pending')"));
            videoId = device.sql("SELECT id FROM videos").toLongLong();
        }
        const QString clip = QDir(device.root()).filePath("recordings/c1.mp4");
        QVERIFY(putBytes(clip, randomBytes(50'000, 2)));
        // The row still names the path, but nothing is there when the stage looks.
        if (!fileThere)
            QFile::remove(clip);
        addClip(device, videoId, clip, 2000);
        if (!setting.isEmpty())
            QVERIFY(device.exec("INSERT INTO app_settings (key, value) VALUES ('recording_sync', '" + setting + "')"));
        // The video upload above talks to the service too; from here the log holds only what
        // follows.
        clearRequestLog(*service);
        awaitFuture(device.scope().get(recordingSyncProvider).pushRecordings(), 60000);
        // An expected 0 matches at the first try, which proves something only because the stage
        // has already been awaited.
        QTRY_COMPARE(signs(*service), signRequests);
        const QString cloudId = device.sql("SELECT cloud_id FROM recording_chunks");
        if (signRequests == 0) {
            QCOMPARE(cloudId, QString("NULL"));
            return;
        }
        // The row keeps the very id that went out as clipId in the sign request, so the service
        // and the device name the clip alike.
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(cloudId).hasMatch());
        const QJsonObject body = loggedRequests(*service, "/api/recordings/sign").first().value("body").toObject();
        QCOMPARE(body.value("clipId").toString(), cloudId);
        QCOMPARE(body.value("videoStartMs").toInteger(), 2000);
        QCOMPARE(body.value("sizeBytes").toInteger(), 50'000);
        // The clip's bytes go to a signed address, which must not be given the session token.
        for (const QJsonObject &r : loggedRequests(*service, "/blob/r/"))
            QVERIFY(!r.value("headers").toObject().contains("authorization"));
        // The service now lists it for the other devices.
        const QJsonObject snapshot = service->get("/api/sync/snapshot", device.auth().session()->token).json();
        QCOMPARE(snapshot.value("recordings").toArray().size(), 1);
    }

    void refusedOrStalledStaysPending_data()
    {
        QTest::addColumn<bool>("stall");
        QTest::newRow("completion refused") << false;
        QTest::newRow("PUT stalls") << true;
    }
    // The stub accepts the sign request, then either takes the PUT and refuses the completion, or
    // never answers the PUT. In both cases the stage must finish by itself and leave the clip
    // pending.
    void refusedOrStalledStaysPending()
    {
        QFETCH(bool, stall);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        // The video gets a cloud id straight away, so its clip is ready to go up without a real
        // upload.
        QVERIFY(device.exec("INSERT INTO videos (title, kind, cloud_video_id, sync_state) VALUES ('v', 'local', 'vid', 'synced')"));
        const QString clip = QDir(device.root()).filePath("recordings/c1.mp4");
        QVERIFY(putBytes(clip, randomBytes(20'000, 3)));
        addClip(device, device.sql("SELECT id FROM videos").toLongLong(), clip, 0);
        VideoSiteStub stub;
        stub.handler = [&](const StubRequest &r) -> std::optional<StubAnswer> {
            // This exact path has to be tested before the prefix below, which would otherwise
            // answer the sign request with 409 and end the upload before its PUT.
            if (r.path() == "/api/recordings/sign")
                return StubAnswer{200, "{\"url\":\"" + stub.url().toString().toUtf8() + "/blob/clip\"}"};
            if (r.path() == "/blob/clip") {
                StubAnswer answer{200, ""};
                answer.silent = stall;
                return answer;
            }
            if (r.path().startsWith("/api/recordings/"))
                return StubAnswer{409, "{}"};
            return std::nullopt;
        };
        // Set before the stage starts, so that its requests reach the stub.
        qputenv("PALVO_SERVICE_URL", stub.url().toString().toUtf8());
        QFuture<void> stage = device.scope().get(recordingSyncProvider).pushRecordings();
        if (stall) {
            // The PUT must have reached the stub before the clock moves; time advanced earlier
            // would not count towards its idle limit.
            QVERIFY(SyncDeviceHarness::spinUntil([&] { return stub.count("/blob/clip") == 1; }));
            QVERIFY(!stage.isFinished());
            // The client may not have taken in its last upload progress yet, which starts
            // the idle limit again: each advance is one whole limit without progress.
            QVERIFY(SyncDeviceHarness::spinUntil([&] {
                // The clock belongs to the harness, so the limit passes without real waiting. One
                // millisecond over it is enough, and a finished stage is not advanced again.
                if (!stage.isFinished())
                    device.clock().advanceMs(RecordingClipSync::kPutIdleLimitMs + 1);
                return stage.isFinished();
            }));
        }
        // The refused case does its waiting here; the stalled one has already finished.
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return stage.isFinished(); }));
        QCOMPARE(device.sql("SELECT cloud_id FROM recording_chunks"), QString("NULL"));
        int completions = 0;
        for (const StubRequest &r : stub.heads)
            completions += r.path().endsWith("/complete");
        // A refused clip asks for completion once and does not try again within the stage. A
        // stalled one must not ask at all, since its bytes never arrived.
        QCOMPARE(completions, stall ? 0 : 1);
    }

    // Only clips with an id and a video known to this device become rows, and taking the same
    // snapshot twice must not double them.
    void pulledClips()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        QVERIFY(device.exec("INSERT INTO videos (title, kind, cloud_video_id, sync_state) VALUES ('v', 'local', 'vid', 'synced')"));
        const qint64 videoId = device.sql("SELECT id FROM videos").toLongLong();
        // The setting stops this device's uploads only; clips of other devices still come in.
        QVERIFY(device.exec("INSERT INTO app_settings (key, value) VALUES ('recording_sync', 'false')"));
        // Fractions are cut off, not rounded: 1500.7 becomes 1500 and 900.2 becomes 900. c1 has no
        // kind and counts as video, and c2 has no times and gets 0 for both. The empty id, the
        // video missing from the map and the entry that is no object are skipped without stopping
        // the rest.
        const QJsonArray recordings{
            QJsonObject{{"id", "c1"}, {"videoId", "vid"}, {"videoStartMs", 1500.7}, {"durationMs", 900.2},
                        {"updatedAt", "2030-01-01T00:00:00.000Z"}},
            QJsonObject{{"id", "c2"}, {"videoId", "vid"}, {"kind", "audio"}},
            QJsonObject{{"id", ""}, {"videoId", "vid"}},
            QJsonObject{{"id", "c3"}, {"videoId", "other"}},
            QJsonValue("not an object"),
        };
        RecordingSync &sync = device.scope().get(recordingSyncProvider);
        // The second pass meets rows that already exist and must leave the same two.
        for (int pass = 0; pass < 2; ++pass)
            awaitFuture(sync.pullMeta(recordings, {{"vid", videoId}}));
        // The one arg() call fills both %1 places with the local video id, which the map gave for
        // "vid".
        QCOMPARE(device.sql("SELECT cloud_id, video_id, video_start_ms, duration_ms, file_path, kind, updated_at_iso "
                            "FROM recording_chunks ORDER BY cloud_id"),
                 QString("c1,%1,1500,900,,video,2030-01-01T00:00:00.000Z;c2,%1,0,0,,audio,").arg(videoId));
    }
};

QTEST_GUILESS_MAIN(TestRecordingSync)
#include "tst_recording_sync.moc"
