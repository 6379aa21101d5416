// A big family's idle tick: the stages choose their videos on the database
// worker, so only what they act on reaches the UI thread.

#include "transfer_test_support.h"

#include "features/sync/model/sync_push_service.h"

namespace {

constexpr int kVideos = 2000;

// A device whose videos the service knows and whose pictures it lacks, started
// and pushed; every cloud id known to have no picture.
bool prepare(SyncDeviceHarness &device)
{
    if (!device.bootstrap())
        return false;
    QStringList rows;
    for (int i = 0; i < kVideos; ++i)
        rows.append(QStringLiteral("('Video %1', 'local', 'h%1', %2)").arg(i).arg(i * 1000));
    if (!device.exec("INSERT INTO videos (title, kind, content_hash, duration_ms) VALUES " + rows.join(',')))
        return false;
    SyncEngine &engine = device.engine();
    SyncPushService &push = device.push();
    engine.initialPush = [&push] { return push.pushInitialStateIfNeeded(); };
    engine.metadataPush = [&push] { return push.pushPendingMetadata(); };
    const QFuture<bool> started = engine.start();
    if (!SyncDeviceHarness::spinUntil([&] { return started.isFinished(); }, 120000) || !started.result())
        return false;
    for (int i = 0; i < 3; ++i)
        device.tickByTimer();
    if (device.sql("SELECT COUNT(*) FROM videos WHERE cloud_video_id IS NOT NULL") != QString::number(kVideos))
        return false;
    for (const QString &id : device.sql("SELECT cloud_video_id FROM videos").split(';'))
        engine.thumbMissing().insert(id);
    return true;
}

} // namespace

class TestIdleTickRows : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> service;

private Q_SLOTS:
    void init()
    {
        service = std::make_unique<ServiceFixture>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorText()));
    }
    void cleanup() { service.reset(); }

    void anIdleTickHandsOverOnlyWhatItActsOn()
    {
        SyncDeviceHarness device(service->baseUrl().toString());
        QVERIFY(prepare(device));
        AppDatabase &db = device.db();
        // An idle tick: the version check alone goes out.
        clearRequestLog(*service);
        qint64 before = db.rowsHanded();
        device.tickByTimer();
        const qint64 idle = db.rowsHanded() - before;
        QCOMPARE(requestLines(*service), QStringList{"GET /api/sync/version"});
        qInfo() << "rows handed over by an idle tick:" << idle;
        // The tick's own reads (its settings) are a row or two, never one per
        // video: three stages used to hand over every video each.
        QVERIFY2(idle <= 4, qPrintable(QString::number(idle)));

        // Three videos with a clip waiting and one whose picture the service may
        // have: the tick hands over those, no more.
        const QStringList ids = device.sql("SELECT id FROM videos ORDER BY id LIMIT 3 OFFSET 100").split(';');
        for (const QString &id : ids)
            QVERIFY(device.exec(QStringLiteral("INSERT INTO recording_chunks (video_id, video_start_ms, duration_ms, "
                                               "file_path, kind) VALUES (%1, 0, 1000, '/gone/%1.mp4', 'video')")
                                    .arg(id)));
        device.engine().thumbMissing().remove(device.sql("SELECT cloud_video_id FROM videos WHERE id = ?", {ids[0]}));
        before = db.rowsHanded();
        device.tickByTimer();
        const qint64 acting = db.rowsHanded() - before;
        qInfo() << "rows handed over by a tick with 3 clips and 1 picture to fetch:" << acting;
        // The map of three videos, their three clips and one picture candidate on top.
        QVERIFY2(acting <= idle + 3 + 3 + 1, qPrintable(QString::number(acting)));
    }
};

QTEST_GUILESS_MAIN(TestIdleTickRows)
#include "tst_idle_tick_rows.moc"
