// The tick's file stages: how many downloads run at once, how they give way
// to playback, that a dead origin cannot hold the tick, the uploads' lists and
// signed requests, and the thumbnail stage's memory.

#include "transfer_test_support.h"

#include "features/sync/transfers/sync_transfer_stages.h"

#include "broken_files.h"
#include "video_site_stub.h"

#include "features/library/model/library_repository.h"
#include "features/library/model/mpv_frame_grabber.h"
#include "features/sync/model/sync_push_service.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

// The stub as the service: video addresses lead to /blob/<id>, which sends
// `sent` bytes of `total` and then stalls until the client gives up.
struct StallingOrigin
{
    VideoSiteStub stub;
    qint64 sent = 0;
    qint64 total = 0;
    int urlStatus = 200;
    int open = 0; // blob requests not yet given up
    int peak = 0;

    // The parameters hide the members of the same name, so the handler reads them through `this`;
    // it runs long after the constructor's parameters are gone. Tests create the origin after
    // bootstrap(), which still needs the real service.
    StallingOrigin(qint64 sent, qint64 total) : sent(sent), total(total)
    {
        stub.handler = [this](const StubRequest &r) -> std::optional<StubAnswer> {
            const QByteArray path = r.path();
            if (path.startsWith("/api/videos/")) {
                // `urlStatus` is read on each request, so a test can set it after construction.
                // The error body holds no address, so no blob request can follow from it.
                if (urlStatus != 200)
                    return StubAnswer{urlStatus, "{}"};
                // The id is the fourth piece of the split path: "/api/videos/cloud-0" gives "",
                // "api", "videos", "cloud-0", and the answer leads to "/blob/cloud-0".
                return StubAnswer{200, "{\"url\":\"" + stub.url().toString().toUtf8() + "/blob/" + path.split('/').value(3)
                                           + "\"}"};
            }
            if (!path.startsWith("/blob/"))
                return std::nullopt;
            // `open` only rises here; nothing lowers it when a client gives up. The worker test
            // sets it to 0 between rounds, which makes `peak` the largest number of requests in
            // one round.
            peak = std::max(peak, ++open);
            StubAnswer answer{200, QByteArray(this->total, 'b')};
            // The answer is built for `total` bytes but stops after `sent`, so the client keeps
            // waiting for the rest until its idle limit, or a stop, ends the transfer.
            answer.stallAfter = int(this->sent);
            return answer;
        };
        qputenv("PALVO_SERVICE_URL", stub.url().toString().toUtf8());
    }
    // Counts from the request heads the stub has kept, so unlike `open` it is a running total that
    // no round resets.
    int blobAsks() const
    {
        return int(std::count_if(stub.heads.begin(), stub.heads.end(),
                                 [](const StubRequest &r) { return r.path().startsWith("/blob/"); }));
    }
    // A download asks for its address before the blob, so a count above blobAsks() reveals a
    // worker that has started but not yet reached the file.
    int urlAsks() const
    {
        return int(std::count_if(stub.heads.begin(), stub.heads.end(),
                                 [](const StubRequest &r) { return r.path().startsWith("/api/videos/"); }));
    }
};

// The stub as the service for copies of `total` bytes: a blob request without a range sends
// `sent` bytes and stalls; one with a range gets the rest (206). It counts the body bytes it sent.
struct ResumingOrigin
{
    VideoSiteStub stub;
    QByteArray body;
    qint64 sent = 0;
    qint64 served = 0;
    QList<QByteArray> ranges; // of each blob request, empty for none
    int lightAsks = 0;

    ResumingOrigin(qint64 sent, qint64 total) : body(total, '\0'), sent(sent)
    {
        // The values repeat every 256 bytes within a block of 4096, and each block is shifted by
        // one: byte 0 is 0 and byte 4096 is 1. A resumed piece written a block too early or too
        // late therefore changes the content.
        for (qint64 i = 0; i < total; ++i)
            body[i] = char(i * 7 + i / 4096);
        stub.handler = [this](const StubRequest &r) -> std::optional<StubAnswer> {
            const QByteArray path = r.path();
            if (path.startsWith("/api/videos/")) {
                // The comparison adds 1 or 0, so this counts the lookups that asked for the light
                // copy.
                lightAsks += r.target.contains("q=light");
                return StubAnswer{200, "{\"url\":\"" + stub.url().toString().toUtf8() + "/blob/" + path.split('/').value(3)
                                           + "\"}"};
            }
            if (!path.startsWith("/blob/"))
                return std::nullopt;
            const QByteArray range = r.headers.value("range");
            ranges << range;
            if (range.isEmpty()) {
                // The bytes are counted when the answer is made, not as they leave, so a first
                // request adds the full `sent`.
                served += this->sent;
                StubAnswer answer{200, body};
                answer.stallAfter = int(this->sent);
                return answer;
            }
            // mid(6) drops "bytes=", so "bytes=1000000-" gives "1000000" before the dash. An end
            // in the range is ignored: the answer runs to the last byte.
            const qint64 start = range.mid(6).split('-').value(0).toLongLong();
            served += body.size() - start;
            // The last position is inclusive, one less than the size. For a start of 1,000,000 in
            // 3,000,000 bytes the header reads "bytes 1000000-2999999/3000000".
            const QByteArray last = QByteArray::number(body.size() - 1), size = QByteArray::number(body.size());
            return StubAnswer{206, body.mid(start), false, false, -1, -1,
                              {{"Content-Range", "bytes " + QByteArray::number(start) + '-' + last + '/' + size}}};
        };
        qputenv("PALVO_SERVICE_URL", stub.url().toString().toUtf8());
    }
};

