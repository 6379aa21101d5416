// Uploads through signed addresses, range downloads, expiry, thumbnails and recordings.
#include "service_test_util.h"
#include "test_clips.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QtTest>

using namespace ServiceTest;

namespace {

// Values run from 0 to 255, since bounded(256) leaves out 256. The global generator seeds itself,
// so each run sends other bytes and a failed run cannot be repeated with the same ones.
QByteArray randomBytes(int n)
{
    QByteArray out(n, '\0');
    for (auto &c : out)
        c = char(QRandomGenerator::global()->bounded(256));
    return out;
}

// No token goes along: the signature in the address is what admits the request. The whole reply is
// returned, so tests can also look at refusals.
ServiceFixture::Reply put(ServiceFixture &svc, const QString &url, const QByteArray &body)
{
    return svc.request("PUT", url, body, {{"content-type", "application/octet-stream"}});
}

// The size given here is signed into the address, and the later PUT must have exactly that length.
// The hash matters too: one that belongs to a video still waiting for its file gives back that
// video's id.
QJsonObject sign(ServiceFixture &svc, const QString &token, qint64 size, const QString &hash = "hash-1")
{
    return svc
        .post("/api/uploads/sign",
              {{"durationMs", 3000}, {"sizeBytes", size}, {"title", "Dance"}, {"contentHash", hash}, {"extension", "mp4"}},
              token)
        .json();
}

// Signs, sends and completes a file; the video id.
QString upload(ServiceFixture &svc, const QString &token, const QByteArray &bytes, const QString &hash)
{
    // The order is fixed: sign, then PUT, then complete, as completing before the bytes have
    // arrived is refused with 409. If the PUT or the completion is refused the id comes back
    // empty, so callers check isEmpty() before they use it.
    const QJsonObject s = sign(svc, token, bytes.size(), hash);
    if (put(svc, s.value("url").toString(), bytes).status != 200)
        return {};
    if (svc.post("/api/uploads/" + s.value("videoId").toString() + "/complete", {}, token).status != 200)
        return {};
    return s.value("videoId").toString();
}

// Asks for a new signed address at each call, so its lifetime starts at the call. A reply without
// "url" gives an empty string here, not an error.
QString downloadUrl(ServiceFixture &svc, const QString &token, const QString &id, bool light = false)
{
    return svc.get("/api/videos/" + id + "/url" + (light ? "?q=light" : ""), token).json().value("url").toString();
}

} // namespace

// Each test builds its own ServiceFixture, and a data-driven one does so again for every row.
// Methods ending in _data only supply rows to the method of the same name without that ending.
class ServiceBlobsTest : public QObject {
    Q_OBJECT

private slots:
    void uploadAnswersEachStep()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        const QByteArray bytes = randomBytes(5000);
        const QJsonObject s = sign(svc, token, bytes.size());
        const QString id = s.value("videoId").toString(), url = s.value("url").toString();
        QVERIFY(!id.isEmpty() && url.startsWith(svc.baseUrl().toString()));
        QCOMPARE(entry(snapshot(svc, token), "videos", id).value("status").toString(), QString("uploading"));

        // Nothing has been sent yet, so completing is a conflict. The refusal leaves the upload
        // usable: the same id completes with 200 further down.
        QCOMPARE(svc.post("/api/uploads/" + id + "/complete", {}, token).status, 409);
        // One byte short and one byte over the signed 5000 are both refused. Neither attempt uses
        // up the address, which still takes the right body below.
        QCOMPARE(put(svc, url, bytes.left(4999)).status, 400);
        QCOMPARE(put(svc, url, bytes + "x").status, 400);
        QString forged = url;
        // The four last characters must really change, or the address would stay valid. One that
        // already ends in "0000" therefore gets "1111", and any other ending becomes "0000".
        forged.replace(forged.size() - 4, 4, forged.endsWith("0000") ? "1111" : "0000");
        QCOMPARE(put(svc, forged, bytes).status, 403);
        // The body fits the altered size, so only the signature can object. That is why 403 is
        // expected here, and not the 400 that a short body got above.
        QCOMPARE(put(svc, QString(url).replace("size=5000", "size=4999"), bytes.left(4999)).status, 403);
        QCOMPARE(put(svc, url, bytes).status, 200);
        QCOMPARE(svc.post("/api/uploads/" + id + "/complete", {}, token).status, 200);

