// Resumable downloads into the media folder, against the local service and,
// for answers it never gives, the origin stub.

#include "transfer_test_support.h"

#include "video_site_stub.h"

#include "features/sync/transfers/part_claims.h"
#include "features/sync/transfers/partial_file.h"

#include <QDir>
#include <QScopeGuard>

namespace {

// Chooses who answers the blob requests in resume(). Everything except service is played by the
// stub's handler there, which switches on this value.
enum class Origin {
    service,       // the stand-in, honest ranges
    stubHonest,    // the stub, honest ranges
    stub200,       // the stub answers every ask with the whole file
    stubWrong206,  // the stub answers a ranged ask from byte 0 as 206
    stubShortOnce, // the first answer announces the whole file and sends half
    stubNoLength,  // no length, half the file, then the connection ends
};

// What the ".part" holds before the call: no file, the first half of the source, half its length
// in 'g' bytes, or the full source. Garbage left in the result would break the final hash check,
// so it proves the old bytes were dropped.
enum class Before { none, prefix, garbage, whole };

struct Attempt
{
    bool ok = false;
    qint64 partAfter = -1; // the ".part" length after the call; -1: not looked at
    QByteArray range;      // the range the first GET of the call asked for
};

} // namespace

// Needed for the enums to be used as data table columns.
Q_DECLARE_METATYPE(Origin)
Q_DECLARE_METATYPE(Before)

class TestDownload : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> service;
    // Half of this is 750,000, and the stall at 400,000 and the pause at 300,000 both fall well
    // inside the body.
    static constexpr qint64 kSize = 1'500'000;

