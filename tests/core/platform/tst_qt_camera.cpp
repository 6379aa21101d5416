// The QtMultimedia camera on whatever devices this machine has. Without a video
// input the case skips: a capture session is never built on a null device. The
// sound recorder has its own test (tst_qt_audio_recorder).
#include "core/platform/camera.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QTest>

namespace {

template<typename T>
bool finishes(const QFuture<T> &f, int ms)
{
    return QTest::qWaitFor([&] { return f.isFinished(); }, ms);
}

} // namespace

class TstQtCamera : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsAndOpensTheFirstCamera()
    {
        QtCamera camera;
        QFuture<QList<CameraDescription>> listing = camera.availableCameras();
        QVERIFY(finishes(listing, 5000));
        const QList<CameraDescription> cameras = listing.result();
        QCOMPARE(cameras.size(), QMediaDevices::videoInputs().size());
        if (cameras.isEmpty())
            QSKIP("no video input on this machine");
        std::unique_ptr<CameraController> controller = camera.createController(cameras.first(), false);
        QFuture<void> init = controller->initialize();
        QVERIFY(finishes(init, 20000));
        QVERIFY(controller->isInitialized());
        QTRY_VERIFY_WITH_TIMEOUT(!controller->previewFrame().isNull(), 20000);
        QFuture<void> disposing = controller->dispose();
        QVERIFY(finishes(disposing, 10000));
    }

    void aControllerForAnUnknownCameraFailsCleanly()
    {
        QtCamera camera;
        std::unique_ptr<CameraController> controller =
            camera.createController({QStringLiteral("no such camera"), CameraLensDirection::external, QStringLiteral("x")}, false);
        QFuture<void> init = controller->initialize();
        QVERIFY(finishes(init, 5000));
        bool failed = false;
        try {
            init.waitForFinished();
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(!controller->isInitialized());
    }
};

QTEST_MAIN(TstQtCamera)
#include "tst_qt_camera.moc"
