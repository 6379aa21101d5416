/*
 * Records the default audio input to a local file as AAC in an MPEG-4 container and answers
 * through futures. start builds a fresh Session in place of any earlier one; stop ends the take
 * and answers once the recorder reports that it has stopped. The Session stays after that, since
 * the answer is given inside a signal of its own recorder, which must not be destroyed while
 * emitting. A take without recorded time has its file removed, so a finished stop does not prove
 * that a file exists.
 */
#include "audio_recorder.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPromise>
#include <QUrl>

#include <stdexcept>

struct QtAudioRecorder::Session
{
    // Members are destroyed in reverse order, so input and recorder go while the capture session
    // they are attached to still exists.
    QMediaCaptureSession capture;
    QAudioInput input;
    QMediaRecorder recorder;
    explicit Session(const QAudioDevice &device) : input(device)
    {
        capture.setAudioInput(&input);
        capture.setRecorder(&recorder);
        QMediaFormat format(QMediaFormat::Mpeg4Audio);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        recorder.setMediaFormat(format);
        recorder.setAudioBitRate(128000);
        recorder.setAudioSampleRate(44100);
        recorder.setAudioChannelCount(2);
        recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    }
};

QtAudioRecorder::QtAudioRecorder() = default;
// Defined below Session, so that destroying m_session sees the full type.
QtAudioRecorder::~QtAudioRecorder() = default;

QFuture<QList<AudioDeviceInfo>> QtAudioRecorder::inputDevices()
{
    QList<AudioDeviceInfo> devices;
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        devices.append({QString::fromUtf8(device.id()), device.description()});
    return QtFuture::makeReadyFuture(devices);
}

QFuture<bool> QtAudioRecorder::hasPermission()
{
    // The desktop asks nobody; a missing input is the refusal.
    return QtFuture::makeReadyFuture(!QMediaDevices::defaultAudioInput().isNull());
}

QFuture<void> QtAudioRecorder::start(const QString &path)
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("no audio input")));
    // Any earlier session ends here, even one that is still recording.
    m_session = std::make_unique<Session>(device);
    m_session->recorder.setOutputLocation(QUrl::fromLocalFile(path));
    m_session->recorder.record();
    // record() returns nothing, so an immediate failure is read from the recorder's error. One
    // that comes later does not reach this future, which is already complete.
    if (m_session->recorder.error() != QMediaRecorder::NoError)
        return QtFuture::makeExceptionalFuture(
            std::make_exception_ptr(std::runtime_error(m_session->recorder.errorString().toStdString())));
    return QtFuture::makeReadyFuture();
}

QFuture<void> QtAudioRecorder::stop()
{
    // With nothing recording no change of state would follow, and a future waiting for one would
    // never complete.
    if (!m_session || m_session->recorder.recorderState() == QMediaRecorder::StoppedState) {
        m_session.reset();
        return QtFuture::makeReadyFuture();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QMediaRecorder *recorder = &m_session->recorder;
    // Connected before stop(), which may change the state within the call. The promise is shared
    // because the handler outlives this function, and its isFinished test keeps a repeated stopped
    // state from finishing it twice.
    QObject::connect(recorder, &QMediaRecorder::recorderStateChanged, recorder,
                     [promise, recorder](QMediaRecorder::RecorderState state) {
                         // The session stays until the next take replaces it.
                         if (state != QMediaRecorder::StoppedState || promise->future().isFinished())
                             return;
                         // The gstreamer backend can stay "recording" without ever taking
                         // sound; what it leaves is no playable file, so the take has none.
                         if (recorder->duration() <= 0)
                             QFile::remove(recorder->actualLocation().toLocalFile());
                         promise->finish();
                     });
    recorder->stop();
    return promise->future();
}
