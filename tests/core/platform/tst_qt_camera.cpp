// The QtMultimedia camera on whatever devices this machine has. Without a video
// input the case skips: a capture session is never built on a null device. The
// sound recorder has its own test (tst_qt_audio_recorder).
#include "core/platform/camera.h"
#include "core/platform/qr_scanner.h"

#include <QCamera>
#include <QCameraDevice>
#include <QPointer>
#include <QLibrary>
#include <QMediaDevices>
#include <QTest>

namespace {

template<typename T>
bool finishes(const QFuture<T> &f, int ms)
{
    return QTest::qWaitFor([&] { return f.isFinished(); }, ms);
}

// The names of the sources attached to GLib's default context, the one the UI
// thread's loop runs.
QStringList sourcesOfTheDefaultContext()
{
    QLibrary glib(QStringLiteral("glib-2.0"), 0);
    using DefaultContext = void *(*)();
    using FindById = void *(*)(void *, unsigned);
    using Name = const char *(*)(void *);
    const auto defaultContext = reinterpret_cast<DefaultContext>(glib.resolve("g_main_context_default"));
    const auto findById = reinterpret_cast<FindById>(glib.resolve("g_main_context_find_source_by_id"));
    const auto nameOf = reinterpret_cast<Name>(glib.resolve("g_source_get_name"));
    if (!defaultContext || !findById || !nameOf)
        return {};
    QStringList names;
    // Ids are handed out in order; a few thousand covers a test process.
    for (unsigned id = 1; id < 20000; ++id)
        if (void *source = findById(defaultContext(), id))
            names << QString::fromUtf8(nameOf(source));
    return names;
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

    // The backend is built off the UI thread, yet its device watch must run in
    // the UI thread's loop, or a camera plugged in later is never listed.
    void theDeviceWatchRunsInTheUiThreadsLoop()
    {
        QtCamera camera;
        QVERIFY(finishes(camera.availableCameras(), 5000));
        QVERIFY2(sourcesOfTheDefaultContext().contains(QStringLiteral("GStreamer message bus watch")),
                 qPrintable(sourcesOfTheDefaultContext().join(QStringLiteral(", "))));
    }

    // The QR scanner lists the cameras through the same off-thread build: a view
    // gone before the answer is never called back, one that stays is answered.
    void theQrScannerStartsItsCameraFromTheListing()
    {
        delete makeCameraQrScanner(nullptr);
        QPointer<QrScannerView> view = makeCameraQrScanner(nullptr);
        QtCamera camera;
        QVERIFY(finishes(camera.availableCameras(), 5000));
        QCoreApplication::processEvents();
        QVERIFY(view);
        const bool cameraHere = !QMediaDevices::videoInputs().isEmpty();
        QCOMPARE(view->findChild<QCamera *>() != nullptr, cameraHere);
        delete view;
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
