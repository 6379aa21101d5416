#include "camera.h"

#include "core/async/finished_here.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QLibrary>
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
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>
#include <stdexcept>

namespace {

CameraLensDirection cameraLensOf(const QCameraDevice &device)
{
    switch (device.position()) {
    case QCameraDevice::FrontFace:
        return CameraLensDirection::front;
    case QCameraDevice::BackFace:
        return CameraLensDirection::back;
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
        const qint64 d = qAbs(qint64(s.width()) * s.height() - 1280LL * 720);
        if (bestDistance < 0 || d < bestDistance) {
            best = f;
            bestDistance = d;
        }
    }
    return best;
}

template<typename T>
QFuture<T> cameraFailure(const QString &why)
{
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(std::runtime_error(why.toStdString())));
}

class QtCameraController final : public CameraController
{
public:
    QtCameraController(QCameraDevice device, bool enableAudio) : m_device(std::move(device)), m_audio(enableAudio) {}
    ~QtCameraController() override { release(); }

    QFuture<void> initialize() override
    {
        if (QMediaDevices::videoInputs().isEmpty() || m_device.isNull())
            return cameraFailure<void>(QStringLiteral("No camera detected"));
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
            m_frame = frame.toImage();
            Q_EMIT previewFrameChanged();
        });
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
            if (promise->future().isFinished())
                return;
            if (!error.isEmpty())
                promise->setException(std::make_exception_ptr(std::runtime_error(error.toStdString())));
            promise->finish();
        };
        connect(m_camera, &QCamera::activeChanged, this, [this, settle](bool active) {
            if (active) {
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
        if (!m_recorder || !m_initialized)
            return cameraFailure<void>(QStringLiteral("camera is not initialized"));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        QDir().mkpath(folder);
        m_output = QDir(folder).filePath(QStringLiteral("palvo_cam_%1.mp4").arg(QUuid::createUuid().toString(QUuid::Id128)));
        m_recorder->setOutputLocation(QUrl::fromLocalFile(m_output));
        m_recorder->record();
        if (m_recorder->error() != QMediaRecorder::NoError)
            return cameraFailure<void>(m_recorder->errorString());
        return QtFuture::makeReadyFuture();
    }

    QFuture<QString> stopVideoRecording() override
    {
        if (!m_recorder || m_recorder->recorderState() == QMediaRecorder::StoppedState)
            return cameraFailure<QString>(QStringLiteral("no recording runs"));
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = connect(m_recorder, &QMediaRecorder::recorderStateChanged, this,
                        [this, promise, conn](QMediaRecorder::RecorderState state) {
                            if (state != QMediaRecorder::StoppedState)
                                return;
                            disconnect(*conn);
                            const QUrl actual = m_recorder->actualLocation();
                            promise->addResult(actual.isLocalFile() ? actual.toLocalFile() : m_output);
                            promise->finish();
                        });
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
    QString m_output;
    QImage m_frame;
};

} // namespace

namespace {

// The default media backend reads its whole plug-in registry on first use, for
// seconds on a fresh machine, then loads Qt's backend plug-in, starts the device
// providers of its device monitor (sound servers, graphics drivers) and parses
// the capabilities of every codec and container element. Its device list must
// still be read on the UI thread (its device watch runs in the UI thread's
// loop), so all of that is done on a worker first and the UI thread's own call
// finds it ready: the providers keep running for the worker's monitor, so the
// backend's monitor joins them instead of starting them, and the parsed
// capabilities stay cached in the registry. What stays on the UI thread is the
// backend's object set-up and one pass over the registry. Once, never undone.
void loadBackendPlugin()
{
    for (const QString &folder : QCoreApplication::libraryPaths()) {
        const QDir multimedia(folder + QStringLiteral("/multimedia"));
        for (const QString &file : multimedia.entryList({QStringLiteral("*gstreamer*")}, QDir::Files)) {
            QLibrary plugin(multimedia.filePath(file));
            if (plugin.load())
                return;
        }
    }
}

// A GLib list cell (its layout is part of GLib's stable interface).
struct GListCell
{
    void *data;
    GListCell *next;
    GListCell *prev;
};

void startDeviceProviders(QLibrary &library)
{
    using NewMonitor = void *(*)();
    using AddFilter = unsigned (*)(void *, const char *, void *);
    using Start = int (*)(void *);
    using GetBus = void *(*)(void *);
    using SetFlushing = void (*)(void *, int);
    using Unref = void (*)(void *);
    const auto newMonitor = reinterpret_cast<NewMonitor>(library.resolve("gst_device_monitor_new"));
    const auto addFilter = reinterpret_cast<AddFilter>(library.resolve("gst_device_monitor_add_filter"));
    const auto start = reinterpret_cast<Start>(library.resolve("gst_device_monitor_start"));
    const auto getBus = reinterpret_cast<GetBus>(library.resolve("gst_device_monitor_get_bus"));
    const auto setFlushing = reinterpret_cast<SetFlushing>(library.resolve("gst_bus_set_flushing"));
    const auto unref = reinterpret_cast<Unref>(library.resolve("gst_object_unref"));
    if (!newMonitor || !addFilter || !start || !getBus || !setFlushing || !unref)
        return;
    // A filter without classes takes every provider, as the backend's monitor
    // does. Kept started for the process's life; nobody reads its messages.
    void *monitor = newMonitor();
    if (!monitor)
        return;
    addFilter(monitor, nullptr, nullptr);
    if (!start(monitor)) {
        unref(monitor);
        return;
    }
    if (void *bus = getBus(monitor)) {
        setFlushing(bus, 1);
        unref(bus);
    }
}

void parseElementCapabilities(QLibrary &library)
{
    using ListElements = GListCell *(*)(quint64, int);
    using PadTemplates = const GListCell *(*)(void *);
    using TemplateCaps = void *(*)(void *);
    using UnrefCaps = void (*)(void *);
    using FreeList = void (*)(GListCell *);
    const auto list = reinterpret_cast<ListElements>(library.resolve("gst_element_factory_list_get_elements"));
    const auto templates = reinterpret_cast<PadTemplates>(library.resolve("gst_element_factory_get_static_pad_templates"));
    const auto caps = reinterpret_cast<TemplateCaps>(library.resolve("gst_static_pad_template_get_caps"));
    const auto unrefCaps = reinterpret_cast<UnrefCaps>(library.resolve("gst_mini_object_unref"));
    const auto freeList = reinterpret_cast<FreeList>(library.resolve("gst_plugin_feature_list_free"));
    if (!list || !templates || !caps || !unrefCaps || !freeList)
        return;
    // Decoders, encoders, muxers and demuxers of any rank: the elements the
    // backend's format table reads.
    constexpr quint64 kDecoder = 1, kEncoder = 2, kMuxer = 16, kDemuxer = 32;
    GListCell *factories = list(kDecoder | kEncoder | kMuxer | kDemuxer, 0);
    for (GListCell *f = factories; f; f = f->next)
        for (const GListCell *t = templates(f->data); t; t = t->next)
            if (void *parsed = caps(t->data))
                unrefCaps(parsed);
    freeList(factories);
}

void warmBackendLibrary()
{
    QLibrary library(QStringLiteral("gstreamer-1.0"), 0);
    using Init = int (*)(int *, char ***, void **);
    const auto init = reinterpret_cast<Init>(library.resolve("gst_init_check"));
    if (!init || !init(nullptr, nullptr, nullptr))
        return;
    startDeviceProviders(library);
    parseElementCapabilities(library);
}

void warmMediaBackend()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QByteArray backend = qgetenv("QT_MEDIA_BACKEND");
        if (!backend.isEmpty() && backend != "gstreamer")
            return;
        warmBackendLibrary();
        loadBackendPlugin();
    });
}

} // namespace

QFuture<QList<CameraDescription>> QtCamera::availableCameras()
{
    return finishedHere(QtConcurrent::run(warmMediaBackend), qApp).then(qApp, [] {
        QList<CameraDescription> cameras;
        for (const QCameraDevice &device : QMediaDevices::videoInputs())
            cameras.append({device.description(), cameraLensOf(device), QString::fromUtf8(device.id())});
        return cameras;
    });
}

std::unique_ptr<CameraController> QtCamera::createController(const CameraDescription &camera, bool enableAudio)
{
    QCameraDevice chosen;
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        if (QString::fromUtf8(device.id()) == camera.id || (camera.id.isEmpty() && device.description() == camera.name)) {
            chosen = device;
            break;
        }
    return std::make_unique<QtCameraController>(chosen, enableAudio);
}
