// Streaming a cloud-only video: the address from the cache server, libmpv
// playing it with seeks to the end, the stream kept as the video's file, and
// the hand-over of a ".part" between a download and a stream.

#include "transfer_test_support.h"

#include "core/media/mpv_library.h"
#include "features/sync/transfers/part_claims.h"
#include "features/sync/transfers/streaming_playback.h"
#include "features/sync/transfers/video_cache_server.h"

#include "test_clips.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <clocale>

namespace {

// Spins the event loop; the harness clock moves 120 ms for every 20 ms of real
// time, so the prefetch's pauses end. False after a generous limit.
bool spinWithClock(SyncDeviceHarness &device, const std::function<bool()> &done)
{
    // Both timers run on real time. `guard` bounds the whole wait at 60 s, so a stuck transfer
    // fails the test instead of hanging it; `step` paces the harness clock, which therefore runs
    // about six times as fast as real time.
    QElapsedTimer guard, step;
    guard.start();
    step.start();
    // `done` is asked before the first event is processed, so a condition already met returns at
    // once. It runs once per round and may have side effects: the playback test passes one that
    // drains mpv's event queue.
    while (!done()) {
        if (guard.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (step.elapsed() >= 20) {
            device.clock().advanceMs(VideoCacheServer::kPrefetchYieldMs);
            step.restart();
        }
    }
    return true;
}

// Reads the id and size back from the row, so the streaming code gets what the database holds. No
// file path is set, which is what makes the video cloud-only for the caller.
Video cloudVideo(SyncDeviceHarness &device, qint64 id)
{
    Video v;
    v.id = id;
    v.kind = "local";
    v.cloudVideoId = device.sql("SELECT cloud_video_id FROM videos WHERE id = ?", {id});
    v.cloudBytes = device.sql("SELECT cloud_bytes FROM videos WHERE id = ?", {id}).toLongLong();
    return v;
}

// The clip on the service only, as a cloud-only video of this device; false
// when it could not be made or sent.
bool uploadedOnly(SyncDeviceHarness &device, const QByteArray &source, QString &cloudId)
{
    // An empty source means the clip could not be made. Stopping here leaves `cloudId` untouched
    // and keeps an empty file from being uploaded.
    if (source.isEmpty())
        return false;
    cloudId = uploadSource(device, QDir(device.root()).filePath("in/clip.mp4"), source);
    return !cloudId.isEmpty();
}

} // namespace

// Every test runs against a service of its own, made in init() and dropped in cleanup(). The
// device harness is a local of the test, so it is gone before the service it talks to.
class TestStreaming : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> service;

private Q_SLOTS:
    // libmpv refuses to create a player unless LC_NUMERIC is "C". On Unix QCoreApplication takes
    // the locale from the environment, so this has to run after the application object exists, as
    // initTestCase() does.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }
    void init()
    {
        service = std::make_unique<ServiceFixture>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorText()));
    }
    void cleanup() { service.reset(); }

    void aCloudOnlyVideoStreamsAndIsKept()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        const QByteArray source = fileBytes(TestClips::practice6s());
        QString cloudId;
        QVERIFY(uploadedOnly(device, source, cloudId));
        const Video video = cloudVideo(device, cloudRow(device, cloudId, source.size()));
        StreamingPlayback &streaming = device.scope().get(streamingPlaybackProvider);

        // Nothing streamed yet: settling starts no server and changes nothing.
        awaitFuture(streaming.settled(video));
        // `peek` looks without creating, so a null answer shows that settling did not bring the
        // server up.
        QCOMPARE(device.scope().peek(videoCacheServerProvider), nullptr);

        const std::optional<QString> url = awaitFuture(streaming.addressFor(video, false));
        QVERIFY(url);
        VideoCacheServer *server = device.scope().peek(videoCacheServerProvider);
        QVERIFY(server);
        QCOMPARE(*url, QString("http://127.0.0.1:%1").arg(server->port()) + server->videoPath(cloudId));
        QVERIFY(!server->videoPath(cloudId).startsWith("/v/"));
        // From here the prefetch and the player read the same video side by side, and the prefetch
        // fills in what the player's jumps leave out.
        server->prefetch(cloudId);

        const MpvApi *mpv = MpvLibrary::api();
        QVERIFY2(mpv, qPrintable(MpvLibrary::error()));
        mpv_handle *h = mpv->create();
        // Null outputs need neither a window nor a sound device. With mpv's own cache off, jumps
        // have to be read from the server again instead of being met from the player's memory.
        mpv->set_option_string(h, "vo", "null");
        mpv->set_option_string(h, "ao", "null");
        mpv->set_option_string(h, "cache", "no");
        QCOMPARE(mpv->initialize(h), 0);
        const QByteArray address = url->toUtf8();
        const char *load[] = {"loadfile", address.constData(), nullptr};
        // A zero result means only that the command was accepted. Loading goes on in mpv's own
        // threads and its outcome arrives as an event, which `pump` collects.
        QCOMPARE(mpv->command(h, load), 0);
        bool loaded = false, ended = false, failed = false;
        // A timeout of 0 makes wait_event return at once, with MPV_EVENT_NONE when the queue is
        // empty. The flags stay set once seen, and an ended file counts as an answer too, so a
        // failed load stops the wait early and the check of `loaded` then reports it.
        const auto pump = [&] {
            while (mpv_event *e = mpv->wait_event(h, 0)) {
                if (e->event_id == MPV_EVENT_NONE)
                    break;
                if (e->event_id == MPV_EVENT_FILE_LOADED)
                    loaded = true;
                if (e->event_id == MPV_EVENT_END_FILE) {
                    ended = true;
                    failed = static_cast<mpv_event_end_file *>(e->data)->reason == MPV_END_FILE_REASON_ERROR;
                }
            }
            return loaded || ended;
        };
        QVERIFY(spinWithClock(device, pump));
        QVERIFY(loaded);
        // Five jumps towards the end, each read through the server.
        for (const char *at : {"95", "20", "99", "60", "98"}) {
            const char *seek[] = {"seek", at, "absolute-percent+exact", nullptr};
            QCOMPARE(mpv->command(h, seek), 0);
            double pos = -1;
            QVERIFY(spinWithClock(device, [&] {
                pump();
                // The position cannot be read while mpv has none, so `pos` starts at -1 for each
                // jump and the call's result is checked as well. `ended` is accepted so that a
                // file running out during the wait does not hold it for the full minute.
                return ended || (mpv->get_property(h, "time-pos", MPV_FORMAT_DOUBLE, &pos) == 0 && pos >= 0);
            }));
        }
        QVERIFY(spinWithClock(device, [&] {
            pump();
            return ended;
        }));
        QVERIFY(!failed);
        // The player is torn down before the server is checked: terminate_destroy returns once mpv
        // is gone, so no player connection can account for a response still in progress.
        mpv->terminate_destroy(h);

        QVERIFY(spinWithClock(device, [&] { return !server->isPrefetching(cloudId); }));
        QCOMPARE(server->responsesInProgress(), 0);
        // The same call that did nothing before streaming now turns the complete ".part" into the
        // video's file and records it in the row. The harness joins the columns of a row with a
        // comma, hence "path,normal" below.
        awaitFuture(streaming.settled(video));
        const QString target = *CloudFiles::mediaTarget(cloudId);
        QCOMPARE(device.sql("SELECT file_path, local_quality FROM videos WHERE id = ?", {video.id}), target + ",normal");
        // The jumps made the bytes arrive out of order, so an equal hash shows that each span was
        // written at its own offset.
        QCOMPARE(sha256(fileBytes(target)), sha256(source));
        QVERIFY(!QFile::exists(CloudFiles::partPath(target)));
        QVERIFY(!QFile::exists(CloudFiles::spansPath(target)));
        QVERIFY(!QFile::exists(CloudFiles::markerPath(target)));
        for (const QJsonObject &r : loggedRequests(*service, "/blob/"))
            QVERIFY(!r.value("headers").toObject().contains("authorization"));
    }

    // Deleted on another device while it streamed: once whole, the stream
    // names no row, so it leaves no file in the media folder.
    void aStreamWhoseRowWentLeavesNoFile()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        const QByteArray source = fileBytes(TestClips::practice6s());
        QString cloudId;
        QVERIFY(uploadedOnly(device, source, cloudId));
        const Video video = cloudVideo(device, cloudRow(device, cloudId, source.size()));
        StreamingPlayback &streaming = device.scope().get(streamingPlaybackProvider);
        QVERIFY(awaitFuture(streaming.addressFor(video, false)));
        VideoCacheServer *server = device.scope().peek(videoCacheServerProvider);
        QVERIFY(server);
        server->prefetch(cloudId);
        QVERIFY(spinWithClock(device, [&] { return !server->isPrefetching(cloudId); }));

        // The row goes after the last byte has arrived but before settling, so settling finds a
        // whole file and no video to give it to.
        QVERIFY(device.exec(QStringLiteral("DELETE FROM videos WHERE id = %1").arg(video.id)));
        awaitFuture(streaming.settled(video));
        const QString target = *CloudFiles::mediaTarget(cloudId);
        QVERIFY2(!QFile::exists(target), qPrintable(target));
        // Hidden files are listed too, so a leftover side file counts as well. Whatever remains in
        // the folder must be the file of some row.
        for (const QString &name : QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!device.sql("SELECT COUNT(*) FROM videos WHERE file_path LIKE ?", {"%/" + name}).startsWith("0"),
                     qPrintable(name + " is named by no row"));
    }

    void aStreamWaitsForARunningDownload_data()
    {
        QTest::addColumn<bool>("released");
        QTest::newRow("the download stops") << true;
        QTest::newRow("it does not within its idle limit") << false;
    }
    void aStreamWaitsForARunningDownload()
    {
        QFETCH(bool, released);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        const QByteArray source = randomBytes(200'000, 8);
        const QString cloudId = uploadSource(device, QDir(device.root()).filePath("in/a.mp4"), source);
        QVERIFY(!cloudId.isEmpty());
        const Video video = cloudVideo(device, cloudRow(device, cloudId, source.size()));
        // Holding the claim on the ".part" path is enough to stand for a running download; no
        // bytes are transferred. The stream asks the same PartClaims instance, so it finds the
        // path taken.
        std::unique_ptr<PartClaims::Claim> download =
            PartClaims::instance().tryClaim(CloudFiles::partPath(*CloudFiles::mediaTarget(cloudId)));
        QVERIFY(download);
        QFuture<std::optional<QString>> url = device.scope().get(streamingPlaybackProvider).addressFor(video, false);
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return !loggedRequests(*service, "/api/videos/").isEmpty(); }));
        // These 300 ms are real time. The harness clock stands still meanwhile, so the hand-over
        // limit cannot run out and only the held claim keeps the address back.
        QVERIFY(!SyncDeviceHarness::spinUntil([&] { return url.isFinished(); }, 300));
        if (released)
            download.reset();
        else
            device.clock().advanceMs(StreamingPlayback::kHandOverLimitMs);
        QCOMPARE(awaitFuture(url).has_value(), released);
    }

    void aDownloadTakesOverAStream()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        const QByteArray source = randomBytes(300'000, 9);
        const QString cloudId = uploadSource(device, QDir(device.root()).filePath("in/a.mp4"), source);
        QVERIFY(!cloudId.isEmpty());
        const Video video = cloudVideo(device, cloudRow(device, cloudId, source.size()));
        QVERIFY(awaitFuture(device.scope().get(streamingPlaybackProvider).addressFor(video, false)));
        VideoCacheServer &server = *device.scope().peek(videoCacheServerProvider);
        // Two spans streamed: from 0 and further on.
        for (const QByteArray &range : {QByteArray("0-999"), QByteArray("5000-5999")}) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, server.port());
            QVERIFY(socket.waitForConnected(5000));
            socket.write("GET " + server.videoPath(cloudId).toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
                         + "\r\nRange: bytes=" + range + "\r\nConnection: close\r\n\r\n");
            QVERIFY(SyncDeviceHarness::spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
        }
        // The stream's own requests to the storage are dropped from the log, so the count below
        // covers the download alone.
        clearRequestLog(*service);
        QVERIFY(awaitFuture(device.scope().get(uploadServiceProvider).downloadToLocal(cloudId, false, {}, video.id)));
        const QList<QJsonObject> gets = loggedRequests(*service, "/blob/v/");
        QCOMPARE(gets.size(), 1);
        // Bytes 0 to 999 are the unbroken start of the file, so the download continues at 1000.
        // The span from 5000 lies behind a gap and is fetched again as part of the one request.
        QCOMPARE(gets.first().value("headers").toObject().value("range").toString(), QString("bytes=1000-"));
        const QString target = *CloudFiles::mediaTarget(cloudId);
        QCOMPARE(sha256(fileBytes(target)), sha256(source));
        QVERIFY(!QFile::exists(CloudFiles::spansPath(target)));
        QVERIFY(!server.pathOf(cloudId));
    }
};

QTEST_GUILESS_MAIN(TestStreaming)
#include "tst_streaming.moc"
