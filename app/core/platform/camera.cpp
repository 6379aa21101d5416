/*
 * Lists the cameras QtMultimedia knows and drives one of them through a capture session that feeds
 * a preview sink and an MP4 recorder. Listing first waits for a one-time build of the media
 * backend on its own thread, then queries the devices on the application's thread. A controller is
 * made for a device looked up by id or name, and its initialize() must have succeeded before a
 * recording can start. Signals of the Qt objects complete the pending futures, and release() tears
 * the chain down for a new initialize(), for dispose() and for the destructor.
 */
#include "camera.h"

#include "core/async/finished_here.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QDir>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPointer>
#include <QPromise>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <QVideoFrame>
#include <QVideoSink>

#include <mutex>
#include <thread>
#include <stdexcept>

namespace {

CameraLensDirection cameraLensOf(const QCameraDevice &device)
{
    switch (device.position()) {
    case QCameraDevice::FrontFace:
        return CameraLensDirection::front;
    case QCameraDevice::BackFace:
        return CameraLensDirection::back;
    // A device that reports no position, as many plugged-in cameras do, counts as external.
    default:
        return CameraLensDirection::external;
    }
}

// The format whose size is nearest 1280x720.
QCameraFormat nearestHighCameraFormat(const QCameraDevice &device)
{
    QCameraFormat best;
    qint64 bestDistance = -1;
    for (const QCameraFormat &f : device.videoFormats()) {
        const QSize s = f.resolution();
        // Compares pixel counts, not sides, in 64 bits. The target is 921600 pixels, so 640x480
        // (614400 away) beats 1920x1080 (1152000 away). On a tie the earlier format stays, and a
        // device without formats yields a null format, which initialize() skips.
        const qint64 d = qAbs(qint64(s.width()) * s.height() - 1280LL * 720);
        if (bestDistance < 0 || d < bestDistance) {
            best = f;
            bestDistance = d;
        }
    }
    return best;
}

// An already failed future, so a call refused at once reaches the caller the same way as a failure
// that comes later.
template<typename T>
QFuture<T> cameraFailure(const QString &why)
{
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(std::runtime_error(why.toStdString())));
}

class QtCameraController final : public CameraController
{
public:
    QtCameraController(QCameraDevice device, bool enableAudio) : m_device(std::move(device)), m_audio(enableAudio) {}
    // Releases here, while the members still exist, instead of leaving the children to the QObject
    // destructor.
    ~QtCameraController() override { release(); }

    QFuture<void> initialize() override
    {
        // The device is null when createController() found no match. Both checks come before any
        // capture object is built.
        if (QMediaDevices::videoInputs().isEmpty() || m_device.isNull())
            return cameraFailure<void>(QStringLiteral("No camera detected"));
        // A repeated initialize() starts from nothing; otherwise the former camera and session
        // would stay alive as children.
        release();
        m_camera = new QCamera(m_device, this);
        const QCameraFormat format = nearestHighCameraFormat(m_device);
        if (!format.isNull())
            m_camera->setCameraFormat(format);
        m_session = new QMediaCaptureSession(this);
        m_session->setCamera(m_camera);
        m_sink = new QVideoSink(this);
        m_session->setVideoSink(m_sink);
        connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            // Stored before the signal, so a listener that calls previewFrame() gets the new
            // picture.
            m_frame = frame.toImage();
            Q_EMIT previewFrameChanged();
        });
        // Without a sound input the take is recorded with picture only rather than failing.
        if (m_audio && !QMediaDevices::defaultAudioInput().isNull()) {
            m_input = new QAudioInput(QMediaDevices::defaultAudioInput(), this);
            m_session->setAudioInput(m_input);
        }
        m_recorder = new QMediaRecorder(this);
        QMediaFormat container(QMediaFormat::MPEG4);
        container.setVideoCodec(QMediaFormat::VideoCodec::H264);
        container.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        m_recorder->setMediaFormat(container);
        m_recorder->setQuality(QMediaRecorder::HighQuality);
        m_session->setRecorder(m_recorder);

        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        auto settle = [promise](const QString &error) {
            // Both camera signals end up here and the first one decides the future. An error that
            // comes after the camera became active changes nothing.
            if (promise->future().isFinished())
                return;
            if (!error.isEmpty())
                promise->setException(std::make_exception_ptr(std::runtime_error(error.toStdString())));
            promise->finish();
        };
        connect(m_camera, &QCamera::activeChanged, this, [this, settle](bool active) {
            if (active) {
                // Set before the future finishes, because a continuation may run at once and start
                // a recording.
                m_initialized = true;
                settle({});
            }
        });
        connect(m_camera, &QCamera::errorOccurred, this,
                [settle](QCamera::Error, const QString &text) { settle(text); });
        m_camera->start();
        return promise->future();
    }

    bool isInitialized() const override { return m_initialized; }

    QFuture<void> startVideoRecording() override
    {
        // The recorder exists as soon as initialize() is called, but m_initialized turns true only
        // when the camera reports itself active, so both are tested.
        if (!m_recorder || !m_initialized)
            return cameraFailure<void>(QStringLiteral("camera is not initialized"));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        QDir().mkpath(folder);
        // A fresh UUID in the name keeps one take from overwriting another.
        m_output = QDir(folder).filePath(QStringLiteral("palvo_cam_%1.mp4").arg(QUuid::createUuid().toString(QUuid::Id128)));
        m_recorder->setOutputLocation(QUrl::fromLocalFile(m_output));
        m_recorder->record();
        if (m_recorder->error() != QMediaRecorder::NoError)
            return cameraFailure<void>(m_recorder->errorString());
        return QtFuture::makeReadyFuture();
    }

    QFuture<QString> stopVideoRecording() override
    {
        // A stopped recorder would send no further state change, and the future below would never
        // finish.
        if (!m_recorder || m_recorder->recorderState() == QMediaRecorder::StoppedState)
            return cameraFailure<QString>(QStringLiteral("no recording runs"));
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        // Shared with the lambda so that it can cut its own connection: a later take's stop must
        // not complete this promise a second time.
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = connect(m_recorder, &QMediaRecorder::recorderStateChanged, this,
                        [this, promise, conn](QMediaRecorder::RecorderState state) {
                            if (state != QMediaRecorder::StoppedState)
                                return;
                            disconnect(*conn);
                            // The recorder may write somewhere other than the location asked for,
                            // so its own answer comes first and m_output serves when that is no
                            // local file.
                            const QUrl actual = m_recorder->actualLocation();
                            promise->addResult(actual.isLocalFile() ? actual.toLocalFile() : m_output);
                            promise->finish();
                        });
        // Called only after connecting, since the state may change before stop() returns.
        m_recorder->stop();
        return promise->future();
    }

    QFuture<void> dispose() override
    {
        release();
        return QtFuture::makeReadyFuture();
    }

    QImage previewFrame() const override { return m_frame; }