// Replaces the engine's readers with fixed answers, so neither stored settings nor the network of
// the machine running the test decides whether the stage downloads. A test that wants another
// answer overrides it after this call.
void allowDownloads(SyncEngine &engine)
{
    engine.downloadPolicyReader = [] { return DownloadPolicy::always; };
    engine.networkCostReader = [] { return NetworkCost::unmetered; };
    engine.downloadQualityReader = [] { return DownloadQuality::normal; };
}

// The ids run from "cloud-0" upwards; tests rely on that when they look for the ".part" files of
// the first three.
void addCloudRows(SyncDeviceHarness &device, int count, qint64 bytes)
{
    for (int i = 0; i < count; ++i)
        cloudRow(device, QStringLiteral("cloud-%1").arg(i), bytes);
}

} // namespace

// QFETCH and the data columns carry this enum inside a QVariant, which needs its type declared.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ThumbnailFetchResult)

class TestTransferStages : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> service;

private Q_SLOTS:
    void init()
    {
        service = std::make_unique<ServiceFixture>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorText()));
    }
    // Tests point the variable at a stub that is destroyed when they return. It is set back while
    // `service` still exists to give its address.
    void cleanup()
    {
        qputenv("PALVO_SERVICE_URL", service->baseUrl().toString().toUtf8());
        service.reset();
    }

    void workersPerBatch_data()
    {
        QTest::addColumn<int>("videos");
        QTest::addColumn<int>("workers");
        QTest::newRow("2 videos, 2 workers") << 2 << 2;
        // Three workers for ten videos take several rounds; with two videos the number of videos
        // is the limit instead.
        QTest::newRow("10 videos, 3 workers") << 10 << 3;
    }
    void workersPerBatch()
    {
        QFETCH(int, videos);
        QFETCH(int, workers);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        allowDownloads(device.engine());
        addCloudRows(device, videos, 4096);
        StallingOrigin origin(100, 4096);
        SyncTransfers &stages = device.scope().get(syncTransfersProvider);
        // The future is kept, not awaited: the stage waits on transfers that stall, and only the
        // clock moved in the loop below can end them.
        QFuture<void> stage = stages.processPendingDownloads();
        // Every round: the workers' requests stall, the idle limit ends them.
        while (!stage.isFinished()) {
            const int asked = origin.blobAsks();
            // In the first round of ten videos this waits for min(10, 0 + 3) = 3 requests. The cap
            // at `videos` keeps a smaller last round from waiting for requests that cannot come.
            SyncDeviceHarness::spinUntil([&] { return origin.blobAsks() >= std::min(videos, asked + workers) || stage.isFinished(); });
            // Nothing more starts while these stall.
            QVERIFY(!SyncDeviceHarness::spinUntil([&] { return origin.urlAsks() > origin.blobAsks(); }, 300));
            // Reset before the clock moves, because moving it frees the workers and the next
            // round's requests start counting at once.
            origin.open = 0;
            device.clock().advanceMs(UploadService::kIdleLimitMs + 1);
            // Gives the freed workers up to two seconds of real time to ask for the next video or
            // to end the stage, so the loop does not read the old count again.
            SyncDeviceHarness::spinUntil([&] { return stage.isFinished() || origin.blobAsks() > asked; }, 2000);
        }
        QCOMPARE(origin.peak, workers);
        // Each video tried once in the run.
        QCOMPARE(origin.blobAsks(), videos);
    }

    // Stopped while stalled, the transfers measured their wait, not the link: no speed is kept.
    void playbackStopsTheBatchAndAStallIsNoSpeed()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        allowDownloads(engine);
        addCloudRows(device, 6, 2'000'000);
        StallingOrigin origin(700'000, 2'000'000);
        SyncTransfers &stages = device.scope().get(syncTransfersProvider);
        QFuture<void> stage = stages.processPendingDownloads();
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return origin.blobAsks() == 3; }));
        // The bytes must be on disk before playback starts. The transfers then have 700,000
        // received bytes from which a speed could be worked out, which is the case this test is
        // about.
        QVERIFY(SyncDeviceHarness::spinUntil([&] {
            return QFileInfo(*CloudFiles::mediaTarget("cloud-0") + ".part").size() >= 700'000
                   && QFileInfo(*CloudFiles::mediaTarget("cloud-1") + ".part").size() >= 700'000
                   && QFileInfo(*CloudFiles::mediaTarget("cloud-2") + ".part").size() >= 700'000;
        }));
        // Playback is switched on before the clock moves. In the other order the idle limit would
        // free the workers while the stage was still allowed to start the remaining three videos.
        engine.setPlaybackActive(true);
        device.clock().advanceMs(UploadService::kIdleLimitMs + 1);
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return stage.isFinished(); }));
        QCOMPARE(origin.blobAsks(), 3);
        QCOMPARE(device.sql("SELECT COUNT(*) FROM videos WHERE file_path IS NULL"), QString("6"));
        QVERIFY(!engine.linkSpeed().has_value());
        // The speed is looked for in both places, in the engine's memory and in the stored
        // settings, since a stored one would outlive this run.
        QCOMPARE(device.sql("SELECT COUNT(*) FROM app_settings WHERE key = 'download_link_bps'"), QString("0"));
    }

    // On automatic quality a stall leaves the link's speed unknown, so the next run asks for
    // the same copy and resumes it from the partial file: the family fetches the file once.
    void aStalledTransferResumesOnTheSameCopy()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        allowDownloads(engine);
        // Has to follow allowDownloads(), which sets this reader to normal quality.
        engine.downloadQualityReader = [] { return DownloadQuality::automatic; };
        const qint64 videoId = cloudRow(device, QStringLiteral("cloud-0"), 3'000'000, 900'000);
        ResumingOrigin origin(1'000'000, 3'000'000);
        const QString target = *CloudFiles::mediaTarget("cloud-0");
        SyncTransfers &stages = device.scope().get(syncTransfersProvider);
        QFuture<void> stage = stages.processPendingDownloads();
        // The exact size matters: the second run resumes at the length of the partial file, so the
        // expected range below starts at 1,000,000.
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return QFileInfo(target + ".part").size() == 1'000'000; }));
        device.clock().advanceMs(UploadService::kIdleLimitMs + 1);
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return stage.isFinished(); }));
        QVERIFY(!engine.linkSpeed().has_value());

        // No clock is moved this time. A request with a range is answered in full, so the second
        // run ends by itself.
        stage = stages.processPendingDownloads();
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return stage.isFinished(); }));
        QCOMPARE(origin.ranges, (QList<QByteArray>{QByteArray(), QByteArray("bytes=1000000-")}));
        QCOMPARE(origin.lightAsks, 0);
        // 1,000,000 bytes from the first run and 2,000,000 from the resumed one add up to the
        // file's size exactly once. Another request from the start would raise the sum or leave
        // the range list different.
        QCOMPARE(origin.served, qint64(3'000'000));
        QCOMPARE(device.sql("SELECT file_path FROM videos WHERE id = ?", {videoId}), target);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == origin.body);
    }

    // Playback starting mid-batch ends each running download at its next chunk,
    // with nothing of that chunk written, and the stage starts nothing new.
    void playbackStopsEachWorkerAtItsNextChunk()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        allowDownloads(engine);
        addCloudRows(device, 5, 2'000'000);
        StallingOrigin origin(600'000, 2'000'000);
        SyncTransfers &stages = device.scope().get(syncTransfersProvider);
        QFuture<void> stage = stages.processPendingDownloads();
        // QFileInfo gives size 0 for a file that does not exist yet, so the waits below also cover
        // the time before the ".part" is created.
        const auto partSize = [](int i) { return QFileInfo(*CloudFiles::mediaTarget(QStringLiteral("cloud-%1").arg(i)) + ".part").size(); };
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return partSize(0) == 600'000 && partSize(1) == 600'000 && partSize(2) == 600'000; }));
        engine.setPlaybackActive(true);
        // More data, not the clock, wakes the stalled transfers here. The idle limit plays no
        // part, so the stop has to come from the workers looking at the playback state when a
        // chunk arrives.
        origin.stub.sendMore(300'000);
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return stage.isFinished(); }));
        // The stub sees its three held connections closed, which shows that the workers dropped
        // their transfers rather than leaving them open in the background.
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return origin.stub.heldClosed() == 3; }));
        // Had the new chunk been written, a file could have grown towards 900,000 bytes. The size
        // stays at what was there when playback began.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(partSize(i), 600'000);
        QCOMPARE(origin.blobAsks(), 3);
        // The address lookups are counted too: a stage that started a fourth video and stopped
        // before its blob request would show up only here.
        QCOMPARE(origin.urlAsks(), 3);
    }

    void deadOriginEndsTheStage()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        allowDownloads(device.engine());
        addCloudRows(device, 12, 4096);
        StallingOrigin origin(0, 4096);
        // Set before the stage starts, so each lookup is refused and no download gets as far as
        // the blob.
        origin.urlStatus = 503;
        SyncTransfers &stages = device.scope().get(syncTransfersProvider);
        QFuture<void> stage = stages.processPendingDownloads();
        // The clock is not moved, so the stage must get through twelve refusals without waiting
        // for a time limit or a retry.
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return stage.isFinished(); }));
        // Once per video in the run, though every one stays pending.
        QCOMPARE(origin.urlAsks(), 12);
        QCOMPARE(device.sql("SELECT COUNT(*) FROM videos WHERE file_path IS NULL"), QString("12"));
    }

    void fetchNowBesideAWorker()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        allowDownloads(engine);
        const qint64 held = cloudRow(device, "held", 4096);
        StallingOrigin origin(100, 4096);
        SyncTransfers &stages = device.scope().get(syncTransfersProvider);
        QFuture<void> stage = stages.processPendingDownloads();
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return origin.blobAsks() == 1; }));
        // `result` starts as true, so the false checked below can only have come from the
        // callback.
        bool answered = false, result = true;
        engine.fetchNow(held, false, [&](bool ok) {
            answered = true;
            result = ok;
        });
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return answered; }));
        // The worker already has this video, so fetchNow answers false while that transfer is
        // still stalled, and the unchanged blob count shows it opened no second one beside it.
        QVERIFY(!result);
        QCOMPARE(origin.blobAsks(), 1);
        // The idle limit counts from the last chunk.
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return QFileInfo(*CloudFiles::mediaTarget("held") + ".part").size() == 100; }));
        // Ends the stalled transfer, without which the stage would not finish.
        device.clock().advanceMs(UploadService::kIdleLimitMs + 1);
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return stage.isFinished(); }));
    }

    void fetchNowProgressGoesToFetchActivityOnly()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        const QByteArray source = randomBytes(900'000, 3);
        const QString cloudId = uploadSource(device, QDir(device.root()).filePath("in/a.mp4"), source);
        QVERIFY(!cloudId.isEmpty());
        const qint64 videoId = cloudRow(device, cloudId, source.size());
        SyncEngine &engine = device.engine();
        // The spy covers the whole fetch, so even one progress report sent to the tick's activity
        // holder by mistake fails the count of 0.
        QSignalSpy activity(&engine.activity, &SyncActivityHolder::changed);
        QList<SyncActivity> fetched;
        connect(&engine.fetchActivity, &SyncActivityHolder::changed, this,
                [&](const SyncActivity &a) { fetched.append(a); });
        bool answered = false, result = false;
        engine.fetchNow(videoId, false, [&](bool ok) {
            answered = true;
            result = ok;
        });
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return answered; }));
        QVERIFY(result);
        QCOMPARE(activity.count(), 0);
        QVERIFY(fetched.size() >= 3);
        // The last report is the reset to an empty activity, so the complete byte count is in the
        // one before it. That needs at least two entries; the size check above makes sure of them
        // before the list is indexed.
        QCOMPARE(fetched.at(fetched.size() - 2).downloadBytesReceived, qint64(source.size()));
        QCOMPARE(fetched.at(fetched.size() - 2).downloadBytesTotal, qint64(source.size()));
        QCOMPARE(fetched.last(), SyncActivity{});
        QCOMPARE(sha256(fileBytes(*CloudFiles::mediaTarget(cloudId))), sha256(source));
    }

    void uploads_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("extension");
        // A name without an extension is signed as mp4. The other rows show that a given extension
        // is kept, in lower case.
        QTest::newRow("no extension") << "clip" << "mp4";
        QTest::newRow("upper case") << "clip.MOV" << "mov";
        QTest::newRow("lower case") << "clip.webm" << "webm";
    }
    void uploads()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, extension);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        const QByteArray source = randomBytes(1'200'000, 11);
        const QString cloudId = uploadSource(device, QDir(device.root()).filePath("in/" + fileName), source);
        QVERIFY(!cloudId.isEmpty());
        const QList<QJsonObject> signs = loggedRequests(*service, "/api/uploads/sign");
        QCOMPARE(signs.size(), 1);
        QCOMPARE(signs.first().value("body").toObject().value("extension").toString(), extension);
        QCOMPARE(signs.first().value("body").toObject().value("sizeBytes").toInteger(), qint64(source.size()));
        // Taken before the download further down, whose request goes to the same path and would be
        // counted as well.
        const QList<QJsonObject> puts = loggedRequests(*service, "/blob/v/");
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.first().value("status").toInt(), 200);
        const QJsonObject headers = puts.first().value("headers").toObject();
        // The full length is announced and no transfer encoding is used, so the file goes up as
        // one body of known size and not in HTTP chunks.
        QCOMPARE(headers.value("content-length").toString(), QString::number(source.size()));
        QVERIFY(!headers.contains("authorization"));
        QVERIFY(!headers.contains("transfer-encoding"));
        // The file is stored, yet the row is "syncing" and not "synced": upload() alone does not
        // finish the video's synchronisation.
        QCOMPARE(device.sql("SELECT sync_state FROM videos WHERE cloud_video_id = ?", {cloudId}), QString("syncing"));

        // The stored file comes back whole, and no signed request carried the token.
        const qint64 videoId = cloudRow(device, cloudId, source.size());
        QVERIFY(awaitFuture(device.scope().get(uploadServiceProvider).downloadToLocal(cloudId, false, {}, videoId)));
        QCOMPARE(sha256(fileBytes(*CloudFiles::mediaTarget(cloudId))), sha256(source));
        for (const QJsonObject &r : loggedRequests(*service, "/blob/"))
            QVERIFY2(!r.value("headers").toObject().contains("authorization"), qPrintable(r.value("path").toString()));
    }

    // The completion refused: the row keeps no id and the next try records it (origin stub as the service).
    void refusedCompletionLeavesTheRow()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        const QString path = QDir(device.root()).filePath("in/a.mp4");
        QVERIFY(putBytes(path, randomBytes(300'000, 5)));
        QVERIFY(device.exec(QString("INSERT INTO videos (title, kind, file_path, sync_state) VALUES ('a', 'local', '%1', 'pending')").arg(path)));
        VideoSiteStub stub;
        // The handler captures this by reference, so changing it later changes the stub's answer
        // without a new handler.
        int completeStatus = 409;
        stub.handler = [&](const StubRequest &r) -> std::optional<StubAnswer> {
            if (r.path() == "/api/uploads/sign")
                return StubAnswer{200, "{\"videoId\":\"vid1\",\"url\":\"" + stub.url().toString().toUtf8() + "/blob/put\"}"};
            if (r.path() == "/blob/put")
                return StubAnswer{200, ""};
            if (r.path() == "/api/uploads/vid1/complete")
                return StubAnswer{completeStatus, "{}"};
            return std::nullopt;
        };
        qputenv("PALVO_SERVICE_URL", stub.url().toString().toUtf8());
        UploadService &uploads = device.scope().get(uploadServiceProvider);
        Video v;
        v.id = device.sql("SELECT id FROM videos").toLongLong();
        v.title = "a";
        v.kind = "local";
        v.filePath = path;
        // The signing and the transfer both succeed here; only the last of the three steps is
        // refused. The upload as a whole must still count as failed.
        QVERIFY(!awaitFuture(uploads.upload(v), 60000).success);
        // The service had already given out "vid1", but the row must not hold it before the
        // completion is accepted. Otherwise the video would name a copy the service does not
        // acknowledge.
        QCOMPARE(device.sql("SELECT cloud_video_id, sync_state FROM videos"), QString("NULL,pending"));
        QCOMPARE(stub.count("/api/uploads/vid1/complete"), 1);
        completeStatus = 200;
        // The same Video value is passed again, still without a cloud id, so the second try goes
        // through the upload anew and this time the id is recorded.
        QVERIFY(awaitFuture(uploads.upload(v), 60000).success);
        QCOMPARE(device.sql("SELECT cloud_video_id, sync_state FROM videos"), QString("vid1,syncing"));
        for (const StubRequest &r : stub.heads)
            if (r.path() == "/blob/put") {
                QCOMPARE(r.headers.value("content-length"), QByteArray("300000"));
                QVERIFY(!r.headers.contains("authorization"));
            }
    }

    void uploadStage_data()
    {
        QTest::addColumn<QString>("fileSync");
        QTest::addColumn<int>("puts");
        QTest::addColumn<QString>("state");
        // An empty `fileSync` means that no setting is stored, so this row tests the default:
        // files are uploaded.
        QTest::newRow("files go up") << "" << 1 << "syncing";
        QTest::newRow("details only") << "false" << 0 << "meta_only";
    }
    void uploadStage()
    {
        QFETCH(QString, fileSync);
        QFETCH(int, puts);
        QFETCH(QString, state);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        const QString path = QDir(device.root()).filePath("in/a.mp4");
        QVERIFY(putBytes(path, randomBytes(200'000, 9)));
        // No cloud id and a state that is neither synced nor syncing: in both lists.
        QVERIFY(device.exec(QString("INSERT INTO videos (title, kind, file_path, sync_state) VALUES ('a', 'local', '%1', 'pending')").arg(path)));
        if (!fileSync.isEmpty())
            QVERIFY(device.exec("INSERT INTO app_settings (key, value) VALUES ('video_file_sync', '" + fileSync + "')"));
        QList<SyncActivity> seen;
        connect(&device.engine().activity, &SyncActivityHolder::changed, this,
                [&](const SyncActivity &a) { seen.append(a); });
        awaitFuture(device.scope().get(syncTransfersProvider).processPendingUploads(), 60000);
        // Retried for a while, because the service's log may show the request slightly later than
        // the client sees it finished. With 0 expected the first comparison already passes.
        QTRY_COMPARE(int(loggedRequests(*service, "/blob/v/").size()), puts);
        QCOMPARE(device.sql("SELECT sync_state FROM videos"), state);
        if (puts > 0) {
            QVERIFY(!seen.isEmpty());
            // The index counts from 1. The total stays at 1 although the row is in both lists, so
            // a video found twice is announced as one upload.
            QCOMPARE(seen.first().uploadingIndex, 1);
            for (const SyncActivity &a : seen)
                QCOMPARE(a.uploadingTotal, 1);
            QCOMPARE(seen.last().uploadBytesSent, 200'000);
        }
    }

    // The one-time repairs of stored paths: a path under an old support folder is
    // re-rooted; a cloud video's missing file is fetched again (its path cleared),
    // one that is there is never deleted, an empty one neither (it may be all the
    // family has); a thumbnail that is nowhere loses its path.
    void repairs_data()
    {
        QTest::addColumn<bool>("thumbnail");
        QTest::addColumn<QString>("stored");   // "{root}" is the current support folder
        QTest::addColumn<QString>("fileAt");   // a file made under the root; empty: none
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<QString>("expected"); // the stored path afterwards
        QTest::addColumn<bool>("fileKept");
        // The part from "media/" on is kept and put under the current root, where the file is
        // found. The folder in front of it does not have to exist any more.
        QTest::newRow("media under an old folder is re-rooted")
            << false << "/old/support/media/a.mp4" << "media/a.mp4" << 10 << "{root}/media/a.mp4" << true;
        QTest::newRow("an empty media file stays")
            << false << "{root}/media/b.mp4" << "media/b.mp4" << 0 << "{root}/media/b.mp4" << true;
        QTest::newRow("re-rooted to an empty file: that stays too")
            << false << "/old/support/media/c.mp4" << "media/c.mp4" << 0 << "{root}/media/c.mp4" << true;
        QTest::newRow("a missing media file is fetched again") << false << "/gone/media/d.mp4" << "" << 0 << "NULL" << false;
        QTest::newRow("a good media file stays") << false << "{root}/media/e.mp4" << "media/e.mp4" << 10
                                                 << "{root}/media/e.mp4" << true;
        QTest::newRow("a thumbnail under an old folder is re-rooted")
            << true << "/old/support/thumbnails/a.jpg" << "thumbnails/a.jpg" << 10 << "{root}/thumbnails/a.jpg" << true;
        QTest::newRow("a thumbnail that is nowhere loses its path") << true << "/gone/thumbnails/b.jpg" << "" << 0
                                                                    << "NULL" << false;
        QTest::newRow("a thumbnail in place stays") << true << "{root}/thumbnails/c.jpg" << "thumbnails/c.jpg" << 10
                                                    << "{root}/thumbnails/c.jpg" << true;
    }
    void repairs()
    {
        QFETCH(bool, thumbnail);
        QFETCH(QString, stored);
        QFETCH(QString, fileAt);
        QFETCH(int, fileSize);
        QFETCH(QString, expected);
        QFETCH(bool, fileKept);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        // Read after bootstrap(), since the support folder belongs to the device just made. That
        // is also why the data rows carry "{root}" in place of a real path.
        const QString root = MediaPaths::root();
        QVERIFY(!root.isEmpty());
        stored.replace("{root}", root);
        expected.replace("{root}", root);
        const QString file = fileAt.isEmpty() ? QString() : QDir(root).filePath(fileAt);
        // A size of 0 still creates the file, which is what separates the rows with an empty file
        // from those with a missing one.
        if (!file.isEmpty())
            QVERIFY(putBytes(file, QByteArray(fileSize, 'x')));
        // One column is filled and the other stays NULL, so each row exercises only the repair
        // chosen below.
        QVERIFY(device.exec(QStringLiteral("INSERT INTO videos (title, kind, cloud_video_id, sync_state, %1) "
                                           "VALUES ('r', 'local', 'cloud-r', 'synced', '%2')")
                                .arg(thumbnail ? "thumbnail_path" : "file_path", stored)));
        SyncTransfers &stages = device.scope().get(syncTransfersProvider);
        awaitFuture(thumbnail ? stages.repairMissingThumbnails() : stages.repairMissingLocalFiles(), 20000);
        QCOMPARE(device.sql(QStringLiteral("SELECT %1 FROM videos WHERE cloud_video_id = 'cloud-r'")
                                .arg(thumbnail ? "thumbnail_path" : "file_path")),
                 expected);
        // Rows without a file skip this check, so their `fileKept` value has no effect.
        if (!file.isEmpty())
            QCOMPARE(QFile::exists(file), fileKept);
    }

    // A thumbnail the service lacks is `notOnServer`, one it cannot give now a
    // transient failure; only a picture is stored.
    void thumbnailAnswers_data()
    {
        QTest::addColumn<int>("lookup");  // the status of /api/videos/<id>/thumb
        QTest::addColumn<int>("address"); // the status of the signed address
        QTest::addColumn<ThumbnailFetchResult>("result");
        QTest::newRow("a picture") << 200 << 200 << ThumbnailFetchResult::ok;
        QTest::newRow("the address answers 404") << 200 << 404 << ThumbnailFetchResult::notOnServer;
        // The 0 is never sent: a failed lookup gives no address, so the second request does not
        // take place.
        QTest::newRow("the lookup answers 404") << 404 << 0 << ThumbnailFetchResult::notOnServer;
        QTest::newRow("the lookup answers 500") << 500 << 0 << ThumbnailFetchResult::transientFailure;
        QTest::newRow("the address answers 500") << 200 << 500 << ThumbnailFetchResult::transientFailure;
    }
    void thumbnailAnswers()
    {
        QFETCH(int, lookup);
        QFETCH(int, address);
        QFETCH(ThumbnailFetchResult, result);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        const qint64 videoId = cloudRow(device, "pic", 4096);
        VideoSiteStub stub;
        stub.handler = [&](const StubRequest &r) -> std::optional<StubAnswer> {
            if (r.path() == "/api/videos/pic/thumb")
                return StubAnswer{lookup, lookup == 200 ? "{\"url\":\"" + stub.url().toString().toUtf8() + "/t/pic\"}" : "{}"};
            // The length is passed along with the bytes, so exactly these 10 are sent and compared
            // later. The other answers carry a short text body, which must not end up as the
            // thumbnail file.
            if (r.path() == "/t/pic")
                return StubAnswer{address, address == 200 ? QByteArray("\xFF\xD8 picture", 10) : QByteArray("no")};
            return std::nullopt;
        };
        qputenv("PALVO_SERVICE_URL", stub.url().toString().toUtf8());
        // Built directly on the device's parts instead of going through the stage, so the result
        // of a single fetch can be seen. The stage itself returns no such value.
        ThumbnailSync thumbnails(device.auth(), device.db(), device.scope().get(uploadServiceProvider));
        QCOMPARE(awaitFuture(thumbnails.downloadThumbnail("pic", videoId), 20000), result);
        const QString target = *CloudFiles::thumbnailTarget("pic");
        const bool stored = result == ThumbnailFetchResult::ok;
        QCOMPARE(QFile::exists(target), stored);
        // File and row have to agree: a path is recorded only when the picture was stored, and
        // after a failure the row still says NULL, so it is not mistaken for one that has its
        // thumbnail.
        QCOMPARE(device.sql("SELECT thumbnail_path FROM videos WHERE id = ?", {videoId}), stored ? target : QString("NULL"));
        if (stored)
            QCOMPARE(fileBytes(target), QByteArray("\xFF\xD8 picture", 10));
    }

    void thumbnailMissMemory()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        SyncEngine &engine = device.engine();
        // An audio file is never a candidate; a cloud video whose thumbnail the service lacks is one until answered.
        QVERIFY(device.exec("INSERT INTO videos (title, kind, file_path, sync_state) VALUES ('song', 'local', '/x/song.m4a', 'synced')"));
        cloudRow(device, "no-thumb", 4096);
        SyncTransfers &stages = device.scope().get(syncTransfersProvider);
        // True because of the cloud video alone. Once that one is remembered as missing, the same
        // question gives false, which shows that the audio file was not counted.
        QVERIFY(awaitFuture(stages.hasObtainableThumbnailsPending()));
        awaitFuture(stages.processPendingThumbnails());
        QVERIFY(engine.thumbMissing().contains("no-thumb"));
        QVERIFY(!awaitFuture(stages.hasObtainableThumbnailsPending()));
        // One request for the whole stage: the miss is remembered at once and not asked again
        // within the run.
        const int asks = int(loggedRequests(*service, "/api/videos/no-thumb/thumb").size());
        QCOMPARE(asks, 1);

        stages.expireThumbMissIfStale(); // the first expiry stamps the time
        // No time has passed since the miss was noted, yet it is forgotten: without an earlier
        // stamp the memory counts as stale. The stage then asks again and fills it for the timed
        // part.
        QVERIFY(engine.thumbMissing().isEmpty());
        awaitFuture(stages.processPendingThumbnails());
        QVERIFY(engine.thumbMissing().contains("no-thumb"));
        // One millisecond short of the limit the miss is still remembered. The single millisecond
        // added below reaches the limit exactly, and that already clears it.
        device.clock().advanceMs(SyncTransferStages::kThumbMissMemoryMs - 1);
        stages.expireThumbMissIfStale();
        QVERIFY(engine.thumbMissing().contains("no-thumb"));
        QVERIFY(!awaitFuture(stages.hasObtainableThumbnailsPending()));
        device.clock().advanceMs(1);
        stages.expireThumbMissIfStale();
        QVERIFY(engine.thumbMissing().isEmpty());
        QVERIFY(awaitFuture(stages.hasObtainableThumbnailsPending()));
    }

    // Files no player can open, added as families do: one thumbnail job each
    // however many ticks pass, the no-picture mark stored, and each file stays
    // on the device, also through the next start's repair once they went up.
    void unplayableFilesGetOneThumbnailJobAndStay()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        // addLocalFiles() is given playlist 71, which in turn needs its profile, so both rows are
        // made first.
        QVERIFY(device.exec("INSERT INTO profiles (id, name, color, emoji) VALUES (71, 'Mia', 1, 'a');"
                            "INSERT INTO playlists (id, profile_id, name, color, is_uncategorized) VALUES (71, 71, 'Warm-up', 0, 0)"));
        LibraryRepository library({&device.db(), device.folders().applicationSupport(), {}, makeMpvFrameGrabber});
        QMap<qint64, int> jobs;
        // Counts finished jobs by video id. A file that is requested again on a later tick would
        // show a count of 2.
        connect(&library.thumbnails(), &ThumbnailQueue::finished, this, [&](qint64 id) { ++jobs[id]; });
        SyncEngine &engine = device.engine();
        // The engine's requests go into the same queue as the library's own, so a job from either
        // side is counted. The two functions take their arguments in opposite order.
        engine.thumbnailRequester = [&library](qint64 id, const QString &path) { library.enqueueThumbnail(path, id); };
        SyncPushService &push = device.push();
        // The pushes are connected to the real service, so the videos can get their cloud ids
        // during start() and the ticks. The repair at the end depends on that.
        engine.initialPush = [&push] { return push.pushInitialStateIfNeeded(); };
        engine.metadataPush = [&push] { return push.pushPendingMetadata(); };

        QTemporaryDir sources;
        const QStringList broken = BrokenFiles::makeIn(sources.path());
        const DbResult<AddLocalFilesResult> added = awaitFuture(library.addLocalFiles(71, broken), 30000);
        QVERIFY(added.ok() && added.value().addedCount == 3);
        const QFuture<bool> started = engine.start();
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return started.isFinished(); }, 60000) && started.result());
        // A file that gives no picture gets an empty path instead of NULL, so this count reaching
        // 0 means that each video has been answered one way or the other.
        QVERIFY(SyncDeviceHarness::spinUntil(
            [&] { return device.sql("SELECT COUNT(*) FROM videos WHERE thumbnail_path IS NULL") == "0"; }, 60000));
        for (int i = 0; i < 3; ++i)
            device.tickByTimer();
        // Jobs run in order: once one queued now has ended, every earlier one has.
        library.enqueueThumbnail(QStringLiteral("/gone/last.mp4"), 999);
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return jobs.contains(999); }, 60000));
        jobs.remove(999);

        const QStringList ids = device.sql("SELECT id FROM videos ORDER BY id").split(';');
        QCOMPARE(ids.size(), 3);
        for (const QString &id : ids)
            QCOMPARE(jobs.value(id.toLongLong()), 1);
        // quote() tells an empty text from a missing value: it prints '' for the first and NULL
        // for the second. The rows of a result are joined with semicolons.
        QCOMPARE(device.sql("SELECT quote(thumbnail_path) FROM videos ORDER BY id"), QStringLiteral("'';'';''"));
        // They went up, so the next start's repair looks at them.
        QCOMPARE(device.sql("SELECT COUNT(*) FROM videos WHERE cloud_video_id IS NOT NULL"), QStringLiteral("3"));
        // Kept from before the repair, so the comparison afterwards shows that no path was cleared
        // or moved.
        const QString paths = device.sql("SELECT file_path FROM videos ORDER BY id");
        awaitFuture(device.scope().get(syncTransfersProvider).repairMissingLocalFiles(), 20000);
        QCOMPARE(device.sql("SELECT file_path FROM videos ORDER BY id"), paths);
        const QList<BrokenFiles::File> files = BrokenFiles::all();
        for (int i = 0; i < files.size(); ++i)
            QCOMPARE(QFileInfo(paths.split(';').value(i)).size(), qint64(files[i].bytes.size()));
        // QFileInfo gives size 0 for a missing file and for an empty one alike, so the size check
        // alone would not notice an empty file that had been deleted. The first file's existence
        // is therefore checked separately.
        QVERIFY(QFileInfo::exists(paths.split(';').value(0)));
    }
};

QTEST_GUILESS_MAIN(TestTransferStages)
#include "tst_transfer_stages.moc"