        const QJsonObject v = entry(snapshot(svc, token), "videos", id);
        QCOMPARE(v.value("status").toString(), QString("ready"));
        QCOMPARE(v.value("destBytes").toInteger(), 5000);
        QCOMPARE(v.value("lightBytes").toInteger(), 5000);
        // The download carries no token either; the signed address is enough.
        QCOMPARE(svc.get(downloadUrl(svc, token, id)).body, bytes);
        QCOMPARE(svc.get(downloadUrl(svc, token, id, true)).body, bytes); // the light copy is the same bytes
        QCOMPARE(svc.get("/api/videos/nothing/url", token).status, 404);

        // A deleted video loses its file: the address it had now finds nothing.
        const QString address = downloadUrl(svc, token, id);
        push(svc, token, {change("video.delete", id, "2030-01-01T00:00:00.000Z")});
        // 404 and not 403: the address is still validly signed, but there is no file behind it any
        // more.
        QCOMPARE(svc.get(address).status, 404);
        QCOMPARE(svc.get("/api/videos/" + id + "/url", token).status, 404);
    }

    void uploadAddressesAreSingleUse()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        const QByteArray original = randomBytes(64);
        const QJsonObject s = sign(svc, token, original.size());
        const QString url = s.value("url").toString(), id = s.value("videoId").toString();
        QCOMPARE(put(svc, url, randomBytes(64)).status, 200); // before completion a send may be repeated
        // The second send replaces the first one. The download below must return these bytes and
        // not the random ones sent before.
        QCOMPARE(put(svc, url, original).status, 200);
        QCOMPARE(svc.post("/api/uploads/" + id + "/complete", {}, token).status, 200);
        // The length is right and the address has not expired, so the 409 comes from the completed
        // upload. The download that follows shows that the refused bytes did not reach the file.
        QCOMPARE(put(svc, url, randomBytes(64)).status, 409);
        QCOMPARE(svc.get(downloadUrl(svc, token, id)).body, original);

        // A recording can only be signed for a video the service knows, so its record is pushed
        // first. The video needs no file of its own for this.
        push(svc, token, {change("video.meta_upsert", "v1", "2024-01-01T00:00:00.000Z", {{"title", "a"}, {"kind", "local"}})});
        const QString clip = "fedcba9876543210fedcba9876543210";
        // "recorded" and "replaced" are both 8 bytes long. The second PUT is therefore refused
        // because the recording is complete, not because of its size.
        const QString clipUrl = svc.post("/api/recordings/sign", {{"clipId", clip}, {"videoId", "v1"}, {"sizeBytes", 8}}, token)
                                    .json().value("url").toString();
        QCOMPARE(put(svc, clipUrl, "recorded").status, 200);
        QCOMPARE(svc.post("/api/recordings/" + clip + "/complete", {}, token).status, 200);
        QCOMPARE(put(svc, clipUrl, "replaced").status, 409);
        // Files are kept in one folder per user, so the path needs the user's uid, which is read
        // from the clip's record. Reading the file from disk checks the stored bytes directly.
        const QString uid = storeValue(svc, "SELECT user_uid FROM records WHERE id = ?", clip);
        QFile stored(svc.storeDir() + "/blobs/" + uid + "/r_" + clip + ".bin");
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray("recorded"));
    }

    void signKeepsTheIdOfTheVideoWaitingForItsFile()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        // Details arrive first, with a hash but no file, as from another device. Signing an upload
        // with the same hash must then fill this record instead of making a second video.
        push(svc, token, {change("video.meta_upsert", "meta-1", "2024-01-01T00:00:00.000Z",
                                 {{"title", "From A"}, {"contentHash", "same"}, {"kind", "local"}})});
        const QJsonObject first = sign(svc, token, 10, "same");
        QCOMPARE(first.value("videoId").toString(), QString("meta-1"));
        QCOMPARE(put(svc, first.value("url").toString(), randomBytes(10)).status, 200);
        QCOMPARE(svc.post("/api/uploads/meta-1/complete", {}, token).status, 200);
        const QString second = sign(svc, token, 10, "same").value("videoId").toString();
        // A refused signing would give an empty id, which also differs from "meta-1", so emptiness
        // is ruled out as well.
        QVERIFY(!second.isEmpty() && second != "meta-1"); // that one has its file now
    }

    // No row sends a file, so the status has to come from the pushed details alone. A local video
    // waits for its upload, one without a kind stays at its details, and a video site entry needs
    // no file and is ready at once.
    void statusFollowsWhatIsKnown_data()
    {
        // QFETCH finds a column by this name and needs the same type, so a change here must also
        // be made in the test method.
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("status");
        QTest::newRow("file not yet sent") << QJsonObject{{"title", "a"}, {"kind", "local"}} << "uploading";
        QTest::newRow("details only") << QJsonObject{{"title", "a"}, {"durationMs", 5}, {"contentHash", "h"}} << "meta_only";
        QTest::newRow("video site") << QJsonObject{{"title", "a"}, {"kind", "youtube_embed"}, {"youtubeId", "abc"}} << "ready";
    }
    void statusFollowsWhatIsKnown()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(QString, status);
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        push(svc, token, {change("video.meta_upsert", "v1", "2024-01-01T00:00:00.000Z", payload)});
        QCOMPARE(entry(snapshot(svc, token), "videos", "v1").value("status").toString(), status);
    }

    void rangeRequests_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("length");
        // Both ends of a range count: bytes=10-19 is 20 - 10 = 10 bytes. The QByteArray around
        // each literal is needed, as QTest would store a bare literal as a QString, which does not
        // fit the column.
        QTest::newRow("open end") << QByteArray("bytes=100-") << 206 << QByteArray("bytes 100-999/1000") << 100 << 900;
        // An end past the file is cut to the last byte, here 999, and is still answered with 206.
        QTest::newRow("past the end") << QByteArray("bytes=0-5000") << 206 << QByteArray("bytes 0-999/1000") << 0 << 1000;
        QTest::newRow("inner") << QByteArray("bytes=10-19") << 206 << QByteArray("bytes 10-19/1000") << 10 << 10;
        QTest::newRow("last byte") << QByteArray("bytes=999-999") << 206 << QByteArray("bytes 999-999/1000") << 999 << 1;
        // Without a start the number counts from the end: 1000 - 100 = 900, so bytes 900 to 999
        // are returned.
        QTest::newRow("suffix") << QByteArray("bytes=-100") << 206 << QByteArray("bytes 900-999/1000") << 900 << 100;
        // Offset 1000 is the first one past the end, so there is nothing to send. The reply names
        // only the total length, and from 0 with length 0 makes the expected body empty.
        QTest::newRow("start at length") << QByteArray("bytes=1000-") << 416 << QByteArray("bytes */1000") << 0 << 0;
        QTest::newRow("no range") << QByteArray() << 200 << QByteArray() << 0 << 1000;
    }
    void rangeRequests()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(int, from);
        QFETCH(int, length);
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        const QByteArray bytes = randomBytes(1000);
        const QString id = upload(svc, token, bytes, "h");
        QVERIFY(!id.isEmpty());
        ServiceFixture::Headers h;
        // An empty range stands for a request without the header, which must give the whole file
        // with 200 and no content-range.
        if (!range.isEmpty())
            h.append({"range", range});
        const auto reply = svc.get(downloadUrl(svc, token, id), {}, h);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.header("content-range"), contentRange);
        QCOMPARE(reply.body, bytes.mid(from, length));
        // For 416 the content-length is left unchecked; the comparison above already requires an
        // empty body.
        if (status != 416)
            QCOMPARE(reply.header("content-length").toInt(), length);
    }

    void signedAddressesExpire()
    {
        // Signed addresses last 120 s here, so that the two clock steps below land just before and
        // just after the limit.
        ServiceFixture svc(ServiceFixture::Options{true, {"--url-ttl", "120"}});
        const QString token = svc.newDeviceAccount().value("token").toString();
        const QString id = upload(svc, token, randomBytes(100), "h");
        const QString get = downloadUrl(svc, token, id);
        // Signed before the clock moves, so that it ages together with the download address. Its
        // later body has the signed 100 bytes, which leaves age as the reason for the 403.
        const QString putUrl = sign(svc, token, 100, "other").value("url").toString();
        svc.advanceClock(110); // the service's clock also runs in real time: room for a slow machine
        QCOMPARE(svc.get(get).status, 200);
        // 110 + 11 = 121 s, past the 120 s however little real time has gone by.
        svc.advanceClock(11);
        QCOMPARE(svc.get(get).status, 403);
        QCOMPARE(put(svc, putUrl, randomBytes(100)).status, 403);
        QCOMPARE(svc.get(downloadUrl(svc, token, id)).status, 200); // a fresh address works again
    }

    void stalledDownloadStopsAtItsByte()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        const QByteArray bytes = randomBytes(3 << 20);
        const QUrl address(downloadUrl(svc, token, upload(svc, token, bytes, "big")));
        // Half of 3145728 is 1572864 bytes: one whole piece of 1048576 and then 524288 more, so
        // the stall falls inside the second piece.
        const int limit = (3 << 20) / 2; // past the service's first 1 MiB piece
        // The fault is set on the path without its query, and before the request starts, or the
        // download would run through unhindered.
        svc.injectFault(address.path(), {{"stallAfterBytes", limit}});
        QNetworkAccessManager net;
        QNetworkReply *reply = net.get(QNetworkRequest(address));
        QByteArray got;
        // The bytes are collected as they come, because this reply is not meant to finish. The
        // handler runs only while the event loop does, which QTRY_COMPARE below takes care of.
        connect(reply, &QNetworkReply::readyRead, this, [&] { got += reply->readAll(); });
        QTRY_COMPARE(got.size(), limit);
        // A closed connection would have finished the reply. An unfinished one shows that the
        // service holds it open without sending more.
        QVERIFY(!reply->isFinished());
        QCOMPARE(got, bytes.left(limit));
        // Ends the transfer while `got`, which the handler writes to by reference, still exists.
        reply->abort();
        reply->deleteLater();
    }

    void thumbnailsExistWhenOneWasMade()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        QFile clip(TestClips::videoWithAudio());
        QVERIFY(clip.open(QIODevice::ReadOnly));
        const QString real = upload(svc, token, clip.readAll(), "clip");
        // Random bytes are no video, yet the upload must succeed; only the thumbnail is left out.
        const QString noise = upload(svc, token, randomBytes(2000), "noise");
        QVERIFY(!real.isEmpty() && !noise.isEmpty());

        // Read without any wait after the uploads, so the thumbnail must already be recorded when
        // the completion is answered.
        const QJsonObject snap = snapshot(svc, token);
        QVERIFY(!entry(snap, "videos", real).value("thumbKey").toString().isEmpty());
        // The key has to be missing altogether; an empty value would not do.
        QVERIFY(!entry(snap, "videos", noise).contains("thumbKey"));
        // Two steps: the request with the token returns a signed address, and the image is then
        // fetched from it without one.
        const auto thumb = svc.get(svc.get("/api/videos/" + real + "/thumb", token).json().value("url").toString());
        QCOMPARE(thumb.status, 200);
        QCOMPARE(thumb.header("content-type"), QByteArray("image/jpeg"));
        // FF D8 is the marker that every JPEG file starts with.
        QVERIFY(thumb.body.startsWith("\xFF\xD8"));
        QCOMPARE(svc.get("/api/videos/" + noise + "/thumb", token).status, 404);

        // An admin command can set one.
        const QString uid = storeValue(svc, "SELECT user_uid FROM records WHERE id = ?", noise);
        // The picture given is the stored thumbnail of the real clip. Both videos belong to the
        // same account, so one uid serves for the folder and for --user.
        QCOMPARE(svc.admin({"set-thumb", "--user", uid, "--video", noise, "--file", svc.storeDir() + "/blobs/" + uid + "/t_" + real + ".jpg"}), 0);
        QVERIFY(!entry(snapshot(svc, token), "videos", noise).value("thumbKey").toString().isEmpty());
        QCOMPARE(svc.get(svc.get("/api/videos/" + noise + "/thumb", token).json().value("url").toString()).body, thumb.body);
    }

    void recordingsReachTheSnapshot()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        push(svc, token, {change("video.meta_upsert", "v1", "2024-01-01T00:00:00.000Z", {{"title", "a"}, {"kind", "local"}})});
        // The client picks a recording's id itself, unlike a video's, which the signing returns.
        const QString clip = "0123456789abcdef0123456789abcdef";
        QJsonObject body{{"clipId", clip}, {"videoId", "v1"}, {"videoStartMs", 1500}, {"durationMs", 4000},
                         {"kind", "audio"}, {"sizeBytes", 64}};
        // Only the video id differs from the valid body, so the 404 must come from the unknown
        // video.
        QJsonObject unknown = body;
        unknown["videoId"] = "elsewhere";
        QCOMPARE(svc.post("/api/recordings/sign", unknown, token).status, 404);
        const QString url = svc.post("/api/recordings/sign", body, token).json().value("url").toString();
        QCOMPARE(svc.post("/api/recordings/" + clip + "/complete", {{"sizeBytes", 64}}, token).status, 409);
        // An extra "0" in front of the signature spoils it while the body keeps its right size, so
        // 403 is expected.
        QCOMPARE(put(svc, QString(url).replace("sig=", "sig=0"), randomBytes(64)).status, 403);
        QCOMPARE(put(svc, url, randomBytes(64)).status, 200);
        QCOMPARE(svc.post("/api/recordings/" + clip + "/complete", {{"sizeBytes", 64}}, token).status, 200);
        // The completion sent only a size, so the other values checked here must have been kept
        // from the signing.
        const QJsonObject rec = entry(snapshot(svc, token), "recordings", clip);
        QCOMPARE(rec.value("videoId").toString(), QString("v1"));
        QCOMPARE(rec.value("videoStartMs").toInteger(), 1500);
        QCOMPARE(rec.value("durationMs").toInteger(), 4000);
        QCOMPARE(rec.value("kind").toString(), QString("audio"));
        QVERIFY(rec.value("updatedAt").toString().endsWith('Z'));

        // Deleting the video takes the recording and its file along.
        const QString uid = storeValue(svc, "SELECT user_uid FROM records WHERE id = ?", clip);
        // Checked before the delete as well: otherwise a wrong path would make the last check pass
        // without any file having been removed.
        QVERIFY(QFile::exists(svc.storeDir() + "/blobs/" + uid + "/r_" + clip + ".bin"));
        push(svc, token, {change("video.delete", "v1", "2030-01-01T00:00:00.000Z")});
        QVERIFY(snapshot(svc, token).value("recordings").toArray().isEmpty());
        QVERIFY(!QFile::exists(svc.storeDir() + "/blobs/" + uid + "/r_" + clip + ".bin"));
    }
};

// Starts a QCoreApplication, so there is an event loop for the network but no need for a display.
// The .moc include has to follow because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ServiceBlobsTest)
#include "tst_service_blobs.moc"