private Q_SLOTS:
    void init()
    {
        // A new service per data row keeps the request log and injected faults of one case out of
        // the next.
        service = std::make_unique<ServiceFixture>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorText()));
    }
    void cleanup() { service.reset(); }

    // Each row lists the exact blob requests expected across one or two calls, so a needless retry
    // fails the test just as a missing one does.
    void resume_data()
    {
        QTest::addColumn<Origin>("origin");
        QTest::addColumn<Before>("before");
        QTest::addColumn<QString>("marker"); // of the ".part" left before; empty: none
        QTest::addColumn<bool>("light");
        QTest::addColumn<qint64>("stallAfter"); // the service stalls the first blob GET; -1: no
        QTest::addColumn<bool>("firstOk");
        // Here -1 means the length is not checked, which suits the rows whose first call succeeds
        // and leaves no ".part".
        QTest::addColumn<qint64>("partAfterFirst");
        QTest::addColumn<bool>("secondCall");
        // The range of every blob GET, in order ("" for none).
        QTest::addColumn<QByteArrayList>("ranges");

        // With kSize at 1,500,000 this gives "bytes=750000-" for halfRange and "bytes=1500000-"
        // for all.
        const qint64 half = kSize / 2;
        const QByteArray halfRange = "bytes=" + QByteArray::number(half) + "-";
        const QByteArray all = "bytes=" + QByteArray::number(kSize) + "-";
        // The first call fails with 400,000 bytes kept, and the second asks for the rest from that
        // offset.
        QTest::newRow("stalled body resumes with a range")
            << Origin::service << Before::none << "" << false << 400'000LL << false << 400'000LL << true
            << QByteArrayList{"", "bytes=400000-"};
        QTest::newRow("a prefix resumes") << Origin::service << Before::prefix << "normal" << false << -1LL << true
                                          << -1LL << false << QByteArrayList{halfRange};
        // The last byte is number 1,499,999, so asking from 1,500,000 cannot be satisfied. The
        // same call then asks again without a range and succeeds.
        QTest::newRow("a whole .part answered 416 starts over once")
            << Origin::service << Before::whole << "normal" << false << -1LL << true << -1LL << false
            << QByteArrayList{all, ""};
        // The marker names a different quality than the one asked for, so the leftover is not
        // resumed and the request carries no range.
        QTest::newRow("a light .part goes for the normal copy")
            << Origin::service << Before::garbage << "light" << false << -1LL << true << -1LL << false
            << QByteArrayList{""};
        QTest::newRow("a light .part is kept for light") << Origin::service << Before::prefix << "light" << true << -1LL
                                                        << true << -1LL << false << QByteArrayList{halfRange};
        // A 200 brings the whole file, so the body is written from offset 0 over the garbage and
        // no second request is needed.
        QTest::newRow("a 200 to a range starts from 0") << Origin::stub200 << Before::garbage << "normal" << false
                                                        << -1LL << true << -1LL << false << QByteArrayList{halfRange};
        // The answer's Content-Range begins at 0 instead of 750,000, so it cannot be appended. One
        // more request without a range follows inside the same call.
        QTest::newRow("a 206 from elsewhere starts over") << Origin::stubWrong206 << Before::garbage << "normal"
                                                          << false << -1LL << true << -1LL << false
                                                          << QByteArrayList{halfRange, ""};
        QTest::newRow("a short body keeps the .part") << Origin::stubShortOnce << Before::none << "" << false << -1LL
                                                      << false << half << true << QByteArrayList{"", halfRange};
        // Without an announced length, half a file could pass for a complete one; the size stored
        // in the row shows that it is short.
        QTest::newRow("without a length the row's size is the total")
            << Origin::stubNoLength << Before::none << "" << false << -1LL << false << half << true
            << QByteArrayList{"", halfRange};
        QTest::newRow("the stub's honest ranges") << Origin::stubHonest << Before::prefix << "normal" << false << -1LL
                                                  << true << -1LL << false << QByteArrayList{halfRange};
    }
    void resume()
    {
        QFETCH(Origin, origin);
        QFETCH(Before, before);
        QFETCH(QString, marker);
        QFETCH(bool, light);
        QFETCH(qint64, stallAfter);
        QFETCH(bool, firstOk);
        QFETCH(qint64, partAfterFirst);
        QFETCH(bool, secondCall);
        QFETCH(QByteArrayList, ranges);

        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        // The fixed seed gives the same bytes on each run.
        const QByteArray source = randomBytes(kSize, 26);
        const QString cloudId = uploadSource(device, QDir(device.root()).filePath("in/source.mp4"), source);
        QVERIFY(!cloudId.isEmpty());
        // A second row for the same cloud id, without a file path; the download is expected to
        // fill this one. The light size is set to kSize too, so the light case has a known total.
        const qint64 videoId = cloudRow(device, cloudId, kSize, kSize);
        const QString target = *CloudFiles::mediaTarget(cloudId);
        const QString part = CloudFiles::partPath(target);
        const qint64 half = kSize / 2;
        if (before == Before::prefix)
            QVERIFY(putBytes(part, source.left(half)));
        if (before == Before::garbage)
            QVERIFY(putBytes(part, QByteArray(half, 'g')));
        if (before == Before::whole)
            QVERIFY(putBytes(part, source));
        // The marker records which quality the ".part" belongs to; rows with an empty marker get
        // no such file.
        if (!marker.isEmpty())
            QVERIFY(putBytes(CloudFiles::markerPath(target), marker.toUtf8()));

        VideoSiteStub stub;
        // Counts blob requests so that the two origins with a faulty first answer behave honestly
        // from the second one on.
        int answered = 0;
        if (origin != Origin::service) {
            const QByteArray blob = "/blob/stub/" + cloudId.toUtf8();
            // The blob path is captured by value because it goes out of scope with this block,
            // while the handler is called later.
            stub.handler = [&, blob](const StubRequest &r) -> std::optional<StubAnswer> {
                // The lookup returns an address on the stub itself, which brings the following
                // blob request back to this handler.
                if (r.path().startsWith("/api/videos/"))
                    return StubAnswer{200, "{\"url\":\"" + stub.url().toString().toUtf8() + blob + "\"}"};
                if (r.path() != blob)
                    return std::nullopt;
                const bool first = answered++ == 0;
                switch (origin) {
                case Origin::stub200:
                    return StubAnswer{200, source};
                case Origin::stubWrong206:
                    if (r.headers.contains("range")) {
                        // Claims to start at byte 0 whatever range was asked for; a request
                        // without a range gets a plain 200.
                        StubAnswer wrong{206, source};
                        wrong.headers.append({"Content-Range", "bytes 0-" + QByteArray::number(kSize - 1) + "/"
                                                                   + QByteArray::number(kSize)});
                        return wrong;
                    }
                    return StubAnswer{200, source};
                case Origin::stubShortOnce:
                    if (first) {
                        // The answer is built from the full source and the connection cut at half,
                        // so the announced length and the delivered length disagree.
                        StubAnswer cut{200, source};
                        cut.closeAfter = half;
                        return cut;
                    }
                    return rangedAnswer(r, source);
                case Origin::stubNoLength:
                    if (first) {
                        StubAnswer cut{200, source.left(half)};
                        cut.noLength = true;
                        return cut;
                    }
                    return rangedAnswer(r, source);
                default:
                    return rangedAnswer(r, source);
                }
            };
            // Switched after the upload above, which has to reach the real service; the end of the
            // test points it back.
            qputenv("PALVO_SERVICE_URL", stub.url().toString().toUtf8());
        }
        // A count of 1 lets the second call through unhindered.
        if (stallAfter >= 0)
            service->injectFault(QString("/blob/v/%1/%2").arg(device.auth().session()->userUid, cloudId),
                                 QJsonObject{{"stallAfterBytes", stallAfter}, {"count", 1}});
        // Drops what the setup and upload logged, leaving the download's own requests to compare.
        clearRequestLog(*service);

        UploadService &uploads = device.scope().get(uploadServiceProvider);
        // Collects the Range header of each blob request from whichever side answered; a request
        // without one yields an empty entry, matching "" in the table.
        const auto blobRanges = [&] {
            QByteArrayList ranges;
            if (origin == Origin::service) {
                for (const QJsonObject &r : loggedRequests(*service, "/blob/v/"))
                    ranges.append(r.value("headers").toObject().value("range").toString().toUtf8());
            } else {
                for (const StubRequest &r : stub.heads)
                    if (r.path().startsWith("/blob/"))
                        ranges.append(r.headers.value("range"));
            }
            return ranges;
        };

        QFuture<bool> first = uploads.downloadToLocal(cloudId, light, {}, videoId);
        if (stallAfter >= 0) {
            // Stalled: the idle limit on the injected clock ends it.
            QVERIFY(SyncDeviceHarness::spinUntil([&] { return QFileInfo(part).size() >= stallAfter; }));
            QVERIFY(!first.isFinished());
            // One millisecond past the limit on the injected clock, so no real waiting is needed.
            device.clock().advanceMs(UploadService::kIdleLimitMs + 1);
        }
        QCOMPARE(awaitFuture(first, 60000), firstOk);
        if (partAfterFirst >= 0) {
            QCOMPARE(QFileInfo(part).size(), partAfterFirst);
            // The kept bytes must be the true start of the source, since the next call continues
            // after them without fetching them again.
            QCOMPARE(fileBytes(part), source.left(partAfterFirst));
        }
        if (secondCall)
            QVERIFY(awaitFuture(uploads.downloadToLocal(cloudId, light, {}, videoId), 60000));
        QTRY_COMPARE(blobRanges(), ranges);
        QCOMPARE(sha256(fileBytes(target)), sha256(source));
        QVERIFY(!QFile::exists(part));
        QVERIFY(!QFile::exists(CloudFiles::markerPath(target)));
        // The row must name both the finished file and the quality that was fetched, joined here
        // by a comma.
        QCOMPARE(device.sql("SELECT file_path, local_quality FROM videos WHERE id = ?", {videoId}),
                 target + "," + (light ? "light" : "normal"));
        if (origin != Origin::service)
            qputenv("PALVO_SERVICE_URL", service->baseUrl().toString().toUtf8());
    }

    // A running download, its answer paced by the stub, is stopped (its stop
    // predicate turns true) or its service goes. It ends at the next chunk,
    // keeps exactly what it had and asks nothing more; what it kept reads as
    // the prefix it is, and the next download resumes from there.
    void stopsAtTheNextChunk_data()
    {
        QTest::addColumn<bool>("dispose");
        QTest::newRow("stop asked") << false;
        QTest::newRow("service disposed") << true;
    }
    void stopsAtTheNextChunk()
    {
        QFETCH(bool, dispose);
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        // Nothing is uploaded for this id: the stub serves it, and the row below is all the device
        // needs.
        const QString cloudId = "paced";
        const qint64 videoId = cloudRow(device, cloudId, kSize);
        const QByteArray source = randomBytes(kSize, 11);
        const qint64 before = 300'000;
        VideoSiteStub stub;
        const QByteArray blob = "/blob/" + cloudId.toUtf8();
        stub.handler = [&](const StubRequest &r) -> std::optional<StubAnswer> {
            if (r.path().startsWith("/api/videos/"))
                return StubAnswer{200, "{\"url\":\"" + stub.url().toString().toUtf8() + blob + "\"}"};
            if (r.path() != blob)
                return std::nullopt;
            // A request with a range gets the honest remainder, while the first one, without a
            // range, is held after 300,000 bytes. That lets the same handler serve both the
            // interrupted call and the resumed one.
            if (r.headers.contains("range"))
                return rangedAnswer(r, source);
            StubAnswer paced{200, source};
            paced.stallAfter = int(before);
            return paced;
        };
        qputenv("PALVO_SERVICE_URL", stub.url().toString().toUtf8());
        // Runs on every way out, including the early return of a failed QVERIFY.
        const auto restoreUrl = qScopeGuard([&] { qputenv("PALVO_SERVICE_URL", service->baseUrl().toString().toUtf8()); });

        const QString target = *CloudFiles::mediaTarget(cloudId);
        const QString part = CloudFiles::partPath(target);
        // Built directly rather than taken from the device's scope, so that the test can destroy
        // it in mid-download.
        auto uploads = std::make_unique<UploadService>(device.auth(), device.db(), device.clock());
        bool stop = false;
        QFuture<bool> running = uploads->downloadToLocal(cloudId, false, {}, videoId, [&] { return stop; });
        // Waits for exactly the paced bytes, so the comparisons below have a fixed length to
        // check.
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return QFileInfo(part).size() == before; }));
        if (dispose) {
            uploads.reset();
        } else {
            // The flag alone is not enough while the body is held: more bytes are released so that
            // a chunk arrives and the stop is noticed. None of those 200,000 may end up in the
            // ".part".
            stop = true;
            stub.sendMore(200'000);
        }
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return running.isFinished(); }));
        QVERIFY(!running.result());
        // The held connection has to be closed by the download, not left open on the stub.
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return stub.heldClosed() == 1; }));
        // One address lookup and one blob request; a retry after the stop would make it three.
        QCOMPARE(stub.requests.size(), 2);
        QCOMPARE(fileBytes(part), source.left(before));
        QCOMPARE(fileBytes(CloudFiles::markerPath(target)), QByteArray("normal"));
        QVERIFY(!QFile::exists(CloudFiles::spansPath(target)));
        // The claim must be released, or the file would still count as in use when the next
        // download wants it.
        QVERIFY(!PartClaims::instance().isClaimed(part));
        {
            // What the cache server would take over: the span written, nothing more;
            // it leaves an index, which the next download honours.
            PartialFile kept(target, kSize, true);
            // Span ends are inclusive, so 300,000 bytes from the start read as 0 to 299,999.
            QCOMPARE(kept.spans(), (QList<Span>{Span{0, before - 1}}));
            QByteArray read;
            kept.read(0, before - 1, [&](const QByteArray &b) { read += b; return true; });
            QCOMPARE(read, source.left(before));
        }

        // After the dispose case there is no service left; in the other case the same one is used
        // again, this time without a stop predicate.
        if (!uploads)
            uploads = std::make_unique<UploadService>(device.auth(), device.db(), device.clock());
        QVERIFY(awaitFuture(uploads->downloadToLocal(cloudId, false, {}, videoId), 60000));
        // Resumes at "bytes=300000-", the first byte not yet on disk.
        QCOMPARE(stub.heads.last().headers.value("range"), "bytes=" + QByteArray::number(before) + "-");
        QCOMPARE(sha256(fileBytes(target)), sha256(source));
    }

    // Stops a download from the real service by counting how often the predicate is asked: the
    // first ask says go on, the second says stop, so a single chunk gets written.
    void stopAfterTheFirstChunk()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(device.bootstrap());
        const QByteArray source = randomBytes(kSize, 7);
        const QString cloudId = uploadSource(device, QDir(device.root()).filePath("in/source.mp4"), source);
        QVERIFY(!cloudId.isEmpty());
        const qint64 videoId = cloudRow(device, cloudId, kSize);
        UploadService &uploads = device.scope().get(uploadServiceProvider);
        int asked = 0;
        qint64 firstChunk = 0;
        // Keeps the first non-zero progress value and ignores later ones, which gives the chunk's
        // length without assuming a size for it.
        const bool ok = awaitFuture(uploads.downloadToLocal(
            cloudId, false, [&](qint64 received, std::optional<qint64>) { firstChunk = firstChunk ? firstChunk : received; },
            videoId, [&] { return ++asked > 1; }));
        QVERIFY(!ok);
        const QString target = *CloudFiles::mediaTarget(cloudId);
        QVERIFY(firstChunk > 0);
        // The ".part" must be exactly as long as the first reported progress, so nothing was
        // written after the stop.
        QCOMPARE(QFileInfo(CloudFiles::partPath(target)).size(), firstChunk);
        QCOMPARE(fileBytes(CloudFiles::partPath(target)), source.left(firstChunk));
        QCOMPARE(fileBytes(CloudFiles::markerPath(target)), QByteArray("normal"));
        // A stopped download must not give the row a file path; the harness returns a database
        // null as the text "NULL".
        QCOMPARE(device.sql("SELECT file_path FROM videos WHERE id = ?", {videoId}), QString("NULL"));
    }
};

QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