private:
    // Can run repeatedly and on a half-built controller: the QPointers turn null once their
    // objects are deleted, and deleting null does nothing. The recorder is stopped while the
    // session and camera still exist, and the session goes before the input, sink and camera it
    // refers to. The last preview picture stays in m_frame.
    void release()
    {
        if (m_recorder && m_recorder->recorderState() != QMediaRecorder::StoppedState)
            m_recorder->stop();
        if (m_camera)
            m_camera->stop();
        delete m_recorder;
        delete m_session;
        delete m_input;
        delete m_sink;
        delete m_camera;
        m_initialized = false;
    }

    QCameraDevice m_device;
    bool m_audio = false;
    bool m_initialized = false;
    QPointer<QCamera> m_camera;
    QPointer<QMediaCaptureSession> m_session;
    QPointer<QVideoSink> m_sink;
    QPointer<QAudioInput> m_input;
    QPointer<QMediaRecorder> m_recorder;
    // The path asked for in the latest take.
    QString m_output;
    QImage m_frame;
};

} // namespace

namespace {

// The media backend builds itself on the first device query: it reads its
// plug-in registry (seconds on a fresh machine), starts the device providers of
// its device monitor (sound servers, graphics drivers, some of which time out)
// and parses the capabilities of every codec and container element. So the
// process's first query runs off the UI thread, on a plain thread rather than a
// Qt one: the backend attaches its device watch to the calling thread's own
// GLib context, and only a thread without one (a Qt thread always has one)
// leaves it in the default context, which the UI thread's loop runs, so plugged
// cameras are still noticed. The thread is joined as the application ends.
struct BackendBuild
{
    QPromise<void> done;
    std::thread thread;
};

QFuture<void> buildBackendOnce()
{
    // Never destroyed: a thread still running at exit must not end the process.
    static auto *build = new BackendBuild;
    // Later callers skip the build and get a future of the same promise, already finished if the
    // build is over.
    static std::once_flag once;
    std::call_once(once, [] {
        // Started before the thread exists, so finish() cannot come first.
        build->done.start();
        build->thread = std::thread([] {
            // The list is dropped; the query is made only to force the backend to build.
            QMediaDevices::videoInputs();
            build->done.finish();
        });
        qAddPostRoutine([] { build->thread.join(); });
    });
    return build->done.future();
}

} // namespace

QFuture<QList<CameraDescription>> QtCamera::availableCameras()
{
    // The continuation has the application object as context, so it runs on that object's thread.
    // It queries the devices again on each call, so the list is current.
    return finishedHere(buildBackendOnce(), QCoreApplication::instance()).then(QCoreApplication::instance(), [] {
        QList<CameraDescription> cameras;
        for (const QCameraDevice &device : QMediaDevices::videoInputs())
            cameras.append({device.description(), cameraLensOf(device), QString::fromUtf8(device.id())});
        return cameras;
    });
}

std::unique_ptr<CameraController> QtCamera::createController(const CameraDescription &camera, bool enableAudio)
{
    QCameraDevice chosen;
    // The id decides when there is one. The name is compared only for an empty id, and then the
    // first of several cameras with the same name wins.
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        if (QString::fromUtf8(device.id()) == camera.id || (camera.id.isEmpty() && device.description() == camera.name)) {
            chosen = device;
            break;
        }
    // With no match the controller is still made, around a null device, and the failure shows when
    // initialize() is called.
    return std::make_unique<QtCameraController>(chosen, enableAudio);
}
