// The QtMultimedia forms on whatever devices this machine has. Without a video
// input, or without a default audio input, the case skips: a capture session is
// never built on a null device.
#include "core/platform/audio_recorder.h"
#include "core/platform/camera.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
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

    void recordsSoundWhereAMicrophoneExists()
    {
        QtAudioRecorder recorder;
        QFuture<bool> permission = recorder.hasPermission();
        QVERIFY(finishes(permission, 5000));
        QCOMPARE(permission.result(), !QMediaDevices::defaultAudioInput().isNull());
        if (!permission.result())
            QSKIP("no default audio input on this machine");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec_1.m4a"));
        QFuture<void> start = recorder.start(path);
        QVERIFY(finishes(start, 10000));
        QFuture<void> stop = recorder.stop();
        QVERIFY(finishes(stop, 10000));
        QVERIFY(QFile::exists(path));
    }
};

QTEST_MAIN(TstQtCamera)
#include "tst_qt_camera.moc"
