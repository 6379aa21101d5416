// The player's picture area while a cloud video is fetched for playing: its
// ring follows the real engine's fetchActivity as the bytes of the real
// download arrive (paced by the origin stub), and goes when the file opens.

#include "../transfers/transfer_test_support.h"

#include "../../player/player_fakes.h"
#include "features/player/view/overlays.h"
#include "features/player/view/picture_area.h"
#include "test_clips.h"
#include "video_site_stub.h"

#include <QScopeGuard>

class TestFetchRing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ringFollowsTheFetchedBytes()
    {
        ServiceFixture service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorText()));
        SyncDeviceHarness device(service.baseUrl().toString());
        QVERIFY(device.bootstrap());
        constexpr qint64 kTotal = 1'000'000;
        const QString cloudId = QStringLiteral("ring");
        const qint64 videoId = cloudRow(device, cloudId, kTotal);
        const QByteArray source = randomBytes(kTotal, 5);

        VideoSiteStub stub;
        const QByteArray blob = "/blob/" + cloudId.toUtf8();
        stub.handler = [&](const StubRequest &r) -> std::optional<StubAnswer> {
            if (r.path().startsWith("/api/videos/"))
                return StubAnswer{200, "{\"url\":\"" + stub.url().toString().toUtf8() + blob + "\"}"};
            if (r.path() != blob)
                return std::nullopt;
            StubAnswer paced{200, source};
            paced.stallAfter = 250'000;
            return paced;
        };
        qputenv("PALVO_SERVICE_URL", stub.url().toString().toUtf8());
        const auto restoreUrl = qScopeGuard([&] { qputenv("PALVO_SERVICE_URL", service.baseUrl().toString().toUtf8()); });

        PlayerFixture f;
        Video v = f.addLocal(videoId, QString());
        v.filePath.reset();
        v.cloudVideoId = cloudId;
        f.store.videos[videoId] = v;
        f.make();
        f.links.syncEngine = [&]() -> PlayerSyncEngine * { return &device.engine(); };
        PictureArea area(*f.controller, f.timers, QUrl(QStringLiteral("http://127.0.0.1:9")), nullptr);
        area.resize(800, 600);
        area.show();
        f.controller->loadSession(std::nullopt, videoId);
        f.streaming.pendingUrl(std::nullopt); // no stream: the engine fetches it now
        QCOMPARE(f.state().playbackError, std::optional<PlaybackError>(PlaybackError::fetching));

        FetchingOverlay *fetch = area.fetchOverlay();
        QVERIFY(fetch->isVisible());
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return fetch->ringValue() == std::optional<double>(0.25); }));
        QCOMPARE(fetch->secondsText(), QString()); // no estimate before half a second
        QVERIFY(!fetch->grab().isNull());

        f.timers.advanceMs(1000);
        stub.sendMore(250'000);
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return fetch->ringValue() == std::optional<double>(0.5); }));
        QCOMPARE(fetch->secondsText(), QStringLiteral("1 second to go"));

        // The fetched file is the video's now: the player opens it and the ring goes.
        f.store.videos[videoId].filePath = TestClips::videoWithAudio();
        stub.sendMore(kTotal);
        QVERIFY(SyncDeviceHarness::spinUntil([&] { return !fetch->isVisible(); }));
        QCOMPARE(f.state().playbackError, std::nullopt);
        QCOMPARE(sha256(fileBytes(*CloudFiles::mediaTarget(cloudId))), sha256(source));
    }
};

QTEST_MAIN(TestFetchRing)
#include "tst_fetch_ring.moc"
